#pragma once

#include "account/AccountCredentialStore.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace veltrum {
class AppLog;
}

namespace pelmora {

class AccountKeychain;

// The application's credential store when the credentials helper is installed beside it: every read and
// write is one exchange with the helper, which keeps the keyring item. A session still kept by the older
// in-process store is moved over on the first read that finds the helper's item absent, and the in-process
// item is deleted once the helper has confirmed the write. Main thread only.
class AccountCredentialVault : public AccountCredentialStore {
public:
    // One exchange with the helper for the vault's origin: the operation ("read" or "write") and its data,
    // answering the reply's data or nothing (no item). Every failure is thrown as an AccountFailure.
    using Exchange =
        std::function<std::optional<QByteArray>(const QString& operation, const std::optional<QByteArray>& data)>;

    AccountCredentialVault(std::shared_ptr<AccountKeychain> legacy, Exchange exchange);

    // The store of this build for an origin: a vault over the helper installed beside the running program
    // ("../libexec/pelmora/PelmoraCredentials" from its folder, "pelmora" being InstallLayout::name()). A
    // program copied on its own (no helper and no "../share/pelmora" beside it) keeps the in-process store,
    // and no helper is ever started. In an installed tree the helper belongs there: when it is missing the
    // vault stays, and every exchange fails as with a helper that is not ours, never silently keeping
    // credentials somewhere else.
    static std::shared_ptr<AccountCredentialStore> bundled(const QString& origin, veltrum::AppLog* log = nullptr);
    // The same for a program in `programFolder`.
    static std::shared_ptr<AccountCredentialStore> bundledFor(const QString& programFolder, const QString& origin,
                                                              veltrum::AppLog* log = nullptr);
    // Where the helper would be for the running program, and for a program in `programFolder`.
    static QString helperPath();
    static QString helperPath(const QString& programFolder);

    AccountCredentials read() override;
    AccountCredentials readForSignIn() override;
    void write(const AccountCredentials& credentials) override;

private:
    AccountCredentials load(bool signingIn);

    const std::shared_ptr<AccountKeychain> m_legacy;
    const Exchange m_exchange;
};

} // namespace pelmora
