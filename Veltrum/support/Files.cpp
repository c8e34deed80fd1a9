/*
 * Wraps POSIX file calls so that open descriptors are owned by an Fd and failures surface as a
 * FileError built by fail() from the errno at hand. Opening, reading, writing and syncing start
 * again when a signal interrupts them. The two atomic writers get a synced temporary file from
 * writeTemporaryBeside(), move it into place by rename or hard link, and then sync the parent
 * folder, since a new name is durable only once its directory is. Appending syncs nothing.
 */
#include "support/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrum {

namespace {

// strerror_r comes in a GNU and an XSI flavour; these overloads take whichever the library has.
[[maybe_unused]] const char* errorText(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* errorText(const char* result, const char*)
{
    return result;
}

QString describeErrno(int errorNumber)
{
    char buffer[256] = {};
    return QString::fromLocal8Bit(errorText(strerror_r(errorNumber, buffer, sizeof buffer), buffer));
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void fail(const char* operation, const QString& path, int errorNumber)
{
    throw FileError(QString::fromLatin1(operation), path, errorNumber);
}

// Closes on every path out; close errors are reported only where the caller asks for them.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Gives up ownership: the destructor sees -1 and leaves the descriptor to the caller.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// O_CLOEXEC keeps the descriptor from leaking into programs started later. The mode matters only
// when the flags include O_CREAT.
int openRetrying(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void writeAll(int fd, const QByteArray& bytes, const QString& path)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write", path, errno);
        }
        // write() may accept fewer bytes than asked, so the loop moves on by what was taken: if
        // 4096 of 10000 bytes go out, the next call offers the remaining 5904.
        data += n;
        left -= n;
    }
}

void syncFd(int fd, const QString& path)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            fail("sync", path, errno);
    }
}

// Releasing before the close means the Fd's destructor cannot close the same number again when
// fail() throws; by then it could belong to another open file.
void closeFd(Fd& fd, const QString& path)
{
    // Linux closes the descriptor even when close reports an error, so it is never retried.
    if (::close(fd.release()) != 0 && errno != EINTR)
        fail("close", path, errno);
}

// fchmod after open: the mode asked for must not depend on the process umask.
void setFdMode(int fd, mode_t mode, const QString& path)
{
    if (::fchmod(fd, mode) != 0)
        fail("set the permissions of", path, errno);
}

QString parentOf(const QString& path)
{
    const QString parent = QFileInfo(path).path();
    return parent.isEmpty() ? QStringLiteral(".") : parent;
}

} // namespace

FileError::FileError(QString operation, QString path, int errorNumber)
    : m_operation(std::move(operation)), m_path(std::move(path)), m_errno(errorNumber)
{
}

QString FileError::description() const
{
    return QStringLiteral("Could not %1 “%2”: %3.").arg(m_operation, m_path, describeErrno(m_errno));
}

