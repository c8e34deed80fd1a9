#include "storage/BackupFiles.h"

#include "storage/Backup.h"
#include "storage/BackupError.h"
#include "support/Files.h"

#include <QFile>
#include <filesystem>
#include <sys/stat.h>

namespace veltrum {

namespace {

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<QString> localPath(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Absolute, without "." and "..", every link that exists resolved. The part of the path that does not
// exist yet is kept as written, so a new file inside a linked folder still resolves into that folder.
QString resolved(const QString& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        absolute = fs::path(QFile::encodeName(path).toStdString());
    fs::path result = fs::weakly_canonical(absolute, error);
    if (error)
        result = absolute.lexically_normal();
    QString text = QFile::decodeName(QByteArray::fromStdString(result.native()));
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// The item's file system and file number; nothing when it cannot be read (that is no error).
std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

void checkDestination(const QString& destination, const QList<QUrl>& protecting)
{
    const std::optional<FileIdentity> identity = fileIdentity(destination);
    for (const QUrl& url : protecting) {
        const std::optional<QString> path = localPath(url);
        if (!path)
            continue;
        const QString protectedPath = resolved(*path);
        if (protectedPath == destination)
            throw BackupError::protectedDestination();
        if (identity && fileIdentity(protectedPath) == identity)
            throw BackupError::protectedDestination();
    }
}

void checkDirectories(const QString& destination, const QList<QUrl>& protectingDirectories)
{
    for (const QUrl& url : protectingDirectories) {
        const std::optional<QString> path = localPath(url);
        if (!path)
            continue;
        const QString folder = resolved(*path);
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
    const QString destination = resolved(*path);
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
