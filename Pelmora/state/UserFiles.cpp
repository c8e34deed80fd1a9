/*
 * Tells whether a destination collides with given files or folders, and writes bytes with a check
 * by reading them back. The two are independent: the write does not ask for protection itself.
 */
#include "state/UserFiles.h"

#include "support/Files.h"

#include <QFile>
#include <cerrno>
#include <optional>

namespace pelmora::UserFiles {

bool isProtected(const QString& destination, const QStringList& files, const QStringList& folders)
{
    const QString target = veltrum::Files::resolvedPath(destination);
    const std::optional<veltrum::Files::Identity> identity = veltrum::Files::identity(target);
    for (const QString& file : files) {
        if (file.isEmpty())
            continue;
        const QString protectedFile = veltrum::Files::resolvedPath(file);
        if (protectedFile == target)
            return true;
        if (identity && veltrum::Files::identity(protectedFile) == identity)
            return true;
    }
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString protectedFolder = veltrum::Files::resolvedPath(folder);
        // The added slash keeps siblings apart: for "/a/data", "/a/data/x" is inside but
        // "/a/database" is not. The root needs its own case, as it would otherwise become the
        // prefix "//".
        if (target == protectedFolder || protectedFolder == QLatin1String("/") ||
            target.startsWith(protectedFolder + QLatin1Char('/')))
            return true;
    }
    return false;
}

void writeVerified(const QString& path, const QByteArray& bytes)
{
    veltrum::Files::writeAtomically(path, bytes);
    // No system call failed at this point, so EIO stands in as the error code.
    if (veltrum::Files::read(path) != bytes)
        throw veltrum::FileError(QStringLiteral("verify"), path, EIO);
}

} // namespace pelmora::UserFiles
