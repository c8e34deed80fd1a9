#pragma once

#include "support/Error.h"
#include "sync/UserProfile.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace veltrum {
class DeviceStore;
class SyncRequester;
} // namespace veltrum

namespace pelmora {

// The account layer's error: the service's code with what came with it. A failure the client raises itself
// carries only its code.
class AccountFailure : public veltrum::Error {
public:
    QString code;          // exact and case-sensitive
    qint64 retryAfter = 0; // seconds the service asked us to wait; 0 when it named no delay
    std::optional<int> triesLeft;
    std::optional<QString> requestID;
    std::optional<veltrum::UserProfile> currentProfile;

    AccountFailure() = default;
    explicit AccountFailure(QString code) : code(std::move(code)) {}
    // No usable session for the account.
    static AccountFailure unauthorized() { return AccountFailure(QStringLiteral("unauthorized")); }

    // The sentence of AccountMessages::message(), in the current language.
    QString description() const override;
    // The sentence and the code, for the log.
    QString logDetail() const override;

    friend bool operator==(const AccountFailure& a, const AccountFailure& b)
    {
        return a.code == b.code && a.retryAfter == b.retryAfter && a.triesLeft == b.triesLeft &&
               a.requestID == b.requestID && a.currentProfile == b.currentProfile;
    }
};

// The account service client as the state sees it.
class AccountAccess : public QObject {
    Q_OBJECT
public:
    explicit AccountAccess(QObject* parent = nullptr);
    ~AccountAccess() override;

    // The account service's origin when one is configured and accepted; nothing when none is configured or
    // the configured one was refused.
    virtual std::optional<QUrl> origin() const = 0;

    // The device store the client caches profiles in; the state hands it the data folder's own.
    virtual std::shared_ptr<veltrum::DeviceStore> profileStore() const = 0;
    virtual void setProfileStore(std::shared_ptr<veltrum::DeviceStore> store) = 0;
    // The authenticated requester of the signed-in account. Throws AccountFailure ("unauthorized": no usable
    // session; "client_update_required").
    virtual std::shared_ptr<veltrum::SyncRequester> syncRequester(const QString& accountID) = 0;

    // A request to turn the settings window to its account page; the window sets it back. Setting it
    // announces showAccountChanged() only when the value changes.
    virtual bool showAccount() const = 0;
    virtual void setShowAccount(bool show) = 0;
    // The guest cloud space's terms must be accepted again before it syncs.
    virtual bool guestTermsUpdateRequired() const = 0;

signals:
    void showAccountChanged();
    void guestTermsUpdateRequiredChanged();
};

} // namespace pelmora
