#pragma once

#include "state/AccountAccess.h"

#include <QStringList>
#include <exception>

namespace pelmora::test {

// An account client without a service: keeps the profile store it is given and answers the requester
// (or the failure) the test sets.
class FakeAccountAccess final : public AccountAccess {
public:
    std::shared_ptr<veltrum::DeviceStore> profileStore() const override { return m_profileStore; }
    void setProfileStore(std::shared_ptr<veltrum::DeviceStore> store) override;
    std::shared_ptr<veltrum::SyncRequester> syncRequester(const QString& accountID) override;
    std::optional<QUrl> origin() const override { return m_origin; }
    bool showAccount() const override { return m_showAccount; }
    void setShowAccount(bool show) override;
    bool guestTermsUpdateRequired() const override { return m_guestTermsUpdateRequired; }

    int profileStoreWrites() const { return m_profileStoreWrites; }
    // Without a requester the call throws AccountFailure "unauthorized".
    void setRequester(std::shared_ptr<veltrum::SyncRequester> requester) { m_requester = std::move(requester); }
    const QStringList& requestedAccounts() const { return m_requestedAccounts; }
    void setOrigin(std::optional<QUrl> origin) { m_origin = std::move(origin); }
    // Announces guestTermsUpdateRequiredChanged() on a change, as the client does.
    void setGuestTermsUpdateRequired(bool required);

private:
    std::shared_ptr<veltrum::DeviceStore> m_profileStore;
    int m_profileStoreWrites = 0;
    std::shared_ptr<veltrum::SyncRequester> m_requester;
    QStringList m_requestedAccounts;
    std::optional<QUrl> m_origin;
    bool m_showAccount = false;
    bool m_guestTermsUpdateRequired = false;
};

} // namespace pelmora::test
