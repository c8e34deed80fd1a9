/*
 * Builds the state harness for tests and feeds it task files through the fake store.
 */
#include "StateTestSupport.h"

#include <QDateTime>
#include <QTimeZone>

namespace pelmora::test {

veltrum::Instant utc(int year, int month, int day, int hour, int minute)
{
    return veltrum::Instant::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()));
}

StateHarness::StateHarness(Options options)
    : TestAppState(TestAppState::Options{.fakeStore = true,
                                         .withReminders = options.withReminders,
                                         .withAccount = options.withAccount,
                                         .withSync = options.withSync,
                                         .now = options.now})
{
}

void StateHarness::useRealStore()
{
    realStore = makeRealStore();
}

void StateHarness::loadWith(const veltrum::TodoFile& file)
{
    // Builds on first use, so a test may adjust the harness beforehand.
    if (!state)
        build();
    store->setLoadAnswer(file);
    // The load is held in a local while pump() runs the queued work that finishes it.
    Started<void> loading(state->load());
    pump();
    // Withdraws the prepared file, so it serves this load alone.
    store->setLoadAnswer(std::nullopt);
}

} // namespace pelmora::test
