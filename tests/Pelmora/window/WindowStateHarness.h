#pragma once

#include "EventPump.h"
#include "TestAppState.h"
#include "model/TodoFile.h"

#include <functional>
#include <memory>

namespace pelmora::test {

// Lets queued work run: the state's coalesced change signal, queued scrolls, resumed coroutines.
void pumpEvents();

// A real AppState over a real store on a temporary data folder, in virtual time (saves never come due
// unless a test advances the timers), with its own preferences file. The clock reads Wednesday
// 5 March 2025, 10:00 UTC; the lists' calendar is UTC. The state is built at once.
struct WindowStateHarness : TestAppState {
    WindowStateHarness();

    // Puts `file` into the data folder as the task file to import and loads it.
    AppState& load(const veltrum::TodoFile& file);
};

} // namespace pelmora::test
