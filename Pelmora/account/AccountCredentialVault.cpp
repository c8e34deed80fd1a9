#include "account/AccountCredentialVault.h"

#include "account/AccountHelperExchange.h"
#include "account/AccountKeychain.h"
#include "platform/BundleInfo.h"
#include "platform/InstallLayout.h"
#include "state/AccountAccess.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace pelmora {

namespace {

AccountFailure vaultStorageUnavailable()
{
    return AccountFailure(QStringLiteral("secure_storage_unavailable"));
}

// The bytes the helper keeps; a document that cannot be encoded is a storage failure like any other.
QByteArray encodeForVault(const AccountCredentials& credentials)
{
    try {
        return credentials.encode();
    } catch (const std::exception&) {
        throw vaultStorageUnavailable();
    }
}

} // namespace

AccountCredentialVault::AccountCredentialVault(std::shared_ptr<AccountKeychain> legacy, Exchange exchange)
    : m_legacy(std::move(legacy)), m_exchange(std::move(exchange))
{
}

QString AccountCredentialVault::helperPath()
{
    return helperPath(QCoreApplication::applicationDirPath());
}

QString AccountCredentialVault::helperPath(const QString& programFolder)
{
    return programFolder + QStringLiteral("/../libexec/") + InstallLayout::name() +
           QStringLiteral("/PelmoraCredentials");
}

std::shared_ptr<AccountCredentialStore> AccountCredentialVault::bundled(const QString& origin, veltrum::AppLog* log)
{
    return bundledFor(QCoreApplication::applicationDirPath(), origin, log);
}

std::shared_ptr<AccountCredentialStore> AccountCredentialVault::bundledFor(const QString& programFolder,
                                                                           const QString& origin, veltrum::AppLog* log)
{
    std::shared_ptr<AccountKeychain> legacy = AccountKeychain::system(origin, log);
    const QString helper = helperPath(programFolder);
    // Every installation (and the build tree, which mirrors one) puts the shared files beside the program.
    const bool installedTree = QFileInfo(programFolder + QStringLiteral("/../share/") + InstallLayout::name()).isDir();
    if (!QFileInfo(helper).isFile() && !installedTree)
        return legacy;
    const QString helperIdentifier =
        BundleInfo::main().identifier().value_or(QString()) + QStringLiteral(".credentials.v1");
    return std::make_shared<AccountCredentialVault>(
        std::move(legacy), AccountHelperExchange(QFileInfo(helper).absoluteFilePath(), origin, helperIdentifier,
                                                 AccountHelperExchange::defaultTimeLimitMs, log));
}

AccountCredentials AccountCredentialVault::read()
{
    return load(false);
}

AccountCredentials AccountCredentialVault::readForSignIn()
{
    return load(true);
}

AccountCredentials AccountCredentialVault::load(bool signingIn)
{
    if (const std::optional<QByteArray> stored = m_exchange(QStringLiteral("read"), std::nullopt)) {
        // Unreadable contents are not a reason to fall back to the in-process store: it may hold an older
        // session than the one the helper's item was written with.
        try {
            return AccountCredentials::decode(*stored);
        } catch (const std::exception&) {
            throw vaultStorageUnavailable();
        }
    }
    const AccountCredentials legacy = signingIn ? m_legacy->readForSignIn() : m_legacy->read();
    // Any non-empty document moves, not only one with a session: a guest key alone is the only way back to
    // the anonymous cloud copy. Only after the helper has taken it is the in-process copy deleted, so a
    // live session token is never left in two items.
    if (!legacy.isEmpty()) {
        m_exchange(QStringLiteral("write"), encodeForVault(legacy));
        m_legacy->removeStored();
    }
    return legacy;
}

void AccountCredentialVault::write(const AccountCredentials& credentials)
{
    m_exchange(QStringLiteral("write"), encodeForVault(credentials));
}

} // namespace pelmora
