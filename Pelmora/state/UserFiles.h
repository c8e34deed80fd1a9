#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelmora::UserFiles {

// Whether writing `destination` would touch data in use: it is one of `files` (same path once links are
// resolved, or the same file through a hard link), or lies inside one of `folders`. The part of a path
// that does not exist yet is compared as written, so a new file in a linked folder counts as inside it.
bool isProtected(const QString& destination, const QStringList& files, const QStringList& folders);

// Writes atomically (temporary file, rename) and reads the file back; throws veltrum::FileError when the
// write fails or what is on disk differs from `bytes`. On a failure the previous file at the path, if any,
// is left as it was.
void writeVerified(const QString& path, const QByteArray& bytes);

} // namespace pelmora::UserFiles
