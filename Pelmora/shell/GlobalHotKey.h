#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace pelmora {

// One system-wide hot key, as the integration report tries it.
class GlobalHotKey {
public:
    virtual ~GlobalHotKey() = default;

    // Registers the exclusive hot key for a stored key code and a Carbon modifier mask (command 0x100,
    // shift 0x200, option 0x800, control 0x1000). False on failure, with errorMessage() set.
    virtual bool registerKey(quint16 keyCode, quint32 carbonModifiers, std::function<void()> action) = 0;
    // The last registration failure.
    virtual std::optional<QString> errorMessage() const = 0;
    // Safe when nothing is registered.
    virtual void unregisterKey() = 0;
};

} // namespace pelmora
