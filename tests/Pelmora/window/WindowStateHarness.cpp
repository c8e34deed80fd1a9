#include "WindowStateHarness.h"

#include "WindowFixtures.h"
#include "state/TaskStore.h"
#include "storage/Store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace pelmora::test {

namespace {

QCoro::Task<void> runLoad(QPointer<AppState> state, std::shared_ptr<bool> done)
{
    if (state)
        co_await state->load();
    *done = true;
}

} // namespace

void pumpEvents()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

WindowStateHarness::WindowStateHarness()
    : clock(std::make_shared<veltrum::ManualClock>(at(2025, 3, 5, 10))),
      timers(std::make_shared<veltrum::ManualTimerSource>(clock.get())),
      preferences(std::make_unique<Preferences>(folder.file(QStringLiteral("config/preferences.json")),
                                                PreferencesOptions{&log.log(), clock}))
{
    // Translations read the language from the standard preferences: point them at this test's file.
    Preferences::setStandard(preferences.get());
    AppStateSetup setup;
    setup.store = TaskStore::over(veltrum::Store::forRoot(folder.file(QStringLiteral("data")), clock, &log.log()));
    setup.preferences = preferences.get();
    setup.clock = clock;
    setup.timers = timers;
    setup.calendar = veltrum::Calendar::utc();
    setup.log = &log.log();
    state = std::make_unique<AppState>(std::move(setup));
}

WindowStateHarness::~WindowStateHarness()
{
    state.reset();
    pumpEvents();
    Preferences::setStandard(nullptr);
}

AppState& WindowStateHarness::load(const veltrum::TodoFile& file)
{
    folder.write(QStringLiteral("data/tasks.json"), file.encode());
    auto done = std::make_shared<bool>(false);
    runLoad(QPointer<AppState>(state.get()), done);
    // Large files under a loaded machine take a while; the suite's own time-out is the real limit.
    if (!pumpUntil([&] { return *done; }, 90000))
        ADD_FAILURE() << "the data did not load";
    state->refreshToday();
    pumpEvents();
    return *state;
}

} // namespace pelmora::test
