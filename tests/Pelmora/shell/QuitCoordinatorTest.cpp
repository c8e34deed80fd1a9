// The one quit path: prepared and guarded, joined when asked twice, immediate where the run asks for it,
// and every end behind a flushed log.

#include "ShellTestSupport.h"

#include "shell/QuitCoordinator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// A preparation the test answers by hand.
struct Preparation {
    // Counts preparations begun, not quits asked: a quit that joins a running one leaves it
    // unchanged.
    int calls = 0;
    // The suspended run, empty before the first call and again once answered. There is room for
    // one handle, so two runs pending at once would lose the first.
    std::optional<std::coroutine_handle<>> waiting;
    // Read only after the coroutine resumes, so the value set just before the resume is the one
    // returned.
    bool answer = true;

    // Never ready, so a run suspends at this point each time and leaves its handle with the owner
    // until the test resumes it.
    struct Wait {
        Preparation* owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { owner->waiting = handle; }
        void await_resume() const noexcept {}
    };
    // Static with a plain pointer, which the coroutine frame copies. The Preparation must outlive
    // any run still suspended.
    static QCoro::Task<bool> run(Preparation* self)
    {
        // A QCoro task starts at once, so the count is raised and the handle stored before run()
        // returns. Tests can therefore answer straight after quit().
        ++self->calls;
        co_await Wait{self};
        co_return self->answer;
    }
    // With no run waiting this only stores the value; nothing is resumed.
    void answerWith(bool value)
    {
        answer = value;
        // The handle is taken out before the resume: a second answer cannot resume a finished
        // coroutine, and a new run begun during the resume keeps its own handle.
        if (const auto handle = std::exchange(waiting, std::nullopt))
            handle->resume();
    }
};

// Wires a coordinator to counters in place of real effects. The callbacks capture this, so the
// fixture must stay where it was built. The coordinator is declared last and so destroyed first,
// while what its callbacks use still exists.
struct CoordinatorFixture {
    TestLog log;
    std::shared_ptr<veltrum::ManualTimerSource> timers = std::make_shared<veltrum::ManualTimerSource>();
    Preparation preparation;
    bool immediate = false;
    int refusals = 0;
    int rescues = 0;
    QList<int> exits;
    std::unique_ptr<QuitCoordinator> coordinator;

