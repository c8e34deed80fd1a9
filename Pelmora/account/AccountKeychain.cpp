/*
 * Loads and saves one origin's credentials through a keyring items object, and turns whatever goes
 * wrong there into one kind of failure. Loading also settles m_selectedService, the service that
 * write() and removeStored() then address, so a read belongs before either of them; until then the
 * main service is selected. currentCodeHash() gives no recovery id, so a store made by system()
 * works on the main item alone, and the recovery branches matter only to stores constructed with
 * an id.
 */
#include "account/AccountKeychain.h"

#include "keyring/AccountKeychainError.h"
#include "log/AppLog.h"
#include "log/LogRecord.h"
#include "platform/BuildIdentity.h"
#include "state/AccountAccess.h"

namespace pelmora {

namespace {

const QString kKeychainLogModule = QStringLiteral("keychain");
const QString kSecureStorageUnavailable = QStringLiteral("secure_storage_unavailable");

} // namespace

// The recovery name is built from m_service because the parameter has been moved from by then.
// This relies on m_service being declared before m_recoveryService in the class. Service "s" with
// id "x" gives "s.reauth.x".
AccountKeychain::AccountKeychain(QString origin, QString service, const std::optional<QString>& recoveryID,
                                 std::shared_ptr<AccountKeychainItems> items, veltrum::AppLog* log)
    : m_origin(std::move(origin)), m_service(std::move(service)),
      m_recoveryService(recoveryID ? std::optional<QString>(m_service + QStringLiteral(".reauth.") + *recoveryID)
                                   : std::nullopt),
      m_items(std::move(items)), m_log(log), m_selectedService(m_service)
{
}

std::unique_ptr<AccountKeychain> AccountKeychain::system(const QString& origin, veltrum::AppLog* log)
{
    return std::make_unique<AccountKeychain>(origin, BuildIdentity::credentialService(), currentCodeHash(),
                                             std::make_shared<SystemAccountKeychainItems>(), log);
}

std::optional<QString> AccountKeychain::currentCodeHash()
{
    return std::nullopt;
}

veltrum::AppLog& AccountKeychain::log() const
{
    return m_log ? *m_log : veltrum::AppLog::shared();
}

AccountCredentials AccountKeychain::read()
{
    return load(false);
}

AccountCredentials AccountKeychain::readForSignIn()
{
    return load(true);
}

AccountCredentials AccountKeychain::decodeItem(const QByteArray& data)
{
    try {
        return AccountCredentials::decode(data);
    } catch (const std::exception& error) {
        throw failure(error, QStringLiteral("read"));
    }
}

AccountCredentials AccountKeychain::load(bool allowReauthentication)
{
    // A recovery item that exists wins, and the main item is then not read at all. The selection
    // changes only after decoding succeeds, so an undecodable item throws and leaves the earlier
    // selection in place.
    if (m_recoveryService) {
        std::optional<QByteArray> data;
        try {
            data = m_items->read(*m_recoveryService, m_origin);
        } catch (const std::exception& error) {
            throw failure(error, QStringLiteral("read"));
        }
        if (data) {
            AccountCredentials credentials = decodeItem(*data);
            m_selectedService = *m_recoveryService;
            return credentials;
        }
    }
    std::optional<QByteArray> data;
    try {
        data = m_items->read(m_service, m_origin);
    } catch (const AccountKeychainError& error) {
        // Just these two statuses can lead to the recovery item, and only for readForSignIn() on a
        // store that has a recovery service. The same error during read() is thrown.
        const bool needsUser =
            error.status == KeyringStatus::authFailed || error.status == KeyringStatus::interactionNotAllowed;
        if (!needsUser || !allowReauthentication || !m_recoveryService)
            throw failure(error, QStringLiteral("read"));
        // The sign-in that follows stores its session in this build's recovery item.
        m_selectedService = *m_recoveryService;
        log().record(kKeychainLogModule, QStringLiteral("reauthentication_required"), veltrum::LogLevel::info);
        return AccountCredentials{};
    } catch (const std::exception& error) {
        throw failure(error, QStringLiteral("read"));
    }
    // Decoding stays outside the try block above because decodeItem() does its own logging and
    // converting.
    if (data) {
        AccountCredentials credentials = decodeItem(*data);
        m_selectedService = m_service;
        return credentials;
    }
    // A missing item is an ordinary result: the caller gets empty credentials, and the next
    // non-empty write goes to the main service.
    m_selectedService = m_service;
    return AccountCredentials{};
}

void AccountKeychain::write(const AccountCredentials& credentials)
{
    // Only a wholly empty document is deleted: a guest copy's provisioning key or a remembered address alone
    // must survive, or the cloud copy is lost at the next start. The recovery item is written even empty.
    std::optional<QByteArray> data;
    // Leaving data unset makes the write below a deletion. An empty document in the recovery item
    // is encoded instead, since deleting that item would send the next load() back to the main
    // one.
    if (m_selectedService != m_service || !credentials.isEmpty()) {
        try {
            data = credentials.encode();
        } catch (const std::exception& error) {
            throw failure(error, QStringLiteral("write"));
        }
    }
    try {
        m_items->write(data, m_selectedService, m_origin);
    } catch (const std::exception& error) {
        throw failure(error, QStringLiteral("write"));
    }
}

void AccountKeychain::removeStored() noexcept
{
    try {
        m_items->write(std::nullopt, m_selectedService, m_origin);
    } catch (const std::exception& error) {
        try {
            // Called for its log record alone; the returned failure is discarded. The inner catch
            // is needed because an exception escaping a noexcept function would end the process.
            failure(error, QStringLiteral("delete"));
        } catch (...) {
        }
    }
}

AccountFailure AccountKeychain::failure(const std::exception& error, const QString& operation)
{
    // A keyring error with status 5 during a read is logged as "read_failed.5", any other
    // exception as "read_failed.invalid_data". The exception's own text is not logged.
    auto keyring = dynamic_cast<const AccountKeychainError*>(&error);
    const QString detail = keyring ? QString::number(keyring->status) : QStringLiteral("invalid_data");
    log().record(kKeychainLogModule, operation + QStringLiteral("_failed.") + detail, veltrum::LogLevel::error);
    return AccountFailure(kSecureStorageUnavailable);
}

} // namespace pelmora
