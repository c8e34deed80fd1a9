#pragma once

#include "shell/AccountStartup.h"

#include <QStringList>

namespace pelmora::test {

// Records the account start-up steps in the order they come ("restore", "resumeAccount",
// "resumeAnonymousCloudSaving(false)", "scheduleSync(0)", "refreshCloudIdentity"); every step completes at
// once.
class FakeAccountStartup final : public AccountStartup {
public:
    QCoro::Task<void> restore() override;
    QCoro::Task<void> resumeAccount() override;
    QCoro::Task<void> resumeAnonymousCloudSaving(bool replacingExpired) override;
    void scheduleSync(std::chrono::milliseconds after) override;
    QCoro::Task<void> refreshCloudIdentity() override;

    QStringList calls;
    int refreshes() const { return int(calls.count(QStringLiteral("refreshCloudIdentity"))); }
};

} // namespace pelmora::test
