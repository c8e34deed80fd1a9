#pragma once

#include "EventPump.h"
#include "FakeAccountAccess.h"
#include "FakeAccountStartup.h"
#include "FakeHarnessRuns.h"
#include "FakeIntegrations.h"
#include "FakeReminderScheduler.h"
#include "FakeSpaceSync.h"
#include "FakeTaskStore.h"
#include "FakeUpdater.h"
#include "ScriptedNotificationCenter.h"
#include "Started.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "platform/Preferences.h"
#include "shell/AppDelegate.h"
#include "support/Async.h"
#include "support/Clock.h"
#include "support/Json.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora::test {

// Lets queued work run: future watchers, resumed coroutines, queued signals.
void pump();

// A delegate over fakes in virtual time: every neighbour a fake that writes what happens to `events`, its
// own preferences file and logger, its standard output and error and its exit kept for the test.
struct DelegateHarness {
    struct Options {
        QStringList arguments;
        // Extra Info.json keys (the identifier is always there).
        veltrum::JSON::Object bundle;
        // False: no neighbour is registered, as in the program today.
        bool neighbours = true;
        // Updates configured (a feed and a key), so an enabled service makes an updater.
        bool updateFeed = true;
        // The program's own main window content instead of the placeholder.
        bool programContent = false;
        // The program's own settings window.
        bool programSettings = false;
    };

    DelegateHarness() : DelegateHarness(Options()) {}
    explicit DelegateHarness(Options options);
    ~DelegateHarness();

    AppDelegate& build();
    // willFinishLaunching, the window shown, didFinishLaunching, then the queued work.
    AppDelegate& launch();

    Options options;
    TempDir folder;
    IsolatedEnvironment environment;
    TestLog log;
    std::shared_ptr<veltrum::ManualClock> clock;
    std::shared_ptr<veltrum::ManualTimerSource> timers;
    std::unique_ptr<Preferences> preferences;
    std::shared_ptr<FakeTaskStore> store;
    std::optional<DataLocation> storeLocation;
    // When set, used instead of the fake store.
    std::function<std::shared_ptr<TaskStore>(const DataLocation&)> realStore;
    std::shared_ptr<FakeReminderScheduler> reminders = std::make_shared<FakeReminderScheduler>();
    // When set, used instead of the fake scheduler.
    std::function<std::shared_ptr<ReminderScheduler>()> makeReminders;
    // The notification centre the delegate answers: the test plays reminders coming due and the user's
    // answers on it.
    std::shared_ptr<ScriptedNotificationCenter> notifications = std::make_shared<ScriptedNotificationCenter>();
    // When set, the delegate answers this centre instead; it must outlive `delegate`.
    NotificationCenter* notificationCenter = nullptr;
    std::shared_ptr<FakeAccountAccess> account = std::make_shared<FakeAccountAccess>();
    std::shared_ptr<FakeSpaceSync> sync = std::make_shared<FakeSpaceSync>();
    std::shared_ptr<FakeAccountStartup> accountStartup = std::make_shared<FakeAccountStartup>();
    std::shared_ptr<FakeNotificationCenter> center = std::make_shared<FakeNotificationCenter>();
    // When set, what check mode queries instead of the fake above.
    std::shared_ptr<NotificationCenterQueries> centerQueries;
    std::shared_ptr<FakeGlobalHotKey> hotKey = std::make_shared<FakeGlobalHotKey>();
    // When set, used instead of the fake hot key.
    std::function<std::shared_ptr<GlobalHotKey>()> makeHotKey;
    std::shared_ptr<FakeSimpleLoadProbe> probe = std::make_shared<FakeSimpleLoadProbe>();
    std::shared_ptr<FakeSnapshotRenderer> snapshots = std::make_shared<FakeSnapshotRenderer>();
    // When set, the quick-add controller instead of a plain object.
    std::function<std::shared_ptr<QObject>()> makeQuickAdd;
    FakeUpdater* updater = nullptr;
    bool active = true;
    // Tells the delegate the application became active (the desktop's own signal is not followed).
    std::function<void()> becomeActive;
    QStringList events;
    QByteArray out;
    QByteArray err;
    std::optional<int> exitStatus;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace pelmora::test
