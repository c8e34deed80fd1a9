/*
 * Reads and writes backup files named by URLs. BackupFilesCore does the work: it turns the URL
 * into a local path, then either decodes the bytes or checks destination and data before writing.
 * BackupFiles queues the same two calls on its executor and returns futures.
 */
#include "storage/BackupFiles.h"

#include "storage/Backup.h"
#include "storage/BackupError.h"
#include "support/Files.h"

#include <QFile>

namespace veltrum {

namespace {

// An empty result means different things to the callers: read() and write() throw notFileURL,
// while the protection checks skip that entry.
std::optional<QString> localPath(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void checkDestination(const QString& destination, const QList<QUrl>& protecting)
{
    const std::optional<Files::Identity> identity = Files::identity(destination);
    for (const QUrl& url : protecting) {
        const std::optional<QString> path = localPath(url);
        if (!path)
            continue;
        const QString protectedPath = Files::resolvedPath(*path);
        if (protectedPath == destination)
            throw BackupError::protectedDestination();
        // The test of identity comes first because two empty optionals compare equal: without it,
        // a destination and a protected file that both lack an identity would count as the same
        // file.
        if (identity && Files::identity(protectedPath) == identity)
            throw BackupError::protectedDestination();
    }
}

void checkDirectories(const QString& destination, const QList<QUrl>& protectingDirectories)
{
    for (const QUrl& url : protectingDirectories) {
        const std::optional<QString> path = localPath(url);
        if (!path)
            continue;
        const QString folder = Files::resolvedPath(*path);
        // The slash keeps "/a/data2" out of "/a/data". The root needs its own test, since "/" with
        // a slash added gives "//", which "/a" does not start with.
        if (destination == folder || folder == QLatin1String("/") || destination.startsWith(folder + QLatin1Char('/')))
            throw BackupError::protectedDestination();
    }
}

} // namespace

TodoFile BackupFilesCore::read(const QUrl& from)
{
    const std::optional<QString> path = localPath(from);
    if (!path)
        throw BackupError::notFileURL();
    return Backup::decode(Files::read(*path));
}

void BackupFilesCore::write(const TodoFile& file, const QUrl& to, const QList<QUrl>& protecting,
                            const QList<QUrl>& protectingDirectories)
{
    const std::optional<QString> path = localPath(to);
    if (!path)
        throw BackupError::notFileURL();
    const QString destination = Files::resolvedPath(*path);
    // Every check, and the encoding too, comes before the write, so a refused export leaves the
    // destination as it was.
    checkDestination(destination, protecting);
    checkDirectories(destination, protectingDirectories);
    Backup::validate(file);
    Files::writeAtomically(*path, file.encode());
}

BackupFiles::BackupFiles() : m_executor(QStringLiteral("BackupFiles"))
{
}

BackupFiles::~BackupFiles() = default;

QFuture<TodoFile> BackupFiles::read(QUrl from)
{
    // The job may run after this call has returned, so it owns its arguments.
    return m_executor.run([from = std::move(from)] { return BackupFilesCore::read(from); });
}

QFuture<void> BackupFiles::write(TodoFile file, QUrl to, QList<QUrl> protecting, QList<QUrl> protectingDirectories)
{
    return m_executor.run([file = std::move(file), to = std::move(to), protecting = std::move(protecting),
                           directories = std::move(protectingDirectories)] {
        BackupFilesCore::write(file, to, protecting, directories);
    });
}

} // namespace veltrum
