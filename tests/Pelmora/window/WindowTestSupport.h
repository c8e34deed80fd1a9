#pragma once

#include "EventPump.h"
#include "FakeReminderScheduler.h"
#include "FakeTaskStore.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "model/TodoFile.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <functional>
#include <memory>

class QWidget;

namespace pelmora::test {

// Lets queued work run, deferred deletes included: resumed coroutines, the state's coalesced change signal.
void pumpAll();

veltrum::Instant utcInstant(int year, int month, int day, int hour = 0, int minute = 0);

// Small fixtures.
veltrum::Project makeProject(const QString& name, qint64 order, const QString& color = QStringLiteral("#7048C9"));
veltrum::TodoTask makeTask(const QString& title, std::optional<veltrum::Uuid> projectId = std::nullopt,
                           std::optional<QString> due = std::nullopt, bool done = false);

// An AppState for widget tests: a real store on a temporary data folder (or the fake store, for failures),
// its own preferences file, virtual time in UTC, and the reminder scheduler fake when asked for.
struct WindowHarness {
    struct Options {
        bool fakeStore = false;
        bool withReminders = false;
        veltrum::Instant now = utcInstant(2025, 3, 5, 10, 0);
    };

    WindowHarness() : WindowHarness(Options()) {}
    explicit WindowHarness(Options options);
    ~WindowHarness();

    // Writes `file` into the data folder through a store of its own, as an earlier run would have.
    void seed(const veltrum::TodoFile& file);
    AppState& build();
    // Builds (when needed) and loads, waiting until loading has ended.
    AppState& load();
    AppState& load(const veltrum::TodoFile& file);

    Options options;
    TempDir folder;
    TestLog log;
    std::shared_ptr<veltrum::ManualClock> clock;
    std::shared_ptr<veltrum::ManualTimerSource> timers;
    std::unique_ptr<Preferences> preferences;
    std::shared_ptr<FakeTaskStore> fakeStore;
    std::shared_ptr<FakeReminderScheduler> reminders;
    std::unique_ptr<AppState> state;
};

} // namespace pelmora::test
