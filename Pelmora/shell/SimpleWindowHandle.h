#pragma once

namespace pelmora {

// The simple-window controller as the delegate uses it: the reopen rule shows its panel. The controller
// installs its own hooks on the state when it is made.
class SimpleWindowHandle {
public:
    virtual ~SimpleWindowHandle() = default;

    // Creates or re-shows the simple-mode panel and orders the main window out.
    virtual void show() = 0;
};

} // namespace pelmora
