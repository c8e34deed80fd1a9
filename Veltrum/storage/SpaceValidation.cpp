#include "storage/SpaceValidation.h"

#include "model/TaskDates.h"
#include "storage/DatabaseError.h"
#include "storage/DatabaseText.h"
#include "support/Calendar.h"
#include "support/Text.h"
#include "sync/SyncSpace.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace veltrum::SpaceValidation {

namespace {

bool finite(Instant instant)
{
    return std::isfinite(instant.secondsSince1970());
}

// Exactly four, two and two ASCII digits joined by hyphens. The calendar check below decides the rest.
bool looksLikeDayKey(const QString& text)
{
    if (text.size() != 10)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 4 || i == 7) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

template <typename T> bool allDistinct(const QList<T>& items)
{
    // Short lists (a task's subtasks) are compared pairwise: no set to allocate.
    if (items.size() <= 8) {
        for (qsizetype i = 1; i < items.size(); ++i)
            for (qsizetype j = 0; j < i; ++j)
                if (items.at(i).id == items.at(j).id)
                    return false;
        return true;
    }
    QSet<Uuid> seen;
    seen.reserve(items.size());
    for (const T& item : items) {
        if (seen.contains(item.id))
            return false;
        seen.insert(item.id);
    }
    return true;
}

// Whether day keys name real days, in UTC whatever the zone of the machine; each text is worked out
// once per file, as many tasks share a due day.
class DayKeys {
public:
    bool real(const QString& key)
    {
        if (!looksLikeDayKey(key))
            return false;
        const auto known = m_known.constFind(key);
        if (known != m_known.cend())
            return *known;
        if (!m_calendar)
            m_calendar = Calendar::utc();
        const bool real = TaskDates::date(key, *m_calendar).has_value();
        m_known.insert(key, real);
        return real;
    }

private:
    std::optional<Calendar> m_calendar;
    QHash<QString, bool> m_known;
};

std::optional<Rule> taskRule(const TodoTask& task, const QSet<Uuid>& projectIds,
                             const QHash<Uuid, QSet<Uuid>>& tagValues, DayKeys& days)
{
    if (!validText(task.title, StorageLimits::titleScalars))
        return Rule::taskTitle;
    // A UTF-16 unit takes at most three bytes in UTF-8: most notes are not counted.
    if (task.notes.size() * 3 > StorageLimits::notesUtf8Bytes &&
        Text::utf8Count(task.notes) > StorageLimits::notesUtf8Bytes)
        return Rule::taskNotes;
    if (task.projectId && !projectIds.contains(*task.projectId))
        return Rule::taskProject;
    if (!task.done && task.doneAt)
        return Rule::openTaskDoneAt;
    if (!finite(task.createdAt))
        return Rule::taskCreatedAt;
    if (task.remindAt && !finite(*task.remindAt))
        return Rule::taskRemindAt;
    if (task.doneAt && !finite(*task.doneAt))
        return Rule::taskDoneAt;
    if (task.due) {
        if (!days.real(*task.due))
            return Rule::taskDue;
        if (task.dueTime && !TaskDates::isValidTime(*task.dueTime))
            return Rule::taskDue;
    } else if (task.dueTime) {
        return Rule::dueTimeWithoutDue;
    }
    if (!allDistinct(task.subtasks))
        return Rule::distinctSubtaskIds;
    for (const Subtask& subtask : task.subtasks) {
        if (!validText(subtask.title, StorageLimits::titleScalars))
            return Rule::subtaskTitle;
    }
    for (qsizetype i = 1; i < task.tags.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j)
            if (task.tags.at(i).tagId == task.tags.at(j).tagId)
                return Rule::taskTagTwice;
    }
    for (const TaskTag& tag : task.tags) {
        const auto values = tagValues.constFind(tag.tagId);
        if (values == tagValues.cend() || !values->contains(tag.valueId))
            return Rule::taskTagReference;
    }
    return std::nullopt;
}

// The longest prefix of whole scalars whose UTF-8 form fits in `maxBytes`.
QString prefixUtf8(QStringView text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        qsizetype units = 1;
        qsizetype size = 3; // the rest of the BMP, and a lone surrogate as QString::toUtf8 writes it
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            units = 2;
            size = 4;
        } else if (c.unicode() < 0x80) {
            size = 1;
        } else if (c.unicode() < 0x800) {
            size = 2;
        } else if (c.isSurrogate()) {
            size = 1; // QString::toUtf8 writes '?' for an unpaired surrogate
        }
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += units;
    }
    return text.first(i).toString();
}

} // namespace

bool validText(QStringView text, qsizetype limit)
{
    // Not blank: some unit is not White_Space (every White_Space character is in the BMP).
    const bool blank = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return Text::isWhiteSpace(c.unicode()); });
    // A text has no more scalars than UTF-16 units: most are not counted.
    return !blank && (text.size() <= limit || Text::scalarCount(text) <= limit) && !text.contains(QChar(0));
}

