#pragma once

#include "state/AppState.h"

namespace pelmora::test {

// Sets observed properties of the state that no operation of it sets yet, so views that show them can be
// tested: the busy flag of an account action and its outcome message.
class AppStateTestAccess {
public:
    static void setSwitchingAccount(AppState& state, bool switching) { state.setIsSwitchingAccount(switching); }
    static void setCloudSavingMessage(AppState& state, const std::optional<QString>& message)
    {
        state.setCloudSavingMessage(message);
    }
};

} // namespace pelmora::test
