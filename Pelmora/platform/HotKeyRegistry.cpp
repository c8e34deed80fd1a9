#include "platform/HotKeyRegistry.h"

#include "platform/KeyCodes.h"
#include "platform/X11HotKeyBackend.h"

#include <QSet>

namespace pelmora {

namespace {

constexpr quint16 shiftBit = 0x01;
constexpr quint16 lockBit = 0x02;
constexpr quint16 controlBit = 0x04;
// Shift, Lock, Control and Mod1 to Mod5; the rest of an event's state is not about modifier keys.
constexpr quint16 coreModifierBits = 0xFF;

} // namespace

HotKeyRegistry::HotKeyRegistry(std::unique_ptr<HotKeyBackend> backend) : m_backend(std::move(backend))
{
}

HotKeyRegistry::~HotKeyRegistry()
{
    for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it)
        m_backend->ungrab(it.key() >> 16, quint16(it.key() & 0xFFFF));
}

std::shared_ptr<HotKeyRegistry> HotKeyRegistry::shared()
{
    static const std::shared_ptr<HotKeyRegistry> registry =
        std::make_shared<HotKeyRegistry>(std::make_unique<X11HotKeyBackend>());
    return registry;
}

int HotKeyRegistry::ensureListening()
{
    if (m_listening)
        return 0;
    const int status = m_backend->listen([this](const RootKeyEvent& event) { return keyEvent(event); });
    m_listening = status == 0;
    return status;
}

int HotKeyRegistry::installHandler(Handler handler, quint64& handle)
{
    if (const int status = ensureListening(); status != 0)
        return status;
    handle = ++m_nextHandle;
    m_handlers.append({handle, std::move(handler)});
    return 0;
}

void HotKeyRegistry::removeHandler(quint64 handle)
{
    m_handlers.removeIf([handle](const auto& entry) { return entry.first == handle; });
}

int HotKeyRegistry::registerHotKey(quint32 keyCode, quint32 carbonModifiers, HotKeyID id, quint64& reference)
{
    const std::optional<quint32> keycode = keyCode <= 0xFFFF ? KeyCodes::xKeycode(quint16(keyCode)) : std::nullopt;
    if (!keycode)
        return invalidHotKey;
    // Read each time: the user may have changed the keymap since the last grab.
    const HotKeyBackend::ModifierMasks masks = m_backend->modifierMasks();
    quint16 modifiers = 0;
    if (carbonModifiers & 0x100)
        modifiers |= masks.super;
    if (carbonModifiers & 0x200)
        modifiers |= shiftBit;
    if (carbonModifiers & 0x800)
        modifiers |= masks.alt;
    if (carbonModifiers & 0x1000)
        modifiers |= controlBit;
    const quint16 locks = quint16((lockBit | masks.numLock) & ~modifiers);

    QList<quint32> variants;
    for (const quint16 lock : {quint16(0), lockBit, masks.numLock, quint16(lockBit | masks.numLock)}) {
        const quint32 variant = variantKey(*keycode, quint16(modifiers | (lock & locks)));
        if (!variants.contains(variant))
            variants.append(variant);
    }
    // X11 would let this client grab it again and then hand both owners the same events: refuse here.
    for (const quint32 variant : variants) {
        const auto held = m_grabs.constFind(variant);
        if (held != m_grabs.constEnd() && held->signature != id.signature)
            return alreadyInUse;
    }
    QList<quint32> made;
    for (const quint32 variant : variants) {
        if (const auto held = m_grabs.find(variant); held != m_grabs.end()) {
            ++held->holders;
            made.append(variant);
            continue;
        }
        const int status = m_backend->grab(variant >> 16, quint16(variant & 0xFFFF));
        if (status != 0) {
            for (const quint32 undo : made)
                release(undo);
            return status == badAccess ? alreadyInUse : status;
        }
        m_grabs.insert(variant, Grab{id.signature, 1});
        made.append(variant);
    }
    reference = ++m_nextHandle;
    m_registrations.insert(reference, Registration{*keycode, modifiers, locks, id, variants, false, std::nullopt});
    return 0;
}

void HotKeyRegistry::release(quint32 variant)
{
    const auto held = m_grabs.find(variant);
    if (held == m_grabs.end())
        return;
    if (--held->holders > 0)
        return;
    m_grabs.erase(held);
    m_backend->ungrab(variant >> 16, quint16(variant & 0xFFFF));
}

void HotKeyRegistry::unregisterHotKey(quint64 reference)
{
    const auto found = m_registrations.find(reference);
    if (found == m_registrations.end())
        return;
    const QList<quint32> variants = found->variants;
    m_registrations.erase(found);
    for (const quint32 variant : variants)
        release(variant);
}

bool HotKeyRegistry::keyEvent(const RootKeyEvent& event)
{
    if (!event.press) {
        // The modifiers may have been let go first: the key alone says which registration it ends.
        bool taken = false;
        for (auto it = m_registrations.begin(); it != m_registrations.end(); ++it) {
            if (it->keycode != event.keycode || !it->down)
                continue;
            it->down = false;
            it->releasedAt = event.time;
            taken = true;
            const HotKeyID id = it->id;
            dispatch(HotKeyEvent{HotKeyEvent::released, id, event.time});
            break;
        }
        return taken;
    }
    // The newest registration of a combination answers (a hot key moving to a combination that maps to the
    // same grab holds it twice for a moment).
    for (auto it = m_registrations.end(); it != m_registrations.begin();) {
        --it;
        const quint16 modifiers = quint16(event.state & coreModifierBits & ~it->locks);
        if (it->keycode != event.keycode || it->modifiers != modifiers)
            continue;
        // A held key repeats its press: either with no release in between, or, for clients without
        // detectable auto-repeat, after a release of the same moment.
        const bool repeat = it->down || it->releasedAt == event.time;
        it->down = true;
        if (!repeat) {
            const HotKeyID id = it->id;
            dispatch(HotKeyEvent{HotKeyEvent::pressed, id, event.time});
        }
        return true;
    }
    return false;
}

int HotKeyRegistry::dispatch(const HotKeyEvent& event)
{
    // A handler may remove itself or others while it runs.
    const QList<std::pair<quint64, Handler>> handlers = m_handlers;
    for (auto it = handlers.crbegin(); it != handlers.crend(); ++it) {
        const int status = it->second(event);
        if (status != eventNotHandled)
            return status;
    }
    return eventNotHandled;
}

} // namespace pelmora
