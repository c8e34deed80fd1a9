#pragma once

#include "platform/HotKey.h"
#include "shell/GlobalHotKey.h"

namespace pelmora {

// The integration report's hot key over the platform's real one.
class SystemGlobalHotKey final : public GlobalHotKey {
public:
    explicit SystemGlobalHotKey(HotKey::Options options = {});

    bool registerKey(quint16 keyCode, quint32 carbonModifiers, std::function<void()> action) override;
    std::optional<QString> errorMessage() const override;
    void unregisterKey() override;

private:
    HotKey m_hotKey;
};

} // namespace pelmora
