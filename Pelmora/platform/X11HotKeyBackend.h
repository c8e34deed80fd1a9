#pragma once

#include "platform/HotKeyRegistry.h"

#include <memory>

namespace pelmora {

// Passive key grabs on the root window through Qt's own connection to the X server, and a native event
// filter that takes the grabbed presses before Qt looks at them. Without an X11 connection (the offscreen
// platform, Wayland) listen() fails with HotKeyRegistry::noDisplay and nothing is grabbed.
class X11HotKeyBackend final : public HotKeyBackend {
public:
    X11HotKeyBackend();
    ~X11HotKeyBackend() override;

    int listen(std::function<bool(const RootKeyEvent&)> sink) override;
    ModifierMasks modifierMasks() override;
    int grab(quint32 keycode, quint16 modifiers) override;
    void ungrab(quint32 keycode, quint16 modifiers) override;

private:
    class Filter;
    std::unique_ptr<Filter> m_filter;
};

} // namespace pelmora
