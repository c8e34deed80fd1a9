#pragma once

#include "model/TodoFile.h"
#include "support/SerialExecutor.h"

#include <QFuture>
#include <QList>
#include <QUrl>

namespace veltrum {

// Reading and writing of backup files, synchronously on the caller's thread. No state.
class BackupFilesCore {
public:
    // The decoded file (Backup::decode). BackupError::notFileURL for anything but a local file; a file
    // that cannot be read gives the FileError unchanged.
    static TodoFile read(const QUrl& from);

    // Validates, encodes in the task-file form and writes atomically with the default permissions. Refused
    // with BackupError::protectedDestination, before anything is written, when the destination resolves to
    // a protected file (same path after resolving links, or the same device and inode: a hard link), or
    // lies in a protected directory (whole path components: "data2" is not inside "data").
    static void write(const TodoFile& file, const QUrl& to, const QList<QUrl>& protecting,
                      const QList<QUrl>& protectingDirectories);
};

// The actor: every call runs on this object's own worker, one at a time in call order; errors arrive
// through the future with their own type. A new instance may be made for each import or export.
class BackupFiles {
public:
    BackupFiles();
    ~BackupFiles();
    BackupFiles(const BackupFiles&) = delete;
    BackupFiles& operator=(const BackupFiles&) = delete;

    QFuture<TodoFile> read(QUrl from);
    QFuture<void> write(TodoFile file, QUrl to, QList<QUrl> protecting, QList<QUrl> protectingDirectories);

private:
    SerialExecutor m_executor;
};

} // namespace veltrum
