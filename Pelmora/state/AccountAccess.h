#pragma once

#include "support/Error.h"
#include "sync/UserProfile.h"

#include <QString>
#include <memory>
#include <optional>

namespace veltrum {
class DeviceStore;
class SyncRequester;
} // namespace veltrum

namespace pelmora {

// The account layer's error: the service's code with what came with it.
class AccountFailure : public veltrum::Error {
public:
    QString code;
    double retryAfterSeconds = 0;
    std::optional<int> triesLeft;
    std::optional<QString> requestID;
    std::optional<veltrum::UserProfile> currentProfile;

    AccountFailure() = default;
    explicit AccountFailure(QString code) : code(std::move(code)) {}
    // No usable session for the account.
    static AccountFailure unauthorized() { return AccountFailure(QStringLiteral("unauthorized")); }

    // The account client owns the sentences of its codes; this is the code itself.
    QString description() const override;

    friend bool operator==(const AccountFailure& a, const AccountFailure& b)
    {
        return a.code == b.code && a.retryAfterSeconds == b.retryAfterSeconds && a.triesLeft == b.triesLeft &&
               a.requestID == b.requestID && a.currentProfile == b.currentProfile;
    }
};

// The account service client as the state sees it.
class AccountAccess {
public:
    virtual ~AccountAccess();

    // The device store the client caches profiles in; the state hands it the data folder's own.
    virtual std::shared_ptr<veltrum::DeviceStore> profileStore() const = 0;
    virtual void setProfileStore(std::shared_ptr<veltrum::DeviceStore> store) = 0;
    // The authenticated requester of the signed-in account. Throws AccountFailure ("unauthorized": no usable
    // session; "client_update_required").
    virtual std::shared_ptr<veltrum::SyncRequester> syncRequester(const QString& accountID) = 0;
};

} // namespace pelmora