std::optional<Rule> firstBrokenRule(const TodoFile& file)
{
    if (file.version != 2)
        return Rule::version;

    QSet<Uuid> all;
    all.reserve(file.projects.size() + file.tasks.size() + file.tags.size());
    for (const Project& project : file.projects)
        all.insert(project.id);
    for (const TodoTask& task : file.tasks)
        all.insert(task.id);
    for (const Tag& tag : file.tags)
        all.insert(tag.id);
    if (all.size() != file.projects.size() + file.tasks.size() + file.tags.size())
        return Rule::distinctIdentifiers;
    // With every id distinct, the ids of each list are too: the three list rules cannot break here.

    QSet<Uuid> projectIds;
    projectIds.reserve(file.projects.size());
    for (const Project& project : file.projects) {
        if (!validText(project.name, StorageLimits::nameScalars))
            return Rule::projectName;
        projectIds.insert(project.id);
    }

    QHash<Uuid, QSet<Uuid>> tagValues;
    tagValues.reserve(file.tags.size());
    for (const Tag& tag : file.tags) {
        if (!validText(tag.name, StorageLimits::nameScalars))
            return Rule::tagName;
        if (!allDistinct(tag.values))
            return Rule::distinctTagValueIds;
        QSet<Uuid>& values = tagValues[tag.id];
        for (const TagValue& value : tag.values) {
            if (!validText(value.name, StorageLimits::nameScalars))
                return Rule::tagValueName;
            values.insert(value.id);
        }
    }

    DayKeys days;
    for (const TodoTask& task : file.tasks) {
        if (const auto broken = taskRule(task, projectIds, tagValues, days))
            return broken;
    }
    return std::nullopt;
}

void validate(const TodoFile& file)
{
    if (firstBrokenRule(file))
        throw DatabaseError::invalidData();
}

void validate(const TodoFile& file, const TodoFile& earlier)
{
    // Equal projects and tags, and the same task ids in the same places, make the same set of ids as
    // earlier's, which were distinct; an equal task passed every task rule against equal projects and
    // tags. Anything else is tested whole.
    const qsizetype count = file.tasks.size();
    const bool inStep = file.version == earlier.version && count == earlier.tasks.size() &&
                        file.projects == earlier.projects && file.tags == earlier.tags &&
                        std::equal(file.tasks.cbegin(), file.tasks.cend(), earlier.tasks.cbegin(),
                                   [](const TodoTask& a, const TodoTask& b) { return a.id == b.id; });
    if (!inStep)
        return validate(file);

    QSet<Uuid> projectIds;
    QHash<Uuid, QSet<Uuid>> tagValues;
    std::optional<DayKeys> days;
    for (qsizetype i = 0; i < count; ++i) {
        const TodoTask& task = file.tasks.at(i);
        if (task == earlier.tasks.at(i))
            continue;
        if (!days) {
            for (const Project& project : file.projects)
                projectIds.insert(project.id);
            for (const Tag& tag : file.tags) {
                QSet<Uuid>& values = tagValues[tag.id];
                for (const TagValue& value : tag.values)
                    values.insert(value.id);
            }
            days.emplace();
        }
        if (taskRule(task, projectIds, tagValues, *days))
            throw DatabaseError::invalidData();
    }
}

namespace {

// The task-file form of one record: upper-case ids, ISO-8601 dates in whole seconds.
JSON recordJSON(const Project& project)
{
    return project.toJSON();
}

JSON recordJSON(const Tag& tag)
{
    return tag.toJSON();
}

JSON recordJSON(const TodoTask& task)
{
    return task.toJSON(DateCoding::iso8601);
}

template <typename T> JSON::Object recordObject(const T& item)
{
    const JSON json = recordJSON(item);
    const JSON::Object* object = json.object();
    if (!object)
        throw JSONError(JSONError::Kind::typeMismatch, QString(), QStringLiteral("a record must be an object"));
    return *object;
}

// The records of a list of tasks, each made the first time it is read: a file read from the database
// has thousands of records, and a save mostly looks at one.
class TaskRecords final : public EntryData::Source {
public:
    explicit TaskRecords(QList<TodoTask> tasks) : Source(tasks.size()), m_tasks(std::move(tasks)) {}

private:
    JSON::Object make(qsizetype index) const override { return recordObject(m_tasks.at(index)); }

