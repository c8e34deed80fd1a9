// The delegate as the notification centre's delegate, over a scripted centre and a store the test answers:
// which reminders coming due are shown, what each answer does, and when the main window comes forward.

#include "ScriptedDialogs.h"
#include "ShellTestSupport.h"

#include "platform/ProgramLauncher.h"
#include "quickadd/SystemReminderClient.h"
#include "shell/MainWindowHost.h"
#include "state/AppState.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Instant;
using veltrum::TodoTask;

namespace {

// Plays a reminder coming due, or an answer to one, into a launched delegate and compares the
// result with the task data, the store's saves and the main window. ReminderAnswerRun holds what
// the delegate tests share: the harness, its own copy of one task, and the request built from that
// copy. Answers arrive asynchronously, so a test starts the call, pumps until it is done, and only
// then reads the value. Tests that need a save to hang or fail turn automatic saves off after the
// launch. The last test needs no delegate and calls the program's own hooks directly.
constexpr quint32 shownWithSound = NotificationCenterDelegate::presentSound | NotificationCenterDelegate::presentList |
                                   NotificationCenterDelegate::presentBanner;

// A launched delegate whose data holds one task with a reminder, and the request that reminds of it.
struct ReminderAnswerRun {
    // The load answer has to be in place before launch(), which starts the load; the constructor
    // then waits, so state() is ready for the test. With taskKept false the task is still built
    // but left out of the file, which lets request() remind of a task the data no longer holds.
    explicit ReminderAnswerRun(DelegateHarness::Options options = {}, bool taskDone = false, bool taskKept = true)
        : harness(std::move(options))
    {
        // Set before the dates below are taken, so they follow from one instant: now is
        // 1,750,000,000, the reminder fell due at 1,749,999,970, and a finished task was done at
        // 1,749,999,940.
        harness.clock->set(Instant::fromSecondsSince1970(1'750'000'000));
        task.id = veltrum::Uuid::generate();
        task.title = QStringLiteral("Call the plumber");
        task.createdAt = harness.clock->now();
        task.remindAt = harness.clock->now().addingSeconds(-30);
        if (taskDone) {
            task.done = true;
            task.doneAt = harness.clock->now().addingSeconds(-60);
        }
        veltrum::TodoFile file = veltrum::TodoFile::starter();
        if (taskKept)
            file.tasks.append(task);
        harness.store->setLoadAnswer(file);
        harness.store->setAutomaticSaves(true);
        harness.launch();
        // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(pumpUntil([this] { return !state().isLoading(); }));
    }
    // The body runs before the members are destroyed, so saves a test left pending are dropped
    // while the delegate is still there.
    ~ReminderAnswerRun() { harness.store->abandonPending(); }

    AppState& state() { return harness.delegate->state(); }
    MainWindowHost& window() { return harness.delegate->mainWindow(); }

    // The request as the reminder client makes it; `space` none leaves "spaceKey" out of the user info.
    NotificationRequest request(const std::optional<QString>& space = SystemReminderClient::localSpaceKey) const
    {
        // Built from the fixture's own copy, so the request keeps the first reminder time even
        // after an answer has moved the one in the state.
        const veltrum::PlannedReminder reminder{task.id, task.title, *task.remindAt};
        NotificationRequest made = SystemReminderClient::request(reminder, space.value_or(QStringLiteral("local")));
        // The client's call takes a space key, so the request is made with one and the key removed
        // afterwards; the rest stays as the client makes it.
        if (!space)
            made.userInfo.remove(QStringLiteral("spaceKey"));
        return made;
    }

    // Looks the task up by id, since the starter file may bring tasks of its own. Gives nothing
    // when the task was not kept, so comparing before with after also works for a deleted task.
    std::optional<TodoTask> current()
    {
        for (const TodoTask& t : state().file().tasks) {
            if (t.id == task.id)
                return t;
        }
        return std::nullopt;
    }

    DelegateHarness harness;
    // Later changes in the state do not reach this copy; read them through current().
    TodoTask task;
};

TEST(AppDelegateReminderArrival, OnlyTheOpenSpacesRemindersShowAndOnlyAfterARefresh)
{
    struct Row {
        const char* name;
        std::optional<QString> space;
        quint32 options;
        bool refreshed;
    };
    const Row rows[] = {
        {"the open space", QStringLiteral("local"), shownWithSound, true},
        {"no space key counts as the signed-out space", std::nullopt, shownWithSound, true},
        {"another data space", QStringLiteral("3f1c0a9e"), NotificationCenterDelegate::presentNone, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReminderAnswerRun run;
        // Counted after the launch, so that only a synchronization caused by the arrival can pass
        // for the refresh.
        const qsizetype synchronizations = run.harness.reminders->synchronizations().size();
        const NotificationRequest request = run.request(row.space);
        // comeDue() is given only the identifier, so the request must be pending before it is
        // called.
        run.harness.notifications->pending.append(request);

        Started<std::optional<quint32>> due(run.harness.notifications->comeDue(request.identifier));
        ASSERT_TRUE(pumpUntil([&] { return due.done(); }));
        // The value is an optional, so the other data space's row demands an actual answer of
        // presentNone; no answer at all would not compare equal.
        EXPECT_EQ(due.value(), row.options);
        EXPECT_EQ(run.harness.reminders->synchronizations().size() > synchronizations, row.refreshed);
        EXPECT_EQ(run.harness.notifications->delivered.size(), row.refreshed ? 1 : 0);
    }
}

TEST(AppDelegateReminderArrival, AnArrivalDuringAnUnsavedEditWaitsForThatSave)
{
    ReminderAnswerRun run;
    // Off only after the launch: from here a save stays pending until completeSave(), which holds
    // the edit below in its unsaved state.
    run.harness.store->setAutomaticSaves(false);
    run.state().edit(run.task.id, [](TodoTask& t) { t.notes = QStringLiteral("Bring the invoice"); });
    const NotificationRequest request = run.request();
    run.harness.notifications->pending.append(request);

    Started<std::optional<quint32>> due(run.harness.notifications->comeDue(request.identifier));
    ASSERT_TRUE(pumpUntil([&] { return run.harness.store->pendingSaves() == 1; }));
    // Gives an answer sent too early the chance to arrive; without this the next check could pass
    // just because nothing had run yet.
    pump();
    EXPECT_FALSE(due.done()) << "answered before the pending save was written";
    run.harness.store->completeSave();
    ASSERT_TRUE(pumpUntil([&] { return due.done(); }));
    EXPECT_EQ(due.value(), shownWithSound);
}

TEST(AppDelegateReminderAnswers, EachAnswerActsOnTheTaskAndTheWindowComesOnlyWhenNeeded)
{
    // unchanged and opened both require the task to equal its earlier self; opened also requires
    // it to be selected.
    enum class Outcome { unchanged, done, later, opened };
    struct Row {
        const char* name;
        QString action;
        std::optional<QString> space;
        bool taskDone;
        bool taskKept;
        bool saveFails;
        Outcome outcome;
        bool windowForward;
    };
    const QString done = SystemReminderClient::doneActionIdentifier;
    const QString later = SystemReminderClient::laterActionIdentifier;
    const QString open = NotificationCenter::defaultActionIdentifier;
    const QString local = SystemReminderClient::localSpaceKey;
    // Done on a finished task must keep the old doneAt: writing the answer's time over it would
    // break the equality. In the deleted task's row both lookups give nothing, so the row rests on
    // the window coming forward.
    const Row rows[] = {
        {"Done", done, local, false, true, false, Outcome::done, false},
        {"Later", later, local, false, true, false, Outcome::later, false},
        {"Later without a space key", later, std::nullopt, false, true, false, Outcome::later, false},
        {"a click on the notification", open, local, false, true, false, Outcome::opened, true},
        {"Done on a task already done", done, local, true, true, false, Outcome::unchanged, false},
        {"Done for another data space", done, QStringLiteral("3f1c0a9e"), false, true, false, Outcome::unchanged,
         false},
        // The user must see that the answer was not saved.
        {"Later while saving fails", later, local, false, true, true, Outcome::later, true},
        {"a click on a deleted task's notification", open, local, false, false, false, Outcome::unchanged, true},
        {"a dismissal", NotificationCenter::dismissActionIdentifier, local, false, true, false, Outcome::unchanged,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReminderAnswerRun run({}, row.taskDone, row.taskKept);
        run.harness.store->setAutomaticSaves(!row.saveFails);
        // Closed first, so a window visible at the end was brought forward by the answer.
        run.window().close();
        ASSERT_FALSE(run.window().isVisible());
        const std::optional<TodoTask> before = run.current();
        // A fraction of a second tells the two date rules apart: Done keeps it in doneAt, Later
        // drops it from the new reminder.
        run.harness.clock->advance(0.75);
        const Instant answeredAt = run.harness.clock->now();

        Started<void> answered(run.harness.notifications->respond(run.request(row.space), row.action));
        if (row.saveFails) {
            ASSERT_TRUE(pumpUntil([&] { return run.harness.store->pendingSaves() == 1; }));
            pump();
            EXPECT_FALSE(answered.done()) << "completion reported before the answer was handled";
        }
        // The state tries once more when it refreshes the reminders after the failure.
        ASSERT_TRUE(pumpUntil([&] {
            // Done inside the wait because the retry's save becomes pending only after the first
            // has failed. Failing one save beforehand would leave the retry hanging.
            if (row.saveFails && run.harness.store->pendingSaves() > 0)
                run.harness.store->failSave(std::make_exception_ptr(std::runtime_error("disk full")));
            return answered.done();
        }));
        // Lets work queued behind the answer run, so a window that comes forward late is caught in
        // the rows that expect none.
        pump();

        const std::optional<TodoTask> after = run.current();
        switch (row.outcome) {
        case Outcome::unchanged:
            EXPECT_EQ(after, before);
            break;
        case Outcome::done:
            ASSERT_TRUE(after.has_value());
            EXPECT_TRUE(after->done);
            EXPECT_EQ(after->doneAt, answeredAt);
            break;
        case Outcome::later:
            ASSERT_TRUE(after.has_value());
            EXPECT_FALSE(after->done);
            // An hour after the answer in whole seconds: answered at 1,750,000,000.75, the task is
            // due again at 1,750,003,600. The old reminder time plays no part.
            EXPECT_EQ(after->remindAt,
                      Instant::fromSecondsSince1970(double(answeredAt.wholeSecondsSince1970()) + 3600));
            break;
        case Outcome::opened:
            EXPECT_EQ(after, before);
            EXPECT_EQ(run.state().selectedID(), std::optional<veltrum::Uuid>(run.task.id));
            break;
        }
        // Applies to Done and Later where saving works: the last file written must match the data
        // in memory. With failing saves the new reminder is in memory only, which the outcome
        // check above has already covered.
        if (!row.saveFails && row.outcome != Outcome::unchanged && row.outcome != Outcome::opened) {
            ASSERT_FALSE(run.harness.store->saves().isEmpty());
            EXPECT_EQ(run.harness.store->saves().last().file.tasks, run.state().file().tasks);
        }
        EXPECT_EQ(run.state().pendingSaveState().isFailed(), row.saveFails);
        EXPECT_EQ(run.window().isVisible(), row.windowForward);
    }
}

TEST(AppDelegateReminderAnswers, ADevelopmentBuildBringsItsOwnMainWindowForward)
{
    DelegateHarness::Options options;
    options.bundle.insert(QStringLiteral("PelmoraBuildChannel"), veltrum::JSON(QStringLiteral("dev")));
    ReminderAnswerRun run(options);
    // The titles must differ for the second window below to prove anything: a search for the plain
    // name would find that one.
    ASSERT_EQ(run.window().windowTitle(), QStringLiteral("Pelmora Dev"));
    run.window().close();
    // Another window with the plain name has the keyboard; it is not the one to bring.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Pelmora"));
    other.show();
    other.activateWindow();
    // Activation takes effect through the event loop, so the test waits until the other window
    // really is active; otherwise the last check might not show a change.
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &other; }));

    Started<void> answered(
        run.harness.notifications->respond(run.request(), NotificationCenter::defaultActionIdentifier));
    ASSERT_TRUE(pumpUntil([&] { return answered.done(); }));
    EXPECT_TRUE(run.window().isVisible());
    EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &run.window(); }));
}

