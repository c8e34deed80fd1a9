#pragma once

#include "EventPump.h"
#include "QtPrinters.h"
#include "Started.h"
#include "TestAppState.h"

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

// An AppState over fakes, in virtual time, with its own preferences file and logger: the fake store always
// (a real one when a test asks), reminders and the account unless turned off, sync when asked for.
struct StateHarness : TestAppState {
    struct Options {
        bool withSync = false;
        bool withReminders = true;
        bool withAccount = true;
        veltrum::Instant now = utc(2025, 3, 5, 10, 0);
    };

    StateHarness() : StateHarness(Options()) {}
    explicit StateHarness(Options options);

    // A real store over folder/data, logging to `log`; build() then uses it.
    void useRealStore();
    // Loads `file` through the fake store.
    void loadWith(const veltrum::TodoFile& file);
};

} // namespace pelmora::test
