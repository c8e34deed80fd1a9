// Answers to reminders end to end: the delegate over a real state and store on a data folder of the test's
// own, the reminder scheduler and the desktop notification centre, against a fake notification server on a
// private bus. The server shows the reminder and sends back what the user chose.

#include "FakeNotificationServer.h"
#include "PrivateSessionBus.h"
#include "ShellTestSupport.h"

#include "platform/DesktopNotificationCenter.h"
#include "quickadd/Reminders.h"
#include "quickadd/SystemReminderClient.h"
#include "shell/MainWindowHost.h"
#include "state/AppState.h"
#include "storage/Store.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Instant;
using veltrum::TodoTask;

namespace {

const QString e2eTitle = QStringLiteral("Water the plants");

// The program's delegate on a real store, with a task whose reminder comes due five seconds after start.
struct AnswerRun {
    AnswerRun()
    {
        if (!bus.isRunning()) {
            ADD_FAILURE() << bus.error().toStdString();
            return;
        }
        server = std::make_unique<FakeNotificationServer>(bus.connect());
        harness = std::make_unique<DelegateHarness>();
        DelegateHarness& h = *harness;
        h.clock->set(Instant::fromSecondsSince1970(1'750'000'000.25));

        DesktopNotificationCenter::Options options;
        options.storePath = h.folder.file(QStringLiteral("state/notifications.json"));
        options.clock = h.clock;
        options.timers = h.timers;
        options.log = &h.log.log();
        options.isApplicationActive = [this] { return harness->active; };
        center = std::make_unique<DesktopNotificationCenter>(bus.connect(), options);
        client = std::make_shared<SystemReminderClient>(*center);
        client->registerActions();
        h.notificationCenter = center.get();
        h.makeReminders = [this]() -> std::shared_ptr<ReminderScheduler> {
            return std::make_shared<Reminders>(client, &harness->log.log(), harness->clock);
        };
        h.realStore = [this](const DataLocation& location) {
            return TaskStore::over(veltrum::Store::forRoot(location.path, harness->clock, &harness->log.log()));
        };
        h.launch();
        center->startDelivery();
        AppState& s = state();
        if (!pumpUntil([&] { return !s.isLoading(); }) || s.loadError()) {
            ADD_FAILURE() << "the data did not load";
            return;
        }

        const std::optional<veltrum::Uuid> added = s.addTask(e2eTitle, h.clock->now());
        if (!added) {
            ADD_FAILURE() << "no task added";
            return;
        }
        taskID = *added;
        Started<bool> set(s.setReminder(taskID, h.clock->now().addingSeconds(5)));
        if (!pumpUntil([&] { return set.done(); }) || !set.value() ||
            !pumpUntil([&] { return pendingIdentifiers() == QStringList{identifier()}; })) {
            ADD_FAILURE() << "the reminder was not scheduled";
            return;
        }
        ready = server->isRegistered();
    }

    ~AnswerRun()
    {
        // The centre goes before the harness: the delegate must leave it first.
        if (harness) {
            harness->delegate.reset();
            pump();
        }
    }

    AppState& state() { return harness->delegate->state(); }
    MainWindowHost& window() { return harness->delegate->mainWindow(); }
    QString identifier() const { return QStringLiteral("task.") + taskID.upper(); }
    QString dataFolder() const { return harness->storeLocation->path; }

    QStringList pendingIdentifiers()
    {
        Started<QList<NotificationRequest>> read(center->pendingNotificationRequests());
        if (!pumpUntil([&] { return read.done(); }))
            return {};
        QStringList out;
        for (const NotificationRequest& request : read.value())
            out << request.identifier;
        return out;
    }

    // Lets five seconds pass; the id the server gave the one notification shown.
    std::optional<quint32> deliver()
    {
        harness->timers->advance(5000);
        if (!pumpUntil([&] { return !server->notified.isEmpty(); }))
            return std::nullopt;
        // The fake server numbers its notifications from 1.
        return quint32(1);
    }

    std::optional<TodoTask> inMemory()
    {
        for (const TodoTask& task : state().file().tasks) {
            if (task.id == taskID)
                return task;
        }
        return std::nullopt;
    }

    // What the database holds, read by a store of its own.
    std::optional<TodoTask> saved(const QString& folder = QString())
    {
        const veltrum::TodoFile file =
            veltrum::Store::forRoot(folder.isEmpty() ? dataFolder() : folder, harness->clock)->load().result();
        for (const TodoTask& task : file.tasks) {
            if (task.id == taskID)
                return task;
        }
        return std::nullopt;
    }

    // Lets answers that should change nothing arrive.
    static void settle()
    {
        pumpUntil([] { return false; }, 300);
    }

    PrivateSessionBus bus;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<DelegateHarness> harness;
    std::unique_ptr<DesktopNotificationCenter> center;
    std::shared_ptr<SystemReminderClient> client;
    veltrum::Uuid taskID;
    bool ready = false;
};

Instant wholeSecondsPlusAnHour(Instant at)
{
    return Instant::fromSecondsSince1970(double(at.wholeSecondsSince1970()) + 3600);
}

TEST(ReminderAnswersEndToEnd, DoneAndLaterChangeTheSavedTaskWithoutRaisingTheWindow)
{
    for (const QString& action :
         {SystemReminderClient::doneActionIdentifier, SystemReminderClient::laterActionIdentifier}) {
        SCOPED_TRACE(action.toStdString());
        AnswerRun run;
        ASSERT_TRUE(run.ready);
        const std::optional<quint32> shown = run.deliver();
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(run.server->notified.size(), 1);
        EXPECT_EQ(run.server->notified.first().body, e2eTitle);
        EXPECT_TRUE(run.server->notified.first().actions.contains(action));
        run.window().close();
        run.harness->clock->advance(0.6);
        const Instant answeredAt = run.harness->clock->now();

        run.server->invokeAction(*shown, action);
        const bool done = action == SystemReminderClient::doneActionIdentifier;
        ASSERT_TRUE(pumpUntil([&] {
            const std::optional<TodoTask> s = run.saved();
            return s && (done ? s->done : s->remindAt == wholeSecondsPlusAnHour(answeredAt));
        }));
        EXPECT_TRUE(pumpUntil([&] { return run.state().pendingSaveState().isIdle(); }));
        EXPECT_EQ(run.saved()->remindAt, run.inMemory()->remindAt);
        if (done) {
            // Kept in whole seconds.
            EXPECT_EQ(run.saved()->doneAt, Instant::fromSecondsSince1970(double(answeredAt.wholeSecondsSince1970())));
            EXPECT_TRUE(pumpUntil([&] { return run.pendingIdentifiers().isEmpty(); }));
        } else {
            EXPECT_FALSE(run.saved()->done);
            // Scheduled again for the new time.
            EXPECT_TRUE(pumpUntil([&] { return run.pendingIdentifiers() == QStringList{run.identifier()}; }));
        }
        EXPECT_FALSE(run.window().isVisible());
    }
}

TEST(ReminderAnswersEndToEnd, RefusedAnswersChangeNothingAndOnlyAClickBringsTheWindow)
{
    struct Row {
        const char* name;
        // What happens to the task in the window (not saved yet) before the answer arrives.
        std::function<void(AnswerRun&)> before;
        // The user's answer; none: the notification is closed.
        std::optional<QString> action;
        bool windowForward;
    };
    const Row rows[] = {
        {"Done on a task already done",
         [](AnswerRun& run) { run.state().toggle(run.taskID, run.harness->clock->now()); },
         SystemReminderClient::doneActionIdentifier, false},
        {"a click on a deleted task's notification", [](AnswerRun& run) { run.state().deleteTask(run.taskID); },
         NotificationCenter::defaultActionIdentifier, true},
        {"a dismissal", [](AnswerRun&) {}, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AnswerRun run;
        ASSERT_TRUE(run.ready);
        const std::optional<quint32> shown = run.deliver();
        ASSERT_TRUE(shown.has_value());
        row.before(run);
        run.window().close();
        const veltrum::TodoFile before = run.state().file();
        const std::optional<TodoTask> savedBefore = run.saved();

        if (row.action)
            run.server->invokeAction(*shown, *row.action);
        else
            run.server->close(*shown, DesktopNotificationCenter::closedByUser);
        if (row.windowForward)
            EXPECT_TRUE(pumpUntil([&] { return run.window().isVisible(); }));
        else
            AnswerRun::settle();
        EXPECT_EQ(run.window().isVisible(), row.windowForward);
        EXPECT_EQ(run.state().file(), before);
        EXPECT_EQ(run.saved(), savedBefore);
    }
}

TEST(ReminderAnswersEndToEnd, LaterWhileSavingFailsBringsTheWindow)
{
    AnswerRun run;
    ASSERT_TRUE(run.ready);
    const std::optional<quint32> shown = run.deliver();
    ASSERT_TRUE(shown.has_value());
    const std::optional<TodoTask> savedBefore = run.saved();
    run.window().close();
    // The data folder becomes a file: every save fails. (A read-only folder would not stop a root user.)
    const QString folder = run.dataFolder();
    const QString aside = folder + QStringLiteral(".aside");
    ASSERT_TRUE(QDir().rename(folder, aside));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    run.server->invokeAction(*shown, SystemReminderClient::laterActionIdentifier);
    ASSERT_TRUE(pumpUntil([&] { return run.window().isVisible(); }));
    EXPECT_TRUE(run.state().pendingSaveState().isFailed());
    // The answer stands in the window, waiting to be saved; the data on disk is as it was.
    ASSERT_TRUE(run.inMemory().has_value());
    EXPECT_NE(run.inMemory()->remindAt, savedBefore->remindAt);
    EXPECT_EQ(run.saved(aside), savedBefore);
}

TEST(ReminderAnswersEndToEnd, OnlyTheOpenSpacesRemindersAreShownWhileActive)
{
    AnswerRun run;
    ASSERT_TRUE(run.ready);
    const Instant now = run.harness->clock->now();
    // Another space's request, due before ours, was left in the centre.
    veltrum::TodoTask other;
    other.id = veltrum::Uuid::generate();
    const veltrum::PlannedReminder foreign{other.id, QStringLiteral("Another space's task"), now.addingSeconds(2)};
    Started<void> added(run.center->add(SystemReminderClient::request(foreign, QStringLiteral("3f1c0a9e"))));
    ASSERT_TRUE(pumpUntil([&] { return added.done(); }));
    // Ours, without a space key, counts as the signed-out space's.
    NotificationRequest ours = SystemReminderClient::request(
        veltrum::PlannedReminder{run.taskID, e2eTitle, *run.inMemory()->remindAt}, QStringLiteral("local"));
    ours.userInfo.remove(QStringLiteral("spaceKey"));
    Started<void> replaced(run.center->add(ours));
    ASSERT_TRUE(pumpUntil([&] { return replaced.done(); }));

    const std::optional<quint32> shown = run.deliver();
    ASSERT_TRUE(shown.has_value());
    AnswerRun::settle();
    ASSERT_EQ(run.server->notified.size(), 1);
    EXPECT_EQ(run.server->notified.first().body, e2eTitle);

    run.server->invokeAction(*shown, SystemReminderClient::doneActionIdentifier);
    EXPECT_TRUE(pumpUntil([&] {
        const std::optional<TodoTask> s = run.saved();
        return s && s->done;
    }));
}

} // namespace
