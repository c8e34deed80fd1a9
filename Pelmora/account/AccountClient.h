#pragma once

#include "account/AccountCredentialStore.h"
#include "account/AccountCredentials.h"
#include "account/AccountOrigin.h"
#include "account/AccountSession.h"
#include "platform/BundleInfo.h"
#include "support/Json.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

namespace veltrum {
class AppLog;
class Clock;
} // namespace veltrum

namespace pelmora {

// The account service client, the program's one: every call to the service goes through request().
// Main thread only.
class AccountClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(bool expired READ expired NOTIFY expiredChanged)

public:
    // Extra request header fields by name.
    using Headers = QMap<QString, QString>;

    // The rules of the password checklist; true means the rule is met.
    struct PasswordRules {
        bool length = false; // 8 to 128 Unicode scalars after NFC
        bool common = false; // neither a common password nor the account's e-mail address
        friend bool operator==(const PasswordRules&, const PasswordRules&) = default;
    };

    // `origin` is validated like a configured one: anything but a valid https origin leaves the client
    // without one, and every request then fails with "not_configured". Without a session the client builds
    // AccountSession::standard(); without a store, AccountCredentialVault::bundled() for the origin's text
    // ("unconfigured" without an origin). Reads no credentials. `log` defaults to the shared logger, `clock` to the system's.
    explicit AccountClient(const std::optional<QString>& origin = configuredOrigin(BundleInfo::main()),
                           std::shared_ptr<AccountSession> session = nullptr,
                           std::shared_ptr<AccountCredentialStore> credentials = nullptr,
                           veltrum::AppLog* log = nullptr, std::shared_ptr<veltrum::Clock> clock = nullptr,
                           QObject* parent = nullptr);
    ~AccountClient() override;

    // An https origin: the text begins "https:" exactly, and parses strictly with a host and without user,
    // password, query or fragment; its path is empty or "/". Nothing is normalised.
    static std::optional<AccountOrigin> validatedOrigin(const std::optional<QString>& text);
    // The text of the configured origin: PELMORA_API_ORIGIN when it is set at all (even empty), else the
    // text value of "PelmoraAPIOrigin" in the bundle information. No address is built in.
    static std::optional<QString> configuredOrigin(const BundleInfo& info = BundleInfo::main());
    // One path segment made of an id from outside (the service's, the device database's): everything but
    // the unreserved characters percent-encoded, so "/", "?", "#" and dot-segments cannot change what the path
    // names.
    static QString pathSegment(const QString& id);

    // A reply's "Retry-After" in seconds: only an optional sign and decimal digits, saturated at the limits
    // of the type; an HTTP date, any other text or no header at all is 0.
    static qint64 retryAfter(const QByteArray& header);

    const std::optional<AccountOrigin>& origin() const { return m_origin; }
    AccountSession& session() const { return *m_session; }
    AccountCredentialStore& credentials() const { return *m_credentials; }

    // The last exchange of the current session generation reached the service.
    bool online() const { return m_online; }
    // The service turned the stored session down.
    bool expired() const { return m_expired; }

    // One exchange with the service. `path` is below "/v1", begins with "/" and may carry an already
    // percent-encoded query after "?". The bearer token is `token` when given, else the stored session's;
    // it is sent when `authenticated`. `expectedAccountID` binds the request to one account. Returns the
    // reply's JSON object ({} for any other reply body). Throws AccountFailure, or the JSONError of a body
    // that cannot be written.
    QCoro::Task<veltrum::JSON::Object> request(QString path, QString method,
                                               std::optional<veltrum::JSON::Object> body = std::nullopt,
                                               std::optional<QString> token = std::nullopt, bool authenticated = true,
                                               std::optional<QString> expectedAccountID = std::nullopt,
                                               Headers headers = {});

    // The sentence shown for any error of the account layer (AccountMessages::message).
    static QString message(const std::exception& error);
    // Both rules, always both computed. Reads no state and never fails.
    static PasswordRules passwordRules(const QString& password, const QString& email);
    // The passwords refused as common: whole lower-case passwords of 8 to 11 ASCII letters and digits.
    static const QStringList& commonPasswords();

signals:
    void onlineChanged(bool online);
    void expiredChanged(bool expired);

protected:
    void setOnline(bool online);
    void setExpired(bool expired);

    // The credentials as last read or written.
    AccountCredentials m_saved;
    // Raised by one whenever a session is installed or a sign-out begins; a reply to a request that began
    // under another generation leaves `online` alone.
    qint64 m_generation = 0;

private:
    const std::optional<AccountOrigin> m_origin;
    const std::shared_ptr<AccountSession> m_session;
    const std::shared_ptr<AccountCredentialStore> m_credentials;
    veltrum::AppLog* const m_log;
    const std::shared_ptr<veltrum::Clock> m_clock;
    bool m_online = true;
    bool m_expired = false;
};

} // namespace pelmora