    const QList<TodoTask> m_tasks;
};

using KeyedRecords = std::vector<std::pair<QString, SyncEntry>>;

// The records of one kind in key order; the first of two items with one id counts. Upper-case UUID texts
// sort as the UUIDs' bytes do (digits before letters, at fixed places), so the items are ordered by id
// value, without comparing texts.
template <typename T> KeyedRecords kindRecords(RecordKind kind, const QList<T>& items)
{
    std::vector<std::pair<Uuid, qsizetype>> order;
    order.reserve(size_t(items.size()));
    // Whether each task's dates can be written, asked here in list order: in id order below, every task
    // would be a jump through memory.
    std::vector<bool> writable;
    if constexpr (std::is_same_v<T, TodoTask>)
        writable.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        order.emplace_back(items.at(i).id, i);
        if constexpr (std::is_same_v<T, TodoTask>)
            writable.push_back(items.at(i).encodable(DateCoding::iso8601));
    }
    std::sort(order.begin(), order.end());
    std::shared_ptr<const TaskRecords> deferred;
    if constexpr (std::is_same_v<T, TodoTask>)
        deferred = std::make_shared<const TaskRecords>(items);
    KeyedRecords records;
    records.reserve(order.size());
    std::vector<std::pair<qsizetype, size_t>> unwritable; // a task's place in the list and its record's
    for (size_t at = 0; at < order.size(); ++at) {
        const auto& [id, i] = order[at];
        if (at > 0 && order[at - 1].first == id)
            continue;
        if constexpr (std::is_same_v<T, TodoTask>) {
            if (!writable[size_t(i)])
                unwritable.emplace_back(i, records.size());
            records.emplace_back(id.upper(), SyncEntry{kind, EntryData(deferred, i)});
        } else {
            records.emplace_back(id.upper(), SyncEntry{kind, recordObject(items.at(i))});
        }
    }
    // A task whose dates the text form cannot carry is encoded now, in list order, so that the error is
    // the one encoding the list gives.
    std::sort(unwritable.begin(), unwritable.end());
    for (const auto& [i, place] : unwritable)
        records[place].second.data = recordObject(items.at(i));
    return records;
}

} // namespace

// A later kind's record replaces an earlier kind's under the same key, as the sync engine's comparison of
// an empty file with this one does. The tasks, by far the most, are added in key order at the end.
QMap<QString, SyncEntry> typedRecords(const TodoFile& file)
{
    const KeyedRecords projects = kindRecords(RecordKind::project, file.projects);
    const KeyedRecords tags = kindRecords(RecordKind::tag, file.tags);
    KeyedRecords tasks = kindRecords(RecordKind::task, file.tasks);
    QMap<QString, SyncEntry> records;
    for (auto& [key, entry] : tasks)
        records.insert(records.cend(), key, std::move(entry));
    for (const KeyedRecords* earlierKind : {&tags, &projects})
        for (const auto& [key, entry] : *earlierKind)
            if (!records.contains(key))
                records.insert(key, entry);
    return records;
}

QMap<QString, SyncEntry> typedRecords(const TodoFile& file, const TodoFile& earlier,
                                      const QMap<QString, SyncEntry>& earlierRecords)
{
    // Ids are distinct across kinds in valid files, so each key holds one item's record: removals first,
    // then the new encodings (an id may move from one kind to another).
    QMap<QString, SyncEntry> records = earlierRecords;
    QList<const Project*> projects;
    QList<const Tag*> tags;
    QList<const TodoTask*> tasks;
    const auto walk = [&](const auto& now, const auto& before, auto& changed) {
        forEachChange(
            now, before, [&](const auto& item, const auto*) { changed.append(&item); },
            [&](const auto& item) { records.remove(item.id.upper()); });
    };
    walk(file.projects, earlier.projects, projects);
    walk(file.tags, earlier.tags, tags);
    walk(file.tasks, earlier.tasks, tasks);
    const auto encode = [&](RecordKind kind, const auto& changed) {
        for (const auto* item : changed)
            records.insert(item->id.upper(), SyncEntry{kind, recordObject(*item)});
    };
    encode(RecordKind::project, projects);
    encode(RecordKind::tag, tags);
    encode(RecordKind::task, tasks);
    return records;
}

QString repairText(QStringView text, qsizetype limit, const QString& fallback)
{
    QString repaired = text.toString();
    repaired.remove(QChar(0));
    if (Text::scalarCount(repaired) > limit)
        repaired = Text::prefixScalars(repaired, limit);
    if (DatabaseText::trimmed(repaired).isEmpty())
        return fallback;
    return repaired;
}

QString repairTitle(QStringView title)
{
    return repairText(title, StorageLimits::titleScalars);
}

QString repairName(QStringView name)
{
    return repairText(name, StorageLimits::nameScalars);
}

QString repairNotes(QStringView notes)
{
    if (Text::utf8Count(notes) <= StorageLimits::notesUtf8Bytes)
        return notes.toString();
    return prefixUtf8(notes, StorageLimits::notesUtf8Bytes);
}

TodoFile repair(TodoFile file)
{
    for (Project& project : file.projects)
        project.name = repairName(project.name);
    for (Tag& tag : file.tags) {
        tag.name = repairName(tag.name);
        for (TagValue& value : tag.values)
            value.name = repairName(value.name);
    }
    for (TodoTask& task : file.tasks) {
        task.title = repairTitle(task.title);
        task.notes = repairNotes(task.notes);
        for (Subtask& subtask : task.subtasks)
            subtask.title = repairTitle(subtask.title);
    }
    return file;
}

} // namespace veltrum::SpaceValidation