TEST(AppDelegateReminderAnswers, TheCentreForgetsADelegateThatHasGone)
{
    ReminderAnswerRun run;
    const NotificationRequest request = run.request();
    run.harness.store->abandonPending();
    // From here state(), window() and current() must not be called, as they go through the
    // delegate. request() uses only the fixture's task.
    run.harness.delegate.reset();
    pump();
    // Shown as the centre shows it without a delegate, and nothing reaches the delegate that has gone.
    run.harness.notifications->pending.append(request);
    Started<std::optional<quint32>> due(run.harness.notifications->comeDue(request.identifier));
    ASSERT_TRUE(pumpUntil([&] { return due.done(); }));
    EXPECT_EQ(due.value(), shownWithSound);
    // Only completion is checked: the centre must finish the answer by itself instead of waiting
    // for a delegate.
    Started<void> answered(run.harness.notifications->respond(request, SystemReminderClient::doneActionIdentifier));
    EXPECT_TRUE(pumpUntil([&] { return answered.done(); }));
}

// Records what the program's settings hook starts.
class WiringLauncher final : public ProgramLauncher {
public:
    // Takes the place of the process-wide launcher for as long as this object lives. The
    // destructor sets null and does not bring back an earlier launcher, so two of these must not
    // overlap.
    WiringLauncher() { ProgramLauncher::setStandard(this); }
    ~WiringLauncher() override { ProgramLauncher::setStandard(nullptr); }
    bool start(const QString& program, const QStringList& arguments) override
    {
        // One string for each start, program first: "systemsettings" with the argument
        // "kcm_notifications" is recorded as "systemsettings kcm_notifications".
        calls << (QStringList{program} + arguments).join(u' ');
        return true;
    }
    QStringList calls;
};