    CoordinatorFixture()
    {
        QuitCoordinatorOptions options;
        // Looked up at each call, so a test may set the flag after construction.
        options.endsImmediately = [this] { return immediate; };
        options.prepare = [this] { return Preparation::run(&preparation); };
        options.refused = [this] { ++refusals; };
        options.rescue = [this] { ++rescues; };
        // In the manual timer source's time: a test passes this bound with advance(1000), without
        // real waiting.
        options.unattendedBoundMs = 1000;
        options.log = &log.log();
        // Records the status and returns, so the test process lives on and a second exit would
        // show as a second list entry.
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
    // The refusal clears the quitting state; without that, the next quit would join a finished one
    // instead of preparing again.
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
    // The request without a result joins as well: three requests, one preparation.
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
    // No pumping beforehand: a quit asked once the end has begun is done by the time the call
    // returns.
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
    // Two callers get the refusal, but the refused callback runs once for the shared quit.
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
    // The lambda captures nothing because its object is gone after this statement, while the
    // coroutine may still be suspended. Parameters are copied into the frame and stay valid.
    [](QuitCoordinator* c, bool* done) -> QCoro::Task<void> {
        co_await c->endNow(2);
        *done = true;
    }(f.coordinator.get(), &ended);
    ASSERT_TRUE(pumpUntil([&] { return ended; }));
    EXPECT_EQ(f.exits, QList<int>{2});
    // The preparation that was running answers later; the process is already ending.
    f.preparation.answerWith(true);
    ASSERT_TRUE(pumpUntil([&] { return waiting.done(); }));
    // The overtaken quit still completes for its caller, but adds no exit with status 0 after the
    // 2.
    EXPECT_EQ(f.exits, QList<int>{2});
}

TEST(QuitCoordinator, PlatformQuitGoesThroughThePreparation)
{
    CoordinatorFixture f;
    f.coordinator->interceptPlatformQuit();
    QEvent quitEvent(QEvent::Quit);
    // sendEvent delivers synchronously, so the preparation has already begun when it returns.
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
        // The zero timer can fire only once this call runs an event loop. The 20 seconds are an
        // upper limit; the answer comes in the loop's first turns.
        EXPECT_EQ(f.coordinator->commitForSession(20'000), answer);
        EXPECT_EQ(f.exits, answer ? QList<int>{0} : QList<int>{});
    }
}

TEST(QuitCoordinator, AQuitNobodyCanAnswerIsNeverRefused)
{
    struct Row {
        const char* name;
        // The preparation's answer; none: it has not answered when the bound passes.
        std::optional<bool> prepared;
        // Expected for a refusal and for silence alike; both rows still exit with 0 and log a
        // shutdown.
        bool rescued;
    };
    const Row rows[] = {
        {"prepared", true, false},
        {"refused: the save keeps failing", false, true},
        {"no answer within the bound", std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CoordinatorFixture f;
        Started<bool> quit(f.coordinator->quit(QuitAsker::nobody));
        if (row.prepared)
            f.preparation.answerWith(*row.prepared);
        else
            f.timers->advance(1000);
        ASSERT_TRUE(pumpUntil([&] { return quit.done(); }));
        EXPECT_TRUE(quit.value());
        EXPECT_EQ(f.rescues, row.rescued ? 1 : 0);
        // Nobody is there to see the window: it is not brought forward.
        EXPECT_EQ(f.refusals, 0);
        EXPECT_EQ(f.exits, QList<int>{0});
        EXPECT_EQ(f.shutdowns(), 1);
        // A preparation answering after the end changes nothing.
        f.preparation.answerWith(true);
        pump();
        EXPECT_EQ(f.exits, QList<int>{0});
    }
}

// The signal arrives while a person's quit is pending and joins its preparation, so one refusal
// has to serve two askers with different rights.
TEST(QuitCoordinator, SignalsAskAsTheirSenderCan)
{
    // SIGTERM after a person's refused quit still ends; SIGINT is refused like the menu.
    const std::pair<int, bool> rows[] = {{SIGTERM, true}, {SIGINT, false}};
    for (const auto& [signalNumber, ends] : rows) {
        SCOPED_TRACE(signalNumber);
        CoordinatorFixture f;
        Started<bool> person(f.coordinator->quit());
        f.coordinator->signalled(signalNumber);
        f.preparation.answerWith(false);
        ASSERT_TRUE(pumpUntil([&] { return person.done(); }));
        if (ends) {
            ASSERT_TRUE(pumpUntil([&] { return !f.exits.isEmpty(); }));
        }
        // For SIGINT nothing signals completion, so this gives a wrongly scheduled exit the chance
        // to appear before the checks.
        pump();
        EXPECT_EQ(f.preparation.calls, 1);
        EXPECT_EQ(f.refusals, 1);
        EXPECT_EQ(f.rescues, ends ? 1 : 0);
        // With SIGTERM the person's quit is refused once and the process still ends, by way of the
        // rescue.
        EXPECT_EQ(f.exits, ends ? QList<int>{0} : QList<int>{});
    }
}

TEST(QuitCoordinator, OnlyASessionEndThatAllowsInteractionIsCancelled)
{
    struct RecordingSessionEnd final : SessionEnd {
        bool interaction = true;
        int cancels = 0;
        int releases = 0;
        bool allowsInteraction() override { return interaction; }
        void cancel() override { ++cancels; }
        void release() override { ++releases; }
    };
    struct Row {
        const char* name;
        bool interaction;
        bool prepared;
        bool cancelled;
        // A failed save leads to either a cancel or a rescue, never both; whether interaction is
        // allowed decides which.
        bool rescued;
    };
    const Row rows[] = {
        {"interactive, saved", true, true, false, false},
        {"interactive, the save fails: the logout is cancelled", true, false, true, false},
        {"without interaction, saved", false, true, false, false},
        {"without interaction, the save fails: rescued and ended", false, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CoordinatorFixture f;
        RecordingSessionEnd end;
        end.interaction = row.interaction;
        const bool prepared = row.prepared;
        QTimer::singleShot(0, [&f, prepared] { f.preparation.answerWith(prepared); });
        f.coordinator->answerSessionEnd(end, 20'000);
        EXPECT_EQ(f.preparation.calls, 1);
        EXPECT_EQ(end.cancels, row.cancelled ? 1 : 0);
        // The session end is released exactly once in each row, the cancelled one included.
        EXPECT_EQ(end.releases, 1);
        EXPECT_EQ(f.rescues, row.rescued ? 1 : 0);
        EXPECT_EQ(f.exits, row.cancelled ? QList<int>{} : QList<int>{0});
    }
}

TEST(QuitCoordinator, UndecidedSessionCommitCancelsTheSessionEnd)
{
    CoordinatorFixture f;
    // Nobody answers within 50 ms, so the commit returns false while the preparation is still
    // pending, which is why the coordinator still counts as quitting.
    EXPECT_FALSE(f.coordinator->commitForSession(50));
    EXPECT_TRUE(f.coordinator->isQuitting());
    // Lets the suspended preparation finish while the fixture it points to still exists.
    f.preparation.answerWith(true);
    pump();
}

} // namespace
