#pragma once

#include "FakeAccountAccess.h"
#include "FakeReminderScheduler.h"
#include "FakeSpaceSync.h"
#include "FakeTaskStore.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "model/TodoFile.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "support/Async.h"
#include "support/Calendar.h"
#include "support/Clock.h"

#include <memory>

namespace pelmora::test {

// An AppState for a test and everything it stands on: a temporary folder, a logger, a manual clock with
// timers on it (virtual time: a save comes due only when the test advances the timers), a preferences file
// of its own, and a store: a real one over the folder's "data", or a fake that answers when the test tells
// it. Nothing is built before build() or load(), so a test can change any part first; build() again makes a
// fresh state over the same parts.
struct TestAppState {
    struct Options {
        // The fake store (`store`) instead of a real store over the data folder.
        bool fakeStore = false;
        bool withReminders = false;
        bool withAccount = false;
        bool withSync = false;
        veltrum::Instant now = defaultNow();
        // Points Preferences::standard() at this preferences file while it lives: translations, the
        // window host and the shell read the standard instance. Off for a second state in the same test.
        bool standardPreferences = true;
    };

    // Wednesday 5 March 2025, 10:00 UTC.
    static veltrum::Instant defaultNow();

    TestAppState() : TestAppState(Options()) {}
    explicit TestAppState(Options options);
    ~TestAppState();
    TestAppState(const TestAppState&) = delete;
    TestAppState& operator=(const TestAppState&) = delete;

    QString dataFolder() const;
    // A real store over the data folder, on this clock and logger.
    std::shared_ptr<TaskStore> makeRealStore();
    // Writes `file` into the data folder through a store of its own, as an earlier run would have.
    void seed(const veltrum::TodoFile& file);
    // Puts `file` into the data folder as a task file for the next load to import.
    void placeImport(const veltrum::TodoFile& file) const;

    // Builds the state (again); the store and the fakes stay.
    AppState& build();
    // Builds when needed, starts loading and waits until loading has ended.
    AppState& load();
    // The fake store answers the load with `file`; a real store finds it seeded.
    AppState& load(const veltrum::TodoFile& file);

    Options options;
    TempDir folder;
    TestLog log;
    std::shared_ptr<veltrum::ManualClock> clock;
    std::shared_ptr<veltrum::ManualTimerSource> timers;
    // The calendar of the lists; build() reads it.
    veltrum::Calendar calendar = veltrum::Calendar::utc();
    std::unique_ptr<Preferences> preferences;
    // With options.fakeStore.
    std::shared_ptr<FakeTaskStore> store;
    // When set, build() uses this store instead of the fake or a new real one.
    std::shared_ptr<TaskStore> realStore;
    // With the matching options; build() reads them.
    std::shared_ptr<FakeReminderScheduler> reminders;
    // When set, build() hands the state this scheduler instead of the fake.
    std::shared_ptr<ReminderScheduler> realReminders;
    std::shared_ptr<FakeAccountAccess> account;
    std::shared_ptr<FakeSpaceSync> sync;
    std::unique_ptr<AppState> state;
};

} // namespace pelmora::test
