#pragma once

#include "support/Error.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace veltrum {

// A failed file operation; carries errno and the path. description(): "Could not <operation> “<path>”:
// <the system's reason>." (operation is a verb phrase such as "write" or "create the folder").
class FileError : public Error {
public:
    FileError(QString operation, QString path, int errorNumber);
    QString description() const override;
    const QString& operation() const { return m_operation; }
    const QString& path() const { return m_path; }
    int errorNumber() const { return m_errno; }

private:
    QString m_operation;
    QString m_path;
    int m_errno;
};

namespace Files {

// True when anything stands at the path, a dangling symbolic link included.
bool exists(const QString& path);
bool isDirectory(const QString& path);
// Reads a whole file; std::nullopt when it does not exist; throws FileError on other failures.
std::optional<QByteArray> readIfExists(const QString& path);
QByteArray read(const QString& path);

// Creates the folder and its missing parents; the folders created get this mode (0700 by default).
// An existing folder keeps its mode unless setMode is true.
void createDirectories(const QString& path, mode_t mode = 0700, bool setMode = false);

// Writes a temporary file beside the target, fsyncs it, renames it over the target and fsyncs the folder.
// With a mode the file gets exactly that mode; without one it gets the process default (umask).
void writeAtomically(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode = std::nullopt);

// Creates a new file atomically: written whole to a temporary file beside it and synced, then linked into
// place only when nothing stands at the path (FileError with EEXIST otherwise), so a crash leaves either
// no file or the whole one. The folder is synced.
void createAtomically(const QString& path, const QByteArray& bytes, mode_t mode = 0600);

// Creates a new file (O_CREAT|O_EXCL, never following a link) and writes it fully with fsync.
// Throws FileError with EEXIST when anything already stands at the path.
void createExclusive(const QString& path, const QByteArray& bytes, mode_t mode = 0600);

// Appends to a file without following a symbolic link (O_APPEND|O_NOFOLLOW); creates it exclusively
// with the mode when it does not exist.
void appendNoFollow(const QString& path, const QByteArray& bytes, mode_t mode = 0600);

void setMode(const QString& path, mode_t mode);
void fsyncDirectory(const QString& path);
void removeFile(const QString& path); // a missing file is not an error
void rename(const QString& from, const QString& to);

// Absolute, without "." and "..", every link that exists resolved. The part of the path that does not
// exist yet is kept as written, so a new file inside a linked folder still resolves into that folder.
QString resolvedPath(const QString& path);

// The file system and file number of what stands at the path (links followed); two paths with the same
// identity are one file, hard links included.
struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};
// Nothing when the path cannot be read (that is no error).
std::optional<Identity> identity(const QString& path);

} // namespace Files
} // namespace veltrum
