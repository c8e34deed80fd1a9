/*
 * Surrounds an AppState with a clock, stores, fakes and hooks that a test controls, and turns its
 * asynchronous work into calls that return when the work is done. A test writes a file, loads it,
 * opens a form, types into it and settles before it looks at the result. All waiting is done by
 * running the event loop, on which the coroutines and futures go on. The harness also takes over
 * the process-wide standard preferences for its lifetime, so two harnesses must not overlap.
 */
#include "QuickAddHarness.h"

#include "state/TaskStore.h"
#include "storage/Store.h"
#include "storage/StoreError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPromise>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace pelmora::test {

namespace {

void pumpQuickAdd()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The flag is shared, not a reference to a local: a load that ends after the caller has given up
// waiting still writes to valid memory.
QCoro::Task<void> runQuickAddLoad(QPointer<AppState> state, std::shared_ptr<bool> done)
{
    if (state)
        co_await state->load();
    *done = true;
}

QCoro::Task<bool> answerNotice(bool answer)
{
    co_return answer;
}

} // namespace

QFuture<void> FailingSaveStore::save(veltrum::TodoFile file, qint64 revision)
{
    // While failing is on, the file never reaches the real store, so the data on disk stays as it
    // was.
    if (!m_failing)
        return m_real->save(std::move(file), revision);
    ++m_failedSaves;
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    // The future is already finished with the error when it is returned. It has to be taken from
    // the promise before the promise goes out of scope.
    promise.start();
    promise.setException(std::make_exception_ptr(veltrum::StoreError::changedOnDisk()));
    promise.finish();
    return future;
}

QuickAddHarness::QuickAddHarness(Options options)
    : clock(std::make_shared<veltrum::ManualClock>(veltrum::Instant::fromDateTime(
          QDateTime(QDate(2025, 3, 5), QTime(10, 0), QTimeZone::utc())))),
      timers(std::make_shared<veltrum::ManualTimerSource>(clock.get())),
      preferences(std::make_unique<Preferences>(folder.file(QStringLiteral("config/preferences.json")),
                                                PreferencesOptions{&log.log(), clock}))
{
    // Translations read the language from the standard preferences: point them at this test's file.
    Preferences::setStandard(preferences.get());
    store = std::make_shared<FailingSaveStore>(
        TaskStore::over(veltrum::Store::forRoot(folder.file(QStringLiteral("data")), clock, &log.log())));
    if (options.withReminders)
        reminders = std::make_shared<FakeReminderScheduler>();
    if (options.withSync)
        sync = std::make_shared<FakeSpaceSync>();
    AppStateSetup setup;
    setup.store = store;
    setup.reminders = reminders;
    setup.sync = sync;
    setup.preferences = preferences.get();
    setup.clock = clock;
    setup.timers = timers;
    setup.calendar = veltrum::Calendar::utc();
    setup.log = &log.log();
    state = std::make_unique<AppState>(std::move(setup));

    AppStateHooks& hooks = state->hooks();
    hooks.presentReminderNotice = [this](QString message, QString) -> QCoro::Task<bool> {
        ++notices;
        lastNotice = message;
        return answerNotice(noticeAnswer);
    };
    hooks.openNotificationSettings = [this] { ++settingsOpened; };
    hooks.showMainWindow = [this] { ++mainWindowShown; };
    // Reports every shortcut as applied, so that tests can bind one without a real key grab.
    hooks.applyQuickShortcut = [](const std::optional<ShortcutBinding>&) { return true; };
}

QuickAddHarness::~QuickAddHarness()
{
    // Work held back by the fakes is let go and pumped through while the state still exists. The
    // state goes next, as it was given a raw pointer to the preferences, and the standard
    // preferences are cleared last.
    if (reminders)
        reminders->releaseAllPermissions();
    if (sync)
        sync->abandonHeld();
    pumpQuickAdd();
    state.reset();
    pumpQuickAdd();
    Preferences::setStandard(nullptr);
}

veltrum::TodoFile QuickAddHarness::writeFile(const veltrum::TodoFile& file)
{
    folder.write(QStringLiteral("data/tasks.json"), file.encode());
    return file;
}

AppState& QuickAddHarness::load()
{
    auto done = std::make_shared<bool>(false);
    runQuickAddLoad(QPointer<AppState>(state.get()), done);
    if (!pumpUntil([&] { return *done; }))
        ADD_FAILURE() << "the data did not load";
    pumpQuickAdd();
    return *state;
}

std::unique_ptr<QuickAdd> QuickAddHarness::open(bool waitForStart)
{
    auto form = std::make_unique<QuickAdd>(*state, [this] { ++closes; });
    form->show();
    if (waitForStart && !pumpUntil([&] { return form->isStarted(); }))
        ADD_FAILURE() << "the form did not start";
    pumpQuickAdd();
    return form;
}

void QuickAddHarness::type(QuickAdd& form, const QString& text)
{
    QTest::keyClicks(form.field(), text);
}

bool QuickAddHarness::settle(QuickAdd& form)
{
    // The form and the store are asked separately, because either may still be busy when the other
    // is done. A failed save counts as settled; only a wait that runs out gives false.
    const bool settled = pumpUntil([&] {
        return !form.draft().saving && state->pendingSaveState().kind() != PendingSaveState::Kind::saving;
    });
    pumpQuickAdd();
    return settled;
}

int QuickAddHarness::tasksTitled(const QString& title) const
{
    int count = 0;
    for (const veltrum::TodoTask& task : state->file().tasks)
        count += task.title == title ? 1 : 0;
    return count;
}

} // namespace pelmora::test
