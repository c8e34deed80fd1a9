/*
 * Answers grabs from a script shared with the test and logs each call in it. Key events travel the
 * other way: listen() stores the sink in the script, and press() and release() call it directly.
 * Until listen() has succeeded there is no sink and both return false.
 */
#include "FakeHotKeyBackend.h"

namespace pelmora::test {

namespace {

QString grabText(quint32 keycode, quint16 modifiers)
{
    // Keycode in decimal, modifiers in hexadecimal padded to two digits: 65 and 12 give "65/0x0c".
    return QStringLiteral("%1/0x%2").arg(keycode).arg(modifiers, 2, 16, QLatin1Char('0'));
}

} // namespace

int FakeHotKeyBackend::listen(std::function<bool(const RootKeyEvent&)> sink)
{
    m_script->calls.append(QStringLiteral("listen"));
    if (m_script->listenFailure != 0)
        return m_script->listenFailure;
    m_script->sink = std::move(sink);
    return 0;
}

int FakeHotKeyBackend::grab(quint32 keycode, quint16 modifiers)
{
    m_script->calls.append(QStringLiteral("grab ") + grabText(keycode, modifiers));
    // Counts down per call: with failAtGrab at 2, the next grab lowers it to 1 and goes on, the
    // one after reaches 0 and fails.
    if (m_script->failAtGrab > 0 && --m_script->failAtGrab == 0)
        return m_script->failureCode;
    if (m_script->foreign.contains(grabKey(keycode, modifiers)))
        return HotKeyRegistry::badAccess;
    m_script->grabbed.insert(grabKey(keycode, modifiers));
    return 0;
}

void FakeHotKeyBackend::ungrab(quint32 keycode, quint16 modifiers)
{
    m_script->calls.append(QStringLiteral("ungrab ") + grabText(keycode, modifiers));
    m_script->grabbed.remove(grabKey(keycode, modifiers));
}

// `script` is declared before `registry`, so it already exists when the backend copies the
// pointer.
FakeHotKeySystem::FakeHotKeySystem()
    : registry(std::make_shared<HotKeyRegistry>(std::make_unique<FakeHotKeyBackend>(script)))
{
}

bool FakeHotKeySystem::press(quint32 keycode, quint16 state, quint32 time)
{
    // The server reports only what is grabbed; anything else goes to the focused window.
    if (!script->sink)
        return false;
    return script->sink(RootKeyEvent{true, keycode, state, time});
}

bool FakeHotKeySystem::release(quint32 keycode, quint16 state, quint32 time)
{
    if (!script->sink)
        return false;
    return script->sink(RootKeyEvent{false, keycode, state, time});
}

} // namespace pelmora::test
