#include "storage/Backup.h"

#include "model/TagRules.h"
#include "model/TaskDates.h"
#include "storage/BackupError.h"
#include "support/Calendar.h"
#include "support/Json.h"
#include "support/Text.h"

#include <QRegularExpression>
#include <QSet>

namespace veltrum::Backup {

namespace {

// The "version" key of the top-level object, read before anything else.
qint64 headerVersion(const JSON& root)
{
    // A missing key and a value that is no integer both count as a bad format. An integer such as
    // 3 is returned, and the caller refuses it as an unsupported version.
    const JSON* version = root.member(QStringLiteral("version"));
    if (!version)
        throw BackupError::invalidFormat();
    const std::optional<qint64> value = version->integer();
    if (!value)
        throw BackupError::invalidFormat();
    return *value;
}

// Stops at the first repeat: of the identifiers A, B, A the third fails. An empty list passes.
template <typename T, typename Id> bool allDifferent(const QList<T>& items, Id id)
{
    QSet<Uuid> seen;
    seen.reserve(items.size());
    for (const T& item : items) {
        const Uuid key = id(item);
        if (seen.contains(key))
            return false;
        seen.insert(key);
    }
    return true;
}

const QRegularExpression& dayKeyPattern()
{
    // Anchored on the whole text: a plain "$" would also match before a final line feed.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    return pattern;
}

} // namespace

TodoFile decode(const QByteArray& bytes)
{
    TodoFile file = decodeUnchecked(bytes);
    validate(file);
    return file;
}

TodoFile decodeUnchecked(const QByteArray& bytes)
{
    // Parsed once: the header version and the data come from the same tree.
    JSON root;
    try {
        root = JSON::parse(bytes);
    } catch (const JSONError&) {
        throw BackupError::invalidFormat();
    }
    const qint64 version = headerVersion(root);
    // Tested before the rest is decoded, so a file of another version is reported by its number
    // and not as malformed.
    if (version != 1 && version != 2)
        throw BackupError::unsupportedVersion(version);

    TodoFile file;
    try {
        // The tree is moved away here, so root must not be read afterwards; the version was taken
        // out before.
        file = TodoFile::decodeSupportedTree(std::move(root), version);
    } catch (const Error&) {
        throw BackupError::invalidFormat();
    }
    // Repeated tag identifiers refuse the file, whereas bad tag references on tasks are merely
    // cleaned by normalized().
    if (!TagRules::hasUniqueIdentifiers(file))
        throw BackupError::duplicateIdentifiers();
    return TagRules::normalized(std::move(file));
}

void validate(const TodoFile& file)
{
    // Version 1 bytes have become version 2 by the time decode() calls this.
    if (file.version != TodoFile::currentVersion)
        throw BackupError::unsupportedVersion(file.version);
    if (!TagRules::hasUniqueIdentifiers(file))
        throw BackupError::duplicateIdentifiers();
    if (!allDifferent(file.tasks, [](const TodoTask& t) { return t.id; }))
        throw BackupError::duplicateIdentifiers();
    if (!allDifferent(file.projects, [](const Project& p) { return p.id; }))
        throw BackupError::duplicateIdentifiers();
    // Subtask identifiers must differ within one task only; two tasks may hold the same one.
    for (const TodoTask& task : file.tasks) {
        if (!allDifferent(task.subtasks, [](const Subtask& s) { return s.id; }))
            throw BackupError::duplicateIdentifiers();
    }
    // Project names are examined before any task, so a blank name wins over an earlier bad due day.
    for (const Project& project : file.projects) {
        if (Text::trimmed(project.name).isEmpty())
            throw BackupError::blankProjectName();
    }

    QSet<Uuid> projectIds;
    projectIds.reserve(file.projects.size());
    for (const Project& project : file.projects)
        projectIds.insert(project.id);

    const Calendar utc = Calendar::utc();
    for (const TodoTask& task : file.tasks) {
        if (task.projectId && !projectIds.contains(*task.projectId))
            throw BackupError::missingProject();
        if (task.due) {
            // The pattern settles the shape, so "2023-2-5" fails there; date() must then find a
            // real day.
            if (!dayKeyPattern().match(*task.due).hasMatch() || !TaskDates::date(*task.due, utc))
                throw BackupError::invalidDueDate();
            if (task.dueTime && !TaskDates::isValidTime(*task.dueTime))
                throw BackupError::invalidDueTime();
        } else if (task.dueTime) {
            // A time without a day is refused, even when well formed.
            throw BackupError::invalidDueTime();
        }
    }
}

} // namespace veltrum::Backup
