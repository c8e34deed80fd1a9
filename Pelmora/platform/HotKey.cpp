#include "platform/HotKey.h"

#include "log/AppLog.h"
#include "platform/L10n.h"

#include <QMetaObject>

namespace pelmora {

namespace {

// Touched only on the main thread, like every hot key.
quint32 hotKeyNextSignature = HotKey::firstSignature;

constexpr quint32 hotKeyRequiredModifiers = 0x100 | 0x800 | 0x1000;

} // namespace

HotKey::HotKey() : HotKey(Options())
{
}

HotKey::HotKey(Options options)
    : m_registry(options.registry ? std::move(options.registry) : HotKeyRegistry::shared()), m_log(options.log),
      m_signature(hotKeyNextSignature++)
{
}

HotKey::~HotKey()
{
    if (m_reference)
        m_registry->unregisterHotKey(*m_reference);
    if (m_handler)
        m_registry->removeHandler(*m_handler);
}

veltrum::AppLog& HotKey::log() const
{
    return m_log ? *m_log : veltrum::AppLog::shared();
}

void HotKey::fail(const QString& sentence, bool keepsPrevious)
{
    log().record(QStringLiteral("shortcuts"), QStringLiteral("registration_failed"), veltrum::LogLevel::warn);
    QString message = sentence;
    if (keepsPrevious)
        message += L10n::tr(QStringLiteral(" The previous shortcut is still active."));
    m_errorMessage = message;
}

bool HotKey::registerKey(quint32 keyCode, quint32 modifiers, std::function<void()> action)
{
    // A stored binding is taken as it was written, and a damaged one may hold a bare key: grabbing that
    // would take the key from every program of the session.
    if (!(modifiers & hotKeyRequiredModifiers)) {
        fail(L10n::tr(QStringLiteral("Choose a shortcut with Control, Option or Command.")), m_reference.has_value());
        return false;
    }
    if (m_reference && m_keyCode == keyCode && m_modifiers == modifiers) {
        m_action = std::move(action);
        m_errorMessage.reset();
        return true;
    }
    if (!installHandlerIfNeeded())
        return false;
    const quint32 identifier = ++m_nextRegistrationID;
    quint64 reference = 0;
    const int result = m_registry->registerHotKey(keyCode, modifiers, HotKeyID{m_signature, identifier}, reference);
    if (result == 0) {
        // The new combination is in place before the old one goes.
        if (m_reference)
            m_registry->unregisterHotKey(*m_reference);
        m_reference = reference;
        m_keyCode = keyCode;
        m_modifiers = modifiers;
        m_registrationID = identifier;
        m_action = std::move(action);
        m_errorMessage.reset();
        return true;
    }
    const QString sentence =
        result == HotKeyRegistry::alreadyInUse
            ? L10n::tr(QStringLiteral("The global shortcut is already in use. Choose another shortcut in Settings."))
            : L10n::format(L10n::tr(QStringLiteral("Could not register the global shortcut (macOS error %d).")),
                           qint32(result));
    fail(sentence, m_reference.has_value());
    return false;
}

void HotKey::unregister()
{
    m_registrationID.reset();
    m_action = nullptr;
    if (m_reference) {
        m_registry->unregisterHotKey(*m_reference);
        m_reference.reset();
    }
    if (m_handler) {
        m_registry->removeHandler(*m_handler);
        m_handler.reset();
    }
    m_context.reset();
    m_keyCode.reset();
    m_modifiers.reset();
    m_errorMessage.reset();
}

bool HotKey::installHandlerIfNeeded()
{
    if (m_handler)
        return true;
    auto context = std::make_shared<HotKeyContext>(HotKeyContext{QPointer<HotKey>(this), m_signature});
    const std::weak_ptr<HotKeyContext> userData = context;
    quint64 handle = 0;
    const int status = m_registry->installHandler(
        [userData](const HotKeyEvent& event) { return handleEvent(&event, userData.lock()); }, handle);
    if (status != 0) {
        log().record(QStringLiteral("shortcuts"), QStringLiteral("handler_failed"), veltrum::LogLevel::error);
        m_errorMessage = L10n::format(
            L10n::tr(QStringLiteral("Could not listen for the global shortcut (macOS error %d).")), qint32(status));
        return false;
    }
    m_handler = handle;
    m_context = std::move(context);
    return true;
}

int HotKey::handleEvent(const HotKeyEvent* event, const std::shared_ptr<HotKeyContext>& context)
{
    if (!event || !context)
        return HotKeyRegistry::eventNotHandled;
    if (event->kind != HotKeyEvent::pressed)
        return HotKeyRegistry::eventNotHandled;
    // Another hot key of the process: its own handler takes it.
    if (event->hotKey.signature != context->signature)
        return HotKeyRegistry::eventNotHandled;
    const QPointer<HotKey> owner = context->owner;
    if (!owner)
        return HotKeyRegistry::eventNotHandled;
    // The callback may re-register or release this very hot key: never inside the event's delivery. A
    // press of a combination replaced or released meanwhile finds another identifier, or none.
    const quint32 identifier = event->hotKey.id;
    const quint32 time = event->time;
    QMetaObject::invokeMethod(
        owner.data(),
        [owner, identifier, time] {
            if (!owner || owner->m_registrationID != identifier)
                return;
            owner->m_lastPressTime = time;
            if (const std::function<void()> action = owner->m_action)
                action();
        },
        Qt::QueuedConnection);
    return 0;
}

} // namespace pelmora
