/*
 * Assembles an app state for a test from its own folder, a manual clock and either fakes or real
 * parts, and takes it down again. The constructor makes the parts, build() hands them to a new
 * state, and load() builds one if there is none and pumps events until it has loaded. Parts are
 * read at build time, so a replacement set later takes effect only at the next build().
 */
#include "TestAppState.h"

#include "EventPump.h"
#include "storage/Store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace pelmora::test {

namespace {

// Lets queued work run, deferred deletes included.
void drainTestAppStateEvents()
{
    // Work run in one pass can queue more, hence several. Deferred deletes are sent by hand
    // because processEvents() can leave them waiting when no event loop is running.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

veltrum::Instant TestAppState::defaultNow()
{
    return veltrum::Instant::fromDateTime(QDateTime(QDate(2025, 3, 5), QTime(10, 0), QTimeZone::utc()));
}

TestAppState::TestAppState(Options givenOptions)
    : options(givenOptions), clock(std::make_shared<veltrum::ManualClock>(options.now)),
      timers(std::make_shared<veltrum::ManualTimerSource>(clock.get())),
      preferences(std::make_unique<Preferences>(folder.file(QStringLiteral("config/preferences.json")),
                                                PreferencesOptions{&log.log(), clock}))
{
    if (options.standardPreferences)
        Preferences::setStandard(preferences.get());
    if (options.fakeStore)
        store = std::make_shared<FakeTaskStore>(dataFolder());
    if (options.withReminders)
        reminders = std::make_shared<FakeReminderScheduler>();
    if (options.withAccount)
        account = std::make_shared<FakeAccountAccess>();
    if (options.withSync)
        sync = std::make_shared<FakeSpaceSync>();
}

TestAppState::~TestAppState()
{
    // The state goes first: it was built on bare pointers to the preferences and the log, and on
    // the fakes released below.
    state.reset();
    // A coroutine still waiting on a fake holds it: let each run to its end, so nothing outlives the test.
    if (store)
        store->abandonPending();
    if (sync)
        sync->abandonHeld();
    if (reminders)
        reminders->releaseAllPermissions();
    drainTestAppStateEvents();
    if (options.standardPreferences)
        Preferences::setStandard(nullptr);
}

QString TestAppState::dataFolder() const
{
    return folder.file(QStringLiteral("data"));
}

std::shared_ptr<TaskStore> TestAppState::makeRealStore()
{
    return TaskStore::over(veltrum::Store::forRoot(dataFolder(), clock, &log.log()));
}

void TestAppState::seed(const veltrum::TodoFile& file)
{
    std::unique_ptr<veltrum::Store> seeding = veltrum::Store::forRoot(dataFolder(), clock, &log.log());
    // The load is finished before the save starts, and this store is gone on return, before
    // load(file) goes on to load the state.
    seeding->load().waitForFinished();
    seeding->save(file, 1).waitForFinished();
}

void TestAppState::placeImport(const veltrum::TodoFile& file) const
{
    folder.write(QStringLiteral("data/tasks.json"), file.encode());
}

AppState& TestAppState::build()
{
    state.reset();
    AppStateSetup setup;
    // A real store set by the test wins over the fake; with neither, one is made over the data
    // folder, where seed() writes.
    if (realStore)
        setup.store = realStore;
    else if (store)
        setup.store = store;
    else
        setup.store = makeRealStore();
    if (realReminders)
        setup.reminders = realReminders;
    else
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

AppState& TestAppState::load()
{
    if (!state)
        build();
    AppState* loading = state.get();
    // Nobody awaits the load; the state keeps it. A large file on a loaded machine takes a while: the
    // suite's own time-out is the real limit.
    loading->load();
    // A time-out is recorded as a failure but does not end the test; the state is still returned.
    if (!pumpUntil([loading] { return !loading->isLoading(); }, 90000))
        ADD_FAILURE() << "the state did not finish loading";
    drainTestAppStateEvents();
    return *state;
}

AppState& TestAppState::load(const veltrum::TodoFile& file)
{
    // Follows the precedence in build(): the fake answers only when no real store is set. Its
    // answer is set before the load and cleared after it, so it serves this load alone.
    if (store && !realStore) {
        store->setLoadAnswer(file);
        AppState& loaded = load();
        store->setLoadAnswer(std::nullopt);
        return loaded;
    }
    seed(file);
    return load();
}

} // namespace pelmora::test
