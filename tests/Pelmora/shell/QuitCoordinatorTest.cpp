// The one quit path: prepared and guarded, joined when asked twice, immediate where the run asks for it,
// and every end behind a flushed log.

#include "ShellTestSupport.h"

#include "shell/QuitCoordinator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// A preparation the test answers by hand.
struct Preparation {
    int calls = 0;
    std::optional<std::coroutine_handle<>> waiting;
    bool answer = true;

    struct Wait {
        Preparation* owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { owner->waiting = handle; }
        void await_resume() const noexcept {}
    };
    static QCoro::Task<bool> run(Preparation* self)
    {
        ++self->calls;
        co_await Wait{self};
        co_return self->answer;
    }
    void answerWith(bool value)
    {
        answer = value;
        if (const auto handle = std::exchange(waiting, std::nullopt))
            handle->resume();
    }
};

struct CoordinatorFixture {
    TestLog log;
    std::shared_ptr<veltrum::ManualTimerSource> timers = std::make_shared<veltrum::ManualTimerSource>();
    Preparation preparation;
    bool immediate = false;
    int refusals = 0;
    QList<int> exits;
    std::unique_ptr<QuitCoordinator> coordinator;

    CoordinatorFixture()
    {
        QuitCoordinatorOptions options;
        options.endsImmediately = [this] { return immediate; };
        options.prepare = [this] { return Preparation::run(&preparation); };
        options.refused = [this] { ++refusals; };
        options.log = &log.log();
        options.exit = [this](int status) { exits.append(status); };
        options.timers = timers;
        coordinator = std::make_unique<QuitCoordinator>(std::move(options));
    }
    int shutdowns() { return int(log.records(QStringLiteral("app"), QStringLiteral("shutdown")).size()); }
};

TEST(QuitCoordinator, RefusedQuitKeepsRunningAndLogsNothing)
{
    CoordinatorFixture f;
    Started<bool> quit(f.coordinator->quit());
    EXPECT_TRUE(f.coordinator->isQuitting());
    f.preparation.answerWith(false);
    ASSERT_TRUE(pumpUntil([&] { return quit.done(); }));
    EXPECT_FALSE(quit.value());
    EXPECT_EQ(f.refusals, 1);
    EXPECT_TRUE(f.exits.isEmpty());
    EXPECT_EQ(f.shutdowns(), 0);
    EXPECT_FALSE(f.coordinator->isQuitting());

    // The user can quit again, and this time it ends.
    Started<bool> again(f.coordinator->quit());
    f.preparation.answerWith(true);
    ASSERT_TRUE(pumpUntil([&] { return again.done(); }));
    EXPECT_TRUE(again.value());
    EXPECT_EQ(f.exits, QList<int>{0});
    EXPECT_EQ(f.shutdowns(), 1);
    EXPECT_EQ(f.preparation.calls, 2);
}

TEST(QuitCoordinator, QuitAskedDuringAQuitJoinsIt)
{
    CoordinatorFixture f;
    Started<bool> first(f.coordinator->quit());
    Started<bool> second(f.coordinator->quit());
    f.coordinator->requestQuit();
    EXPECT_EQ(f.preparation.calls, 1);
    f.preparation.answerWith(true);
    ASSERT_TRUE(pumpUntil([&] { return first.done() && second.done(); }));
    EXPECT_TRUE(first.value());
    EXPECT_TRUE(second.value());
    EXPECT_EQ(f.exits, QList<int>{0});
    EXPECT_EQ(f.shutdowns(), 1);

    // Once ending, later requests change nothing.
    Started<bool> late(f.coordinator->quit());
    ASSERT_TRUE(late.done());
    EXPECT_EQ(f.exits, QList<int>{0});
}

TEST(QuitCoordinator, RefusalReachesEveryJoinedCaller)
{
    CoordinatorFixture f;
    Started<bool> first(f.coordinator->quit());
    Started<bool> second(f.coordinator->quit());
    f.preparation.answerWith(false);
    ASSERT_TRUE(pumpUntil([&] { return first.done() && second.done(); }));
    EXPECT_FALSE(first.value());
    EXPECT_FALSE(second.value());
    EXPECT_EQ(f.refusals, 1);
}

TEST(QuitCoordinator, ImmediateRunsEndWithoutPreparingOrShutdownRecord)
{
    CoordinatorFixture f;
    f.immediate = true;
    f.log->record(QStringLiteral("app"), QStringLiteral("started"));
    Started<bool> quit(f.coordinator->quit());
    ASSERT_TRUE(pumpUntil([&] { return quit.done(); }));
    EXPECT_EQ(f.preparation.calls, 0);
    EXPECT_EQ(f.exits, QList<int>{0});
    EXPECT_EQ(f.shutdowns(), 0);
}

TEST(QuitCoordinator, EndNowKeepsItsStatusAndEndsOnce)
{
    CoordinatorFixture f;
    Started<bool> waiting(f.coordinator->quit());
    bool ended = false;
    [](QuitCoordinator* c, bool* done) -> QCoro::Task<void> {
        co_await c->endNow(2);
        *done = true;
    }(f.coordinator.get(), &ended);
    ASSERT_TRUE(pumpUntil([&] { return ended; }));
    EXPECT_EQ(f.exits, QList<int>{2});
    // The preparation that was running answers later; the process is already ending.
    f.preparation.answerWith(true);
    ASSERT_TRUE(pumpUntil([&] { return waiting.done(); }));
    EXPECT_EQ(f.exits, QList<int>{2});
}

TEST(QuitCoordinator, PlatformQuitGoesThroughThePreparation)
{
    CoordinatorFixture f;
    f.coordinator->interceptPlatformQuit();
    QEvent quitEvent(QEvent::Quit);
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &quitEvent));
    EXPECT_EQ(f.preparation.calls, 1);
    f.preparation.answerWith(false);
    pump();
    EXPECT_EQ(f.refusals, 1);
    EXPECT_TRUE(f.exits.isEmpty());
}

TEST(QuitCoordinator, SessionCommitAnswersWhetherTheSessionMayEnd)
{
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        CoordinatorFixture f;
        f.preparation.answer = answer;
        // The preparation answers while the commit waits in its own event loop.
        QTimer::singleShot(0, [&] { f.preparation.answerWith(answer); });
        EXPECT_EQ(f.coordinator->commitForSession(20'000), answer);
        EXPECT_EQ(f.exits, answer ? QList<int>{0} : QList<int>{});
    }
}

TEST(QuitCoordinator, UndecidedSessionCommitCancelsTheSessionEnd)
{
    CoordinatorFixture f;
    EXPECT_FALSE(f.coordinator->commitForSession(50));
    EXPECT_TRUE(f.coordinator->isQuitting());
    f.preparation.answerWith(true);
    pump();
}

} // namespace
