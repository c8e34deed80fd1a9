#pragma once

#include "account/AccountCredentialStore.h"
#include "account/AccountKeychainItems.h"

#include <QString>
#include <exception>
#include <memory>
#include <optional>

namespace veltrum {
class AppLog;
}

namespace pelmora {

class AccountFailure;

// The application's own credential store: one keyring item per service origin (the account attribute is
// the origin text exactly as given), holding the JSON of AccountCredentials. A build with a recovery id
// also has a recovery item of its own, which is read first and takes over when the main item cannot be
// read without asking the user. Every failure is logged once in "keychain" and thrown as AccountFailure
// "secure_storage_unavailable". Main thread only.
class AccountKeychain : public AccountCredentialStore {
public:
    AccountKeychain(QString origin, QString service, const std::optional<QString>& recoveryID,
                    std::shared_ptr<AccountKeychainItems> items, veltrum::AppLog* log = nullptr);

    // The store of this build for an origin: the service of BuildIdentity::credentialService(), the
    // recovery id of currentCodeHash(), the desktop's keyring.
    static std::unique_ptr<AccountKeychain> system(const QString& origin, veltrum::AppLog* log = nullptr);

    // The recovery id of the running build. Always none here: the keyring keeps no per-build access list
    // that could lock a new build out of the main item, and a per-build item would only strand the
    // credentials at every upgrade.
    static std::optional<QString> currentCodeHash();

    AccountCredentials read() override;
    AccountCredentials readForSignIn() override;
    void write(const AccountCredentials& credentials) override;
    // Deletes the item last read, once its credentials are kept elsewhere. A failure is logged and
    // otherwise ignored: the credentials are safe where they went.
    void removeStored() noexcept;

    const QString& origin() const { return m_origin; }
    const QString& service() const { return m_service; }
    const std::optional<QString>& recoveryService() const { return m_recoveryService; }
    // The service of the item last read, which writes go to.
    const QString& selectedService() const { return m_selectedService; }

private:
    AccountCredentials load(bool allowReauthentication);
    AccountCredentials decodeItem(const QByteArray& data);
    // Logs "<operation>_failed.<status or invalid_data>" and gives the failure to throw.
    AccountFailure failure(const std::exception& error, const QString& operation);
    veltrum::AppLog& log() const;

    const QString m_origin;
    const QString m_service;
    const std::optional<QString> m_recoveryService;
    const std::shared_ptr<AccountKeychainItems> m_items;
    veltrum::AppLog* const m_log;
    QString m_selectedService;
};

} // namespace pelmora
