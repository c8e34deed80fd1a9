/*
 * Adapts HotKey to the GlobalHotKey interface: every call goes straight to the one HotKey held
 * here, and results and error text come back unchanged.
 */
#include "shell/SystemGlobalHotKey.h"

namespace pelmora {

SystemGlobalHotKey::SystemGlobalHotKey(HotKey::Options options) : m_hotKey(std::move(options))
{
}

bool SystemGlobalHotKey::registerKey(quint16 keyCode, quint32 carbonModifiers, std::function<void()> action)
{
    return m_hotKey.registerKey(keyCode, carbonModifiers, std::move(action));
}

std::optional<QString> SystemGlobalHotKey::errorMessage() const
{
    return m_hotKey.errorMessage();
}

void SystemGlobalHotKey::unregisterKey()
{
    m_hotKey.unregister();
}

} // namespace pelmora
