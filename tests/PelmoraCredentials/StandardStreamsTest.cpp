// Reading the request and writing the reply over real pipes, whose buffers are far smaller than a request.
#include "helper/StandardStreams.h"
#include "helper/CredentialRequest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace pelmora::credentials;

namespace {

// The bytes read back from fd after writer ran on the other end of a pipe.
struct StreamsPipe {
    StreamsPipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~StreamsPipe()
    {
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    void closeEnd(int end)
    {
        ::close(fds[end]);
        fds[end] = -1;
    }
    int fds[2] = {-1, -1};
};

} // namespace

TEST(StandardStreamsTest, ReadsToTheEndButNeverMuchPastTheLimit)
{
    // The writer of the longest input finds the pipe closed under it.
    std::signal(SIGPIPE, SIG_IGN);
    for (const qsizetype size :
         {qsizetype(0), qsizetype(1), maxRequestBytes - 1, maxRequestBytes, maxRequestBytes + 1, 3 * maxRequestBytes}) {
        SCOPED_TRACE(size);
        StreamsPipe pipe;
        const QByteArray sent(size, 'r');
        std::thread writer([&] {
            // Stops quietly once the reader has stopped reading (it closes its end).
            writeAll(pipe.fds[1], sent);
            pipe.closeEnd(1);
        });
        const std::optional<QByteArray> read = readToEnd(pipe.fds[0], maxRequestBytes);
        pipe.closeEnd(0);
        writer.join();
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->size(), qMin(size, maxRequestBytes + 1));
    }
}

TEST(StandardStreamsTest, WritesEverythingThroughAFullPipe)
{
    StreamsPipe pipe;
    QByteArray sent(4 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < sent.size(); ++i)
        sent[i] = char(i * 7);
    bool written = false;
    std::thread writer([&] {
        written = writeAll(pipe.fds[1], sent);
        pipe.closeEnd(1);
    });
    const std::optional<QByteArray> read = readToEnd(pipe.fds[0], sent.size());
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(read, sent);
}
