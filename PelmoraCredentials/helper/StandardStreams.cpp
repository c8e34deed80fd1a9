/*
 * Wraps the raw read and write calls in loops, because either may move fewer bytes than asked or
 * be interrupted by a signal before moving any.
 */
#include "helper/StandardStreams.h"

#include <cerrno>
#include <unistd.h>

namespace pelmora::credentials {

std::optional<QByteArray> readToEnd(int fd, qsizetype limit)
{
    QByteArray bytes;
    char buffer[1 << 16];
    while (bytes.size() <= limit) {
        // With a limit of 10 and 8 bytes held, 3 are wanted, so a longer stream stops at 11 and
        // ends the loop.
        const qsizetype wanted = qMin(qsizetype(sizeof buffer), limit + 1 - bytes.size());
        const ssize_t n = ::read(fd, buffer, size_t(wanted));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Part of the bytes may already have gone out by now.
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace pelmora::credentials
