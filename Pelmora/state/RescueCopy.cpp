/*
 * Saves the open task file under a new time-stamped name and later finds the newest such copy that
 * is younger than the stored data. write takes its names from fileName, and newerThan searches by
 * the same prefix and suffix, so a change to either constant hides copies written before it. The
 * times from writeMarks are the limit a copy must pass in newerThan.
 */
#include "state/RescueCopy.h"

#include "support/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace pelmora::RescueCopy {

namespace {

const QString prefix = QStringLiteral("Pelmora-rescue-");
const QString suffix = QStringLiteral(".json");

// Attempts within one second before giving up; each needs a rescue of its own in that second.
constexpr int attemptLimit = 100;

// A missing file gives nothing rather than a time, so newerThan can leave it out of the
// comparison.
std::optional<qint64> modifiedMs(const QFileInfo& info)
{
    if (!info.exists())
        return std::nullopt;
    return info.lastModified().toMSecsSinceEpoch();
}

} // namespace

QString folder(const QString& storeURL, const QString& dataURL)
{
    const QDir dataFolder = QFileInfo(storeURL).dir();
    const QString versioned = dataFolder.filePath(QStringLiteral("data-v3"));
    // The slash makes this a test for being inside the folder: a sibling such as "data-v3-old"
    // does not match.
    if (QDir::cleanPath(dataURL).startsWith(versioned + QLatin1Char('/')))
        return QDir(versioned).filePath(QStringLiteral("backups"));
    return QFileInfo(dataURL).absolutePath();
}

QString fileName(veltrum::Instant now, int attempt)
{
    // T and Z are quoted text, not a zone conversion, so the stamp relies on toDateTime giving
    // UTC.
    const QString stamp = now.toDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString repeat = attempt > 1 ? QStringLiteral("-%1").arg(attempt) : QString();
    return prefix + stamp + repeat + suffix;
}

QString write(const veltrum::TodoFile& file, const QString& folder, veltrum::Instant now)
{
    veltrum::Files::createDirectories(folder);
    const QByteArray bytes = file.encode();
    for (int attempt = 1;; ++attempt) {
        const QString path = QDir(folder).filePath(fileName(now, attempt));
        try {
            veltrum::Files::createAtomically(path, bytes, 0600);
            return path;
        } catch (const veltrum::FileError& error) {
            // Only a taken name leads to another try, from no number through "-2" up to "-100".
            // Any other error, or a hundredth taken name, goes to the caller.
            if (error.errorNumber() != EEXIST || attempt >= attemptLimit)
                throw;
        }
    }
}

QStringList writeMarks(const QString& backupURL, const QString& dataURL, const QString& folder)
{
    QStringList marks{backupURL};
    if (QFileInfo(dataURL).suffix() != QLatin1String("sqlite3"))
        marks.append(dataURL);
    const QFileInfoList recoveries =
        QDir(folder).entryInfoList({QStringLiteral("recovery-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& recovery : recoveries)
        marks.append(recovery.absoluteFilePath());
    return marks;
}

std::optional<QString> newerThan(const QString& folder, const QStringList& marks)
{
    std::optional<qint64> database;
    for (const QString& path : marks) {
        if (const std::optional<qint64> modified = modifiedMs(QFileInfo(path)))
            database = std::max(database.value_or(*modified), *modified);
    }
    std::optional<QString> newest;
    qint64 newestMs = 0;
    const QFileInfoList copies =
        QDir(folder).entryInfoList({prefix + QLatin1Char('*') + suffix}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& copy : copies) {
        const std::optional<qint64> modified = modifiedMs(copy);
        // Strictly newer: with marks at 500 and 900 ms the limit is 900, so a copy at 900 is
        // passed over and one at 901 stays. Without any mark the limit is empty and rules nothing
        // out.
        if (!modified || (database && *modified <= *database))
            continue;
        // On equal times the copy listed first is kept.
        if (!newest || *modified > newestMs) {
            newest = copy.absoluteFilePath();
            newestMs = *modified;
        }
    }
    return newest;
}

} // namespace pelmora::RescueCopy
