/*
 * Finds resource files under one folder and reads them whole: url builds and checks a path, and
 * read or readText loads it.
 */
#include "storage/DatabaseResources.h"

#include "storage/DatabaseError.h"
#include "support/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>

namespace veltrum::DatabaseResources {

QString root()
{
    // Looked up on every call; an empty variable counts as unset.
    const QString folder = qEnvironmentVariable(overrideVariable);
    return folder.isEmpty() ? QStringLiteral(":/veltrum") : folder;
}

QString url(const QString& name, const QString& extension)
{
    const QString path = root() + QLatin1Char('/') + name + QLatin1Char('.') + extension;
    if (!QFileInfo(path).isFile())
        throw DatabaseError::verificationFailed();
    return path;
}

QByteArray read(const QString& path)
{
    // QFile, not POSIX: compiled-in resources live at ":/" paths.
    QFile file(path);
    // The error number is chosen by whether the file exists, not taken from the system.
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("open"), path, file.exists() ? EACCES : ENOENT);
    QByteArray bytes = file.readAll();
    // readAll can return part of the file on failure, so the error is checked afterwards.
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("read"), path, EIO);
    return bytes;
}

QByteArray readText(const QString& path)
{
    QByteArray bytes = read(path);
    // Stateless makes a sequence cut off at the end an error. The decoded text serves only this
    // check.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    [[maybe_unused]] const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        throw FileError(QStringLiteral("decode UTF-8"), path, EILSEQ);
    return bytes;
}

} // namespace veltrum::DatabaseResources
