#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

// A key press or release on the root window, as the X server reports it to the client holding a grab.
struct RootKeyEvent {
    bool press = true;
    quint32 keycode = 0;
    // The core modifier state (Shift 0x1, Lock 0x2, Control 0x4, Mod1 to Mod5 0x8 to 0x80); higher bits
    // (the layout group, buttons) may come along.
    quint16 state = 0;
    // The server's time of the event, which a window activated in answer to the press may need.
    quint32 time = 0;
};

// The system calls behind the global hot keys: passive key grabs on the root window of the X server.
// The program's backend speaks to the X server through Qt's connection; tests script a fake.
class HotKeyBackend {
public:
    // Which core modifier bits the keymap gives to Alt, Super and NumLock.
    struct ModifierMasks {
        quint16 alt = 0x08;
        quint16 super = 0x40;
        // 0 when no key is NumLock.
        quint16 numLock = 0x10;
        friend bool operator==(const ModifierMasks&, const ModifierMasks&) = default;
    };

    virtual ~HotKeyBackend() = default;

    // Starts handing key events on the root window to `sink`, which answers true for those it takes. 0 on
    // success, otherwise a code for the failure (HotKeyRegistry::noDisplay without an X11 connection).
    virtual int listen(std::function<bool(const RootKeyEvent&)> sink) = 0;
    virtual ModifierMasks modifierMasks() = 0;
    // One exclusive grab of a keycode with exactly these modifiers: 0, or the X error code (BadAccess 10
    // when another client holds it).
    virtual int grab(quint32 keycode, quint16 modifiers) = 0;
    virtual void ungrab(quint32 keycode, quint16 modifiers) = 0;
};

// The identifier given with a registration; it comes back with each of its events.
struct HotKeyID {
    quint32 signature = 0;
    quint32 id = 0;
};

struct HotKeyEvent {
    enum Kind : quint32 { pressed = 5, released = 6 };
    quint32 kind = pressed;
    HotKeyID hotKey;
    quint32 time = 0;
};

// The process's global hot keys. X11 lets one client grab a combination twice, and one ungrab then
// releases it for both; so this registry keeps the process's grabs, answers "already in use" when a
// second owner asks for a combination, and releases a grab only when its last holder lets go.
//
// A combination is grabbed four times: as is, with CapsLock, with NumLock, and with both, so that it works
// whatever the lock keys say. A press that the key's auto-repeat makes is not passed on.
//
// Handlers see every hot-key event of the process, newest handler first, until one handles it (0); the
// others answer eventNotHandled, as each knows only its own signature.
class HotKeyRegistry {
public:
    // Results beside 0 and the X error codes.
    static constexpr int alreadyInUse = -9878;
    static constexpr int invalidHotKey = -9879;
    static constexpr int eventNotHandled = -9874;
    // No X11 connection to grab keys on (the offscreen platform, a Wayland session).
    static constexpr int noDisplay = -1;
    static constexpr int badAccess = 10;

    using Handler = std::function<int(const HotKeyEvent&)>;

    explicit HotKeyRegistry(std::unique_ptr<HotKeyBackend> backend);
    ~HotKeyRegistry();
    HotKeyRegistry(const HotKeyRegistry&) = delete;
    HotKeyRegistry& operator=(const HotKeyRegistry&) = delete;

    // The program's registry over its X server, made on first use.
    static std::shared_ptr<HotKeyRegistry> shared();

    // 0 and the handler's handle in `handle`, or the backend's code when key events cannot be listened for.
    int installHandler(Handler handler, quint64& handle);
    void removeHandler(quint64 handle);

    // Grabs a stored key code with a Carbon modifier mask (command 0x100, shift 0x200, option 0x800,
    // control 0x1000). 0 and the registration's handle in `reference`; alreadyInUse when another
    // signature of this process or another client holds it; invalidHotKey for a key code without an X
    // keycode; otherwise the X error code. Nothing stays grabbed after a failure.
    int registerHotKey(quint32 keyCode, quint32 carbonModifiers, HotKeyID id, quint64& reference);
    void unregisterHotKey(quint64 reference);

    // From the backend: true when the event belongs to a registration (it is then not the program's to
    // handle otherwise).
    bool keyEvent(const RootKeyEvent& event);
    // Hands an event to the handlers; the status of the one that handled it, else eventNotHandled.
    int dispatch(const HotKeyEvent& event);

private:
    struct Registration {
        quint32 keycode = 0;
        quint16 modifiers = 0;
        // CapsLock and NumLock as the keymap had them when grabbed.
        quint16 locks = 0;
        HotKeyID id;
        QList<quint32> variants;
        bool down = false;
        std::optional<quint32> releasedAt;
    };
    struct Grab {
        quint32 signature = 0;
        int holders = 0;
    };

    static quint32 variantKey(quint32 keycode, quint16 modifiers) { return keycode << 16 | modifiers; }
    void release(quint32 variant);
    int ensureListening();

    std::unique_ptr<HotKeyBackend> m_backend;
    bool m_listening = false;
    quint64 m_nextHandle = 0;
    // Newest last.
    QList<std::pair<quint64, Handler>> m_handlers;
    QMap<quint64, Registration> m_registrations;
    QHash<quint32, Grab> m_grabs;
};

} // namespace pelmora