TEST(ProgramNeighboursReminderNotices, TheProgramsHooksShowTheNoticeAndOpenTheDesktopsSettings)
{
    const ShellNeighbours program = programNeighbours();
    ASSERT_TRUE(program.presentReminderNotice && program.openNotificationSettings && program.setNotificationDelegate);

    ScriptedDialogs dialogs;
    // Scripted before the notice opens, so the dialog finds its answer waiting; answer 1 is the
    // one for which the hook reports true.
    dialogs.answerAlert(1);
    Started<bool> shown(
        program.presentReminderNotice(QStringLiteral("Reminders could not be scheduled."), QStringLiteral("Retry")));
    ASSERT_TRUE(pumpUntil([&] { return shown.done(); }));
    EXPECT_TRUE(shown.value());
    ASSERT_EQ(dialogs.calls().size(), 1);
    EXPECT_EQ(dialogs.calls().first().alert.message, QStringLiteral("Reminder needs attention"));

    WiringLauncher launcher;
    // The environment belongs to the whole test process, so the old value is put back below. The
    // optional keeps a variable that was unset apart from one set to empty text.
    const std::optional<QByteArray> desktop =
        qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP") ? std::optional(qgetenv("XDG_CURRENT_DESKTOP")) : std::nullopt;
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    program.openNotificationSettings();
    // Pumped before the variable is restored, so that work the hook has queued still sees KDE.
    pump();
    if (desktop)
        qputenv("XDG_CURRENT_DESKTOP", *desktop);
    else
        qunsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_EQ(launcher.calls, QStringList{QStringLiteral("systemsettings kcm_notifications")});
}

} // namespace
