#pragma once

#include <functional>

namespace pelmora::test {

// Runs the event loop until `done` holds (work on other threads, such as a real store's worker, or a
// resumed coroutine); false after the time-out.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);

} // namespace pelmora::test
