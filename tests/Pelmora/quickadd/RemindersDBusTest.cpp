// Reminders end to end: a real state and store, the scheduler, the reminder client and the desktop
// notification centre, against a fake notification server on a bus of the test's own.

#include "EventPump.h"
#include "FakeNotificationServer.h"
#include "PrivateSessionBus.h"
#include "Started.h"
#include "TestAppState.h"
#include "platform/DesktopNotificationCenter.h"
#include "quickadd/Reminders.h"
#include "quickadd/SystemReminderClient.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Instant;
using veltrum::TodoTask;

namespace {

// The pending list arrives through an asynchronous call, so the event loop is pumped until it is
// there. If pumping ends without an answer, the failure is recorded and an empty list returned,
// because value() may be read only once the call is done.
QList<NotificationRequest> centerPending(DesktopNotificationCenter& center)
{
    Started<QList<NotificationRequest>> read(center.pendingNotificationRequests());
    EXPECT_TRUE(pumpUntil([&] { return read.done(); }));
    return read.done() ? read.value() : QList<NotificationRequest>();
}

} // namespace

TEST(RemindersEndToEnd, ASavedReminderIsPendingRenamedAndRemovedWithItsTask)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    FakeNotificationServer server(bus.connect());
    ASSERT_TRUE(server.isRegistered());

    TestAppState t;
    DesktopNotificationCenter::Options options;
    // The centre keeps its file inside the test's own folder and shares the state's clock and
    // timers, so both sides agree on what the present time is.
    options.storePath = t.folder.file(QStringLiteral("state/center.json"));
    options.clock = t.clock;
    options.timers = t.timers;
    options.log = &t.log.log();
    options.isApplicationActive = [] { return false; };
    DesktopNotificationCenter center(bus.connect(), options);
    auto client = std::make_shared<SystemReminderClient>(center);
    client->registerActions();
    auto scheduler = std::make_shared<Reminders>(client, &t.log.log(), t.clock);
    // Put in place before load() hands out the state, because the edits below are expected to
    // reach this scheduler and, through it, the centre.
    t.realReminders = scheduler;

    veltrum::TodoFile file = veltrum::TodoFile::starter();
    TodoTask task;
    task.id = veltrum::Uuid::generate();
    task.title = QStringLiteral("Water the plants");
    task.createdAt = t.clock->now();
    file.tasks << task;
    AppState& state = t.load(file);

    // Whole seconds are kept; the request fires at exactly that second.
    const Instant at = t.clock->now().addingSeconds(3600.75);
    Started<bool> set(state.setReminder(task.id, at));
    ASSERT_TRUE(pumpUntil([&] { return set.done(); }));
    ASSERT_TRUE(set.value());
    // The identifier depends on the task's id alone, not on its title, so the same one is expected
    // again after the rename.
    const QString identifier = QStringLiteral("task.") + task.id.upper();
    // A finished setReminder does not by itself prove that the centre holds the request, so the
    // list is polled until one appears.
    ASSERT_TRUE(pumpUntil([&] { return centerPending(center).size() == 1; }));
    QList<NotificationRequest> pending = centerPending(center);
    EXPECT_EQ(pending.first().identifier, identifier);
    EXPECT_EQ(pending.first().body, QStringLiteral("Water the plants"));
    // The fraction is cut, not rounded: from a clock at second 1000, adding 3600.75 gives 4600.75,
    // and the trigger must be 4600 rather than 4601.
    EXPECT_EQ(pending.first().trigger.secondsSince1970(), qint64(std::floor(at.secondsSince1970())));
    EXPECT_EQ(scheduler->authorization(), ReminderAuthorization::allowed);

    state.edit(task.id, [](TodoTask& edited) { edited.title = QStringLiteral("Water the ferns"); });
    Started<bool> renamed(state.flush());
    ASSERT_TRUE(pumpUntil([&] { return renamed.done(); }));
    // Size alone would already be met by the request with the old title, so the body has to be
    // part of the condition.
    ASSERT_TRUE(pumpUntil([&] {
        const QList<NotificationRequest> now = centerPending(center);
        return now.size() == 1 && now.first().body == QStringLiteral("Water the ferns");
    }));
    EXPECT_EQ(centerPending(center).first().identifier, identifier);

    // The task is completed, not deleted, and that alone must withdraw its request.
    state.toggle(task.id, t.clock->now());
    Started<bool> completed(state.flush());
    ASSERT_TRUE(pumpUntil([&] { return completed.done(); }));
    EXPECT_TRUE(pumpUntil([&] { return centerPending(center).isEmpty(); }));
    EXPECT_EQ(scheduler->error(), std::nullopt);
    // The test never moves its clock on to the reminder, so the server must not have been asked to
    // show anything.
    EXPECT_TRUE(server.notified.isEmpty());
}
