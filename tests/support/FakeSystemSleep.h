#pragma once

#include "platform/SystemSleep.h"

namespace pelmora::test {

// A sleep source that hears no bus: tests announce the sleep and the wake of the computer and of its
// screens as logind and the screen saver would.
class FakeSystemSleep : public SystemSleep {
public:
    FakeSystemSleep() : SystemSleep(false) {}

    void sleep() { prepareForSleep(true); }
    void wake() { prepareForSleep(false); }
    void screensSleep() { screenSaverActiveChanged(true); }
    void screensWake() { screenSaverActiveChanged(false); }
};

} // namespace pelmora::test
