#include "helper/ParentCheck.h"

#include <QCryptographicHash>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora::credentials {

namespace {

class PinnedFd {
public:
    explicit PinnedFd(int fd) : m_fd(fd) {}
    ~PinnedFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PinnedFd(const PinnedFd&) = delete;
    PinnedFd& operator=(const PinnedFd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::optional<std::string> readLinkAt(int dirFd, const char* name)
{
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlinkat(dirFd, name, buffer, PATH_MAX);
    if (length < 0 || length >= PATH_MAX)
        return std::nullopt;
    return std::string(buffer, size_t(length));
}

std::optional<std::string> canonicalPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::optional<QByteArray> sha256OfFd(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer, n));
    }
    return hash.result().toHex();
}

} // namespace

std::optional<QString> authorizedParent(const ParentPin& pin)
{
    const pid_t parent = ::getppid();
    // 0: started from outside our namespace; 1: the parent has already gone.
    if (parent < 2)
        return std::nullopt;

    const QByteArray suffix(helperIdentifierSuffix);
    if (!pin.helperIdentifier.endsWith(suffix) || pin.helperIdentifier.size() == suffix.size())
        return std::nullopt;
    const QByteArray parentIdentifier = pin.helperIdentifier.chopped(suffix.size());

    // The expected application: the pinned relative path from the folder this program runs from.
    const std::optional<std::string> self = readLinkAt(AT_FDCWD, "/proc/self/exe");
    if (!self || self->empty() || self->front() != '/')
        return std::nullopt;
    struct stat selfStat {};
    if (::stat("/proc/self/exe", &selfStat) != 0)
        return std::nullopt;
    const std::string selfFolder = self->substr(0, self->rfind('/') + 1);
    const std::optional<std::string> expected = canonicalPath(selfFolder + pin.parentPath.toStdString());
    if (!expected)
        return std::nullopt;

    // Everything below is read through one handle on the parent's /proc entry: if the parent goes and its
    // id is reused, the handle keeps naming the process that went, whose entries can no longer be read.
    const std::string procPath = "/proc/" + std::to_string(parent);
    const PinnedFd proc(::open(procPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!proc.valid())
        return std::nullopt;
    // A replaced or deleted file reads as its old path followed by " (deleted)", never equal to expected.
    const std::optional<std::string> exe = readLinkAt(proc.get(), "exe");
    if (!exe || *exe != *expected)
        return std::nullopt;

    // The file the parent actually runs, whatever lies at its path by now.
    const PinnedFd image(::openat(proc.get(), "exe", O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!image.valid())
        return std::nullopt;
    struct stat imageStat {};
    if (::fstat(image.get(), &imageStat) != 0 || !S_ISREG(imageStat.st_mode))
        return std::nullopt;
    if ((imageStat.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    if (imageStat.st_uid != 0 && imageStat.st_uid != selfStat.st_uid)
        return std::nullopt;
    const std::optional<QByteArray> digest = sha256OfFd(image.get());
    if (!digest || *digest != pin.parentSha256.toLower() || pin.parentSha256.size() != 64)
        return std::nullopt;

    // Still the same parent: had it gone meanwhile, this process would have been handed to another.
    if (::getppid() != parent)
        return std::nullopt;
    return QString::fromUtf8(parentIdentifier);
}

} // namespace pelmora::credentials
