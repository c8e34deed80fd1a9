#pragma once

#include "EventPump.h"
#include "FakeAccountAccess.h"
#include "FakeReminderScheduler.h"
#include "FakeSpaceSync.h"
#include "FakeTaskStore.h"
#include "QtPrinters.h"
#include "Started.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora::test {

// Lets queued work run: future watchers, resumed coroutines, the coalesced change signal.
inline void pump()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The instant of a wall-clock time in UTC.
veltrum::Instant utc(int year, int month, int day, int hour = 0, int minute = 0);

// An AppState over fakes, in virtual time, with its own preferences file and logger.
struct StateHarness {
    struct Options {
        bool withSync = false;
        bool withReminders = true;
        bool withAccount = true;
        veltrum::Instant now = utc(2025, 3, 5, 10, 0);
    };

    StateHarness() : StateHarness(Options()) {}
    explicit StateHarness(Options options);
    ~StateHarness();

    // A real store over folder/data, logging to `log`; build() then uses it.
    void useRealStore();
    // Builds the state (again); the fakes stay.
    AppState& build();
    // Loads `file` through the fake store.
    void loadWith(const veltrum::TodoFile& file);

    TempDir folder;
    TestLog log;
    std::shared_ptr<veltrum::ManualClock> clock;
    std::shared_ptr<veltrum::ManualTimerSource> timers;
    veltrum::Calendar calendar = veltrum::Calendar::utc();
    std::unique_ptr<Preferences> preferences;
    std::shared_ptr<FakeTaskStore> store;
    // When set, the state uses this store instead of the fake (a real store on `folder`).
    std::shared_ptr<TaskStore> realStore;
    std::shared_ptr<FakeSpaceSync> sync;
    std::shared_ptr<FakeReminderScheduler> reminders;
    std::shared_ptr<FakeAccountAccess> account;
    std::unique_ptr<AppState> state;
};

} // namespace pelmora::test
