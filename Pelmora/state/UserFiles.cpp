#include "state/UserFiles.h"

#include "support/Files.h"

#include <QFile>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace pelmora::UserFiles {

namespace {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Absolute, without "." and "..", every link that exists resolved.
QString resolved(const QString& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path written(QFile::encodeName(path).toStdString());
    fs::path absolute = fs::absolute(written, error);
    if (error)
        absolute = written;
    fs::path result = fs::weakly_canonical(absolute, error);
    if (error)
        result = absolute.lexically_normal();
    QString text = QFile::decodeName(QByteArray::fromStdString(result.native()));
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

} // namespace

bool isProtected(const QString& destination, const QStringList& files, const QStringList& folders)
{
    const QString target = resolved(destination);
    const std::optional<FileIdentity> identity = identityOf(target);
    for (const QString& file : files) {
        if (file.isEmpty())
            continue;
        const QString protectedFile = resolved(file);
        if (protectedFile == target)
            return true;
        if (identity && identityOf(protectedFile) == identity)
            return true;
    }
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString protectedFolder = resolved(folder);
        if (target == protectedFolder || protectedFolder == QLatin1String("/") ||
            target.startsWith(protectedFolder + QLatin1Char('/')))
            return true;
    }
    return false;
}

void writeVerified(const QString& path, const QByteArray& bytes)
{
    veltrum::Files::writeAtomically(path, bytes);
    if (veltrum::Files::read(path) != bytes)
        throw veltrum::FileError(QStringLiteral("verify"), path, EIO);
}

} // namespace pelmora::UserFiles
