#pragma once

#include <QCoroTask>

namespace pelmora {

// The actions of cloud saving without signing in, and finishing the sign-in that moves its copy into an
// account, as the settings' cloud card calls them. Each returns at
// once, changing nothing, unless the data is loaded and no account action runs; while one runs the state's
// isSwitchingAccount is set, and its outcome is the state's cloudSavingMessage.
class CloudSavingActions {
public:
    virtual ~CloudSavingActions() = default;

    // Switches cloud saving on (preparing the cloud copy from the local data) or off.
    virtual QCoro::Task<void> setAnonymousCloudSaving(bool enabled) = 0;
    // Prepares the cloud copy again; an expired copy is replaced only when asked.
    virtual QCoro::Task<void> resumeAnonymousCloudSaving(bool replacingExpired) = 0;
    // Accepts the current terms for the anonymous session and asks for a sync pass.
    virtual QCoro::Task<void> acceptGuestTerms() = 0;
    // Finishes a pending sign-in: runs the transfer of the guest copy into the account again, or joins or
    // resumes the account; then asks for a sync pass.
    virtual QCoro::Task<void> finishSignIn() = 0;
};

} // namespace pelmora
