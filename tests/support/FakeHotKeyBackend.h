#pragma once

#include "platform/HotKeyRegistry.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

namespace pelmora::test {

// Key grabs as an X server would answer them, scripted: what is grabbed, what other clients hold, which
// grab fails next, and every call in order ("listen", "grab 65/0x0c", "ungrab 65/0x0c").
class FakeHotKeyBackend final : public HotKeyBackend {
public:
    struct Script {
        // Not 0: listen() fails with this code.
        int listenFailure = 0;
        ModifierMasks masks;
        // Grabs of other clients, refused with BadAccess: keycode << 16 | modifiers.
        QSet<quint32> foreign;
        // The n-th grab call from now (1 the next) fails with the code.
        int failAtGrab = 0;
        int failureCode = 0;
        QStringList calls;
        QSet<quint32> grabbed;
        std::function<bool(const RootKeyEvent&)> sink;
    };

    // The script outlives the backend, which the registry owns.
    explicit FakeHotKeyBackend(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    int listen(std::function<bool(const RootKeyEvent&)> sink) override;
    ModifierMasks modifierMasks() override { return m_script->masks; }
    int grab(quint32 keycode, quint16 modifiers) override;
    void ungrab(quint32 keycode, quint16 modifiers) override;

    static quint32 grabKey(quint32 keycode, quint16 modifiers) { return keycode << 16 | modifiers; }

private:
    std::shared_ptr<Script> m_script;
};

// A registry over a fake backend, and the key events the X server would send it.
struct FakeHotKeySystem {
    FakeHotKeySystem();

    // A press or release as the X server reports it for a grab; false when the registry did not take it.
    bool press(quint32 keycode, quint16 state, quint32 time = 1);
    bool release(quint32 keycode, quint16 state, quint32 time = 2);

    std::shared_ptr<FakeHotKeyBackend::Script> script = std::make_shared<FakeHotKeyBackend::Script>();
    std::shared_ptr<HotKeyRegistry> registry;
};

} // namespace pelmora::test
