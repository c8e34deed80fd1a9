#pragma once

#include <QCoroTask>
#include <chrono>

namespace pelmora {

// The account steps of start-up and of the periodic identity refresh, as the main window's start-up task
// runs them. The account layer implements it over the state and its account client; without one the task
// ends after loading.
class AccountStartup {
public:
    virtual ~AccountStartup() = default;

    // Reads the stored credentials once per process and refreshes the session. Never throws.
    virtual QCoro::Task<void> restore() = 0;
    // Resumes the bound account or guest space. Never throws.
    virtual QCoro::Task<void> resumeAccount() = 0;
    // Resumes cloud saving without signing in when it is on. Never throws.
    virtual QCoro::Task<void> resumeAnonymousCloudSaving(bool replacingExpired) = 0;
    // Asks for a sync pass after `after` (zero: at once).
    virtual void scheduleSync(std::chrono::milliseconds after) = 0;
    // Refreshes the account identity; the account layer throttles repeated calls. Never throws.
    virtual QCoro::Task<void> refreshCloudIdentity() = 0;
};

} // namespace pelmora
