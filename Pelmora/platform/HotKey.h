#pragma once

#include "platform/HotKeyRegistry.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace veltrum {
class AppLog;
}

namespace pelmora {

class HotKey;

// What a hot key's handler knows of its owner: the owner may be gone by the time an event arrives.
struct HotKeyContext {
    QPointer<HotKey> owner;
    quint32 signature = 0;
};

// One system-wide key combination: while it is registered, pressing it runs the callback on the main
// thread, whichever program is in front. Takes stored key codes and Carbon modifier masks (command 0x100,
// shift 0x200, option 0x800, control 0x1000); knows nothing of bindings. Main thread only.
class HotKey : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The process's registry when null.
        std::shared_ptr<HotKeyRegistry> registry;
        // The shared log when null.
        veltrum::AppLog* log = nullptr;
    };

    // The four-character code 'MRVT'; each new object takes the next value.
    static constexpr quint32 firstSignature = 0x4D525654;

    HotKey();
    explicit HotKey(Options options);
    ~HotKey() override;

    // True when the combination is registered (or already was) and now runs `action`; false with
    // errorMessage() set otherwise, the older registration then still in place and working. A mask without
    // Command, Option or Control is refused: a bare key would be taken from every program of the session.
    bool registerKey(quint32 keyCode, quint32 modifiers, std::function<void()> action);
    // Releases the registration and the handler; harmless without them.
    void unregister();

    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    std::optional<quint32> keyCode() const { return m_keyCode; }
    std::optional<quint32> modifiers() const { return m_modifiers; }
    std::optional<quint32> registrationID() const { return m_registrationID; }
    quint32 signature() const { return m_signature; }
    // The X server's time of the press that ran the callback last, for activating a window in answer.
    std::optional<quint32> lastPressTime() const { return m_lastPressTime; }

private:
    bool installHandlerIfNeeded();
    static int handleEvent(const HotKeyEvent* event, const std::shared_ptr<HotKeyContext>& context);
    void fail(const QString& sentence, bool keepsPrevious);
    veltrum::AppLog& log() const;

    std::shared_ptr<HotKeyRegistry> m_registry;
    veltrum::AppLog* m_log = nullptr;

    std::optional<QString> m_errorMessage;
    std::optional<quint64> m_reference;
    std::optional<quint64> m_handler;
    std::shared_ptr<HotKeyContext> m_context;
    std::optional<quint32> m_keyCode;
    std::optional<quint32> m_modifiers;
    std::optional<quint32> m_registrationID;
    quint32 m_nextRegistrationID = 0;
    std::function<void()> m_action;
    quint32 m_signature = 0;
    std::optional<quint32> m_lastPressTime;
};

} // namespace pelmora
