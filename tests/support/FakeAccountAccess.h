#pragma once

#include "state/AccountAccess.h"

#include <QStringList>
#include <exception>

namespace pelmora::test {

// An account client without a service: keeps the profile store it is given and answers the requester
// (or the failure) the test sets.
class FakeAccountAccess final : public AccountAccess {
public:
    std::optional<QUrl> origin() const override { return m_origin; }
    std::shared_ptr<veltrum::DeviceStore> profileStore() const override { return m_profileStore; }
    void setProfileStore(std::shared_ptr<veltrum::DeviceStore> store) override;
    std::shared_ptr<veltrum::SyncRequester> syncRequester(const QString& accountID) override;

    int profileStoreWrites() const { return m_profileStoreWrites; }
    // Without a requester the call throws AccountFailure "unauthorized".
    void setRequester(std::shared_ptr<veltrum::SyncRequester> requester) { m_requester = std::move(requester); }
    const QStringList& requestedAccounts() const { return m_requestedAccounts; }
    // No origin until set: no account service configured.
    void setOrigin(std::optional<QUrl> origin) { m_origin = std::move(origin); }

private:
    std::optional<QUrl> m_origin;
    std::shared_ptr<veltrum::DeviceStore> m_profileStore;
    int m_profileStoreWrites = 0;
    std::shared_ptr<veltrum::SyncRequester> m_requester;
    QStringList m_requestedAccounts;
};

} // namespace pelmora::test
