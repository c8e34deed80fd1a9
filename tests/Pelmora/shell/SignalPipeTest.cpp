// SIGTERM and SIGINT reach the main thread as a Qt signal; the handler does nothing but write.

#include "ShellTestSupport.h"

#include "shell/SignalPipe.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

TEST(SignalPipe, SignalsArriveOnTheEventLoopInOrder)
{
    QList<int> received;
    {
        SignalPipe pipe({SIGTERM, SIGINT});
        ASSERT_TRUE(pipe.isActive());
        QObject::connect(&pipe, &SignalPipe::received, [&](int signalNumber) { received.append(signalNumber); });
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        // Nothing runs inside the handler: the signals wait for the event loop.
        EXPECT_TRUE(received.isEmpty());
        ASSERT_TRUE(pumpUntil([&] { return received.size() == 3; }));
    }
    EXPECT_EQ(received, (QList<int>{SIGTERM, SIGINT, SIGTERM}));
    // The previous handling is back once the pipe is gone.
    struct sigaction current = {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

} // namespace