namespace Files {

bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

bool isDirectory(const QString& path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<QByteArray> readIfExists(const QString& path)
{
    Fd fd(openRetrying(native(path), O_RDONLY));
    if (fd.get() < 0) {
        // Only a missing file counts as "nothing"; a permission error, for instance, still throws,
        // so callers cannot mistake an unreadable file for an absent one.
        if (errno == ENOENT)
            return std::nullopt;
        fail("open", path, errno);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        fail("read", path, errno);
    // Opening a folder read-only succeeds, so it is turned away here with a clear reason.
    if (S_ISDIR(st.st_mode))
        fail("read", path, EISDIR);
    QByteArray bytes;
    // The size is only a hint for the allocation. The loop reads until read() returns 0, so a file
    // that grows meanwhile, or reports size 0 as those under /proc do, is still read to its end.
    bytes.reserve(st.st_size > 0 ? qsizetype(st.st_size) : 0);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("read", path, errno);
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

QByteArray read(const QString& path)
{
    auto bytes = readIfExists(path);
    if (!bytes)
        fail("open", path, ENOENT);
    return *std::move(bytes);
}

void createDirectories(const QString& path, mode_t mode, bool setMode)
{
    const QByteArray full = native(path);
    if (full.isEmpty())
        fail("create the folder", path, ENOENT);
    // Walk down from the root so each missing folder is made with the mode, never through umask alone.
    qsizetype pos = full.startsWith('/') ? 1 : 0;
    for (;;) {
        const qsizetype slash = full.indexOf('/', pos);
        const QByteArray part = slash < 0 ? full : full.left(slash);
        pos = slash < 0 ? full.size() : slash + 1;
        // Doubled slashes give prefixes that name nothing new: "/a//b" yields "/a", then "/a/",
        // which is skipped, then "/a//b".
        if (!part.isEmpty() && !part.endsWith('/')) {
            if (::mkdir(part.constData(), mode) == 0) {
                // mkdir() applies the umask to the mode, so chmod sets the exact bits afterwards.
                if (::chmod(part.constData(), mode) != 0)
                    fail("set the permissions of", QFile::decodeName(part), errno);
            } else if (errno == EEXIST) {
                // EEXIST says only that something has the name. stat() follows links, so a link to
                // a folder is accepted, while a plain file ends with ENOTDIR.
                struct stat st;
                if (::stat(part.constData(), &st) != 0)
                    fail("create the folder", QFile::decodeName(part), errno);
                if (!S_ISDIR(st.st_mode))
                    fail("create the folder", QFile::decodeName(part), ENOTDIR);
                // pos reaches the end only at the last component, so setMode changes the requested
                // folder and leaves existing parents as they were.
                if (setMode && pos >= full.size() && ::chmod(part.constData(), mode) != 0)
                    fail("set the permissions of", QFile::decodeName(part), errno);
            } else {
                fail("create the folder", QFile::decodeName(part), errno);
            }
        }
        if (pos >= full.size())
            break;
    }
}

namespace {

// Writes the bytes to a new temporary file beside `path`, synced to disk, and answers its path. Errors name
// the target: the temporary file means nothing to the reader.
QString writeTemporaryBeside(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode,
                             const char* operation)
{
    const QString folder = parentOf(path);
    const QString base = QFileInfo(path).fileName();
    QString temp;
    std::optional<Fd> fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        // The temporary file sits in the target's own folder because rename and link cannot cross
        // file systems. The leading dot hides it from plain listings.
        temp = QStringLiteral("%1/.%2.tmp-%3")
                   .arg(folder, base, QString::number(QRandomGenerator::global()->generate64(), 36));
        // 0666 lets the umask decide the default, as for any newly created file.
        const int raw = openRetrying(native(temp), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode.value_or(0666));
        // EEXIST means this random name is taken, so another is tried; any other error would recur
        // and is reported at once.
        if (raw >= 0)
            fd.emplace(raw);
        else if (errno != EEXIST)
            fail(operation, path, errno);
    }
    if (!fd)
        fail(operation, path, EEXIST);
    // From here the temporary file exists, so any failure must remove it before the exception goes
    // on. The close is inside the block because some file systems report write errors only then.
    try {
        if (mode)
            setFdMode(fd->get(), *mode, path);
        writeAll(fd->get(), bytes, path);
        syncFd(fd->get(), path);
        closeFd(*fd, path);
    } catch (...) {
        ::unlink(native(temp).constData());
        throw;
    }
    return temp;
}

} // namespace

void writeAtomically(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode)
{
    const QString temp = writeTemporaryBeside(path, bytes, mode, "write");
    if (::rename(native(temp).constData(), native(path).constData()) != 0) {
        // errno is saved first because unlink() may overwrite it.
        const int error = errno;
        ::unlink(native(temp).constData());
        fail("replace", path, error);
    }
    // An error thrown here comes after the replacement, so the target already holds the new bytes.
    fsyncDirectory(parentOf(path));
}

void createAtomically(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QString temp = writeTemporaryBeside(path, bytes, mode, "create");
    // A hard link appears whole or not at all, and never replaces what stands at the path.
    const int linked = ::link(native(temp).constData(), native(path).constData());
    // The temporary name goes whether or not the link succeeded: on success the data lives on
    // under the target name. errno is saved before unlink() can change it.
    const int error = errno;
    ::unlink(native(temp).constData());
    if (linked != 0)
        fail("create", path, error);
    fsyncDirectory(parentOf(path));
}

void createExclusive(const QString& path, const QByteArray& bytes, mode_t mode)
{
    // This open stays outside the try block: when it fails with EEXIST the file belongs to someone
    // else and must not be removed by the cleanup below.
    Fd fd(openRetrying(native(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
    if (fd.get() < 0)
        fail("create", path, errno);
    try {
        setFdMode(fd.get(), mode, path);
        writeAll(fd.get(), bytes, path);
        syncFd(fd.get(), path);
        closeFd(fd, path);
    } catch (...) {
        // The file is ours and incomplete: a half-written copy must not pass for a whole one.
        ::unlink(native(path).constData());
        throw;
    }
    fsyncDirectory(parentOf(path));
}

void appendNoFollow(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QByteArray name = native(path);
    int raw = openRetrying(name, O_WRONLY | O_APPEND | O_NOFOLLOW);
    // The first open has no O_CREAT, so an existing file keeps its permissions; the mode is
    // applied only to a file created here.
    if (raw < 0 && errno == ENOENT) {
        raw = openRetrying(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (raw >= 0) {
            // A temporary owner closes the descriptor if setting the mode throws; release() then
            // hands it on to the Fd that does the appending.
            Fd created(raw);
            setFdMode(created.get(), mode, path);
            raw = created.release();
        } else if (errno == EEXIST) {
            // Someone created it between the two opens; append to theirs.
            raw = openRetrying(name, O_WRONLY | O_APPEND | O_NOFOLLOW);
        }
    }
    Fd fd(raw);
    if (fd.get() < 0)
        fail("append to", path, errno);
    writeAll(fd.get(), bytes, path);
    closeFd(fd, path);
}

void setMode(const QString& path, mode_t mode)
{
    if (::chmod(native(path).constData(), mode) != 0)
        fail("set the permissions of", path, errno);
}

void fsyncDirectory(const QString& path)
{
    Fd fd(openRetrying(native(path), O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0)
        fail("sync the folder", path, errno);
    while (::fsync(fd.get()) != 0) {
        // Some file systems cannot sync a folder at all; that is no reason to fail the write.
        if (errno == EINVAL || errno == ENOTSUP)
            return;
        if (errno != EINTR)
            fail("sync the folder", path, errno);
    }
}

void removeFile(const QString& path)
{
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
        fail("remove", path, errno);
}

void rename(const QString& from, const QString& to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        fail("rename", from, errno);
}

QString resolvedPath(const QString& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path written(QFile::encodeName(path).toStdString());
    // Neither step throws. If the current directory cannot be determined the path is used as
    // written, and if links cannot be resolved "." and ".." are removed by text alone.
    fs::path absolute = fs::absolute(written, error);
    if (error)
        absolute = written;
    fs::path result = fs::weakly_canonical(absolute, error);
    if (error)
        result = absolute.lexically_normal();
    QString text = QFile::decodeName(QByteArray::fromStdString(result.native()));
    // Trailing slashes are dropped so that "/a/" and "/a" compare equal; the size check keeps the
    // root "/" intact.
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

std::optional<Identity> identity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{quint64(st.st_dev), quint64(st.st_ino)};
}

} // namespace Files
} // namespace veltrum
