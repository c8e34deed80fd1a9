#include "platform/Resources.h"

#include "platform/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

namespace pelmora::Resources {

namespace {

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

} // namespace

QString root()
{
    const QString folder = qEnvironmentVariable(overrideVariable);
    if (folder.isEmpty())
        return QStringLiteral(":/pelmora");
    const QFileInfo info(folder);
    if (!info.isDir())
        qFatal("unable to find bundle named Pelmora_Pelmora");
    return QDir::cleanPath(info.absoluteFilePath());
}

QString path(const QString& relative)
{
    return root() + QLatin1Char('/') + relative;
}

std::optional<QByteArray> read(const QString& relative)
{
    // QFile, not POSIX: compiled-in resources live at ":/" paths.
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QString fileRoot()
{
    if (!qEnvironmentVariableIsEmpty(overrideVariable))
        return root();
    // The program lives in bin/ of an installation and of the build tree, and test programs a few folders
    // deeper; the build tree keeps its copy in share/<name> at its top. A few levels up is enough, and
    // looking further could find some unrelated installation.
    const QString shared = QStringLiteral("share/") + InstallLayout::name();
    const QString start = executableFolder();
    QDir dir(start);
    for (int level = 0; level < 4; ++level) {
        const QString candidate = dir.absoluteFilePath(shared);
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
        if (!dir.cdUp())
            break;
    }
    return QDir::cleanPath(start + QStringLiteral("/../") + shared);
}

} // namespace pelmora::Resources
