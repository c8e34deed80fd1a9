#include "StateTestSupport.h"

#include "storage/Store.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QTimeZone>
#include <QTimer>

namespace pelmora::test {

veltrum::Instant utc(int year, int month, int day, int hour, int minute)
{
    return veltrum::Instant::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()));
}

StateHarness::StateHarness(Options options)
    : clock(std::make_shared<veltrum::ManualClock>(options.now)),
      timers(std::make_shared<veltrum::ManualTimerSource>(clock.get())),
      preferences(std::make_unique<Preferences>(folder.file(QStringLiteral("config/preferences.json")),
                                                PreferencesOptions{&log.log(), clock})),
      store(std::make_shared<FakeTaskStore>(folder.file(QStringLiteral("data"))))
{
    // Translations read the language from the standard preferences: point them at this test's file.
    Preferences::setStandard(preferences.get());
    if (options.withSync)
        sync = std::make_shared<FakeSpaceSync>();
    if (options.withReminders)
        reminders = std::make_shared<FakeReminderScheduler>();
    if (options.withAccount)
        account = std::make_shared<FakeAccountAccess>();
}

StateHarness::~StateHarness()
{
    state.reset();
    // Lets every coroutine still waiting on a fake run to its end, so nothing outlives the test.
    store->abandonPending();
    if (sync)
        sync->abandonHeld();
    if (reminders)
        reminders->releaseAllPermissions();
    pump();
    Preferences::setStandard(nullptr);
}

AppState& StateHarness::build()
{
    state.reset();
    AppStateSetup setup;
    setup.store = realStore ? realStore : std::static_pointer_cast<TaskStore>(store);
    setup.saveDelay = std::chrono::milliseconds(500);
    setup.reminders = reminders;
    setup.preferences = preferences.get();
    setup.account = account;
    setup.sync = sync;
    setup.clock = clock;
    setup.timers = timers;
    setup.calendar = calendar;
    setup.log = &log.log();
    state = std::make_unique<AppState>(std::move(setup));
    return *state;
}

void StateHarness::useRealStore()
{
    realStore = TaskStore::over(veltrum::Store::forRoot(folder.file(QStringLiteral("data")), clock, &log.log()));
}

void StateHarness::loadWith(const veltrum::TodoFile& file)
{
    if (!state)
        build();
    store->setLoadAnswer(file);
    Started<void> loading(state->load());
    pump();
    store->setLoadAnswer(std::nullopt);
}

} // namespace pelmora::test
