#pragma once

#include "account/AccountCredentialStore.h"
#include "state/AccountAccess.h"

#include <QList>
#include <optional>

namespace pelmora::test {

// Credentials kept in memory: no keyring, no helper. Every write is recorded, refused ones too, and a test
// can make the next reads or writes fail with the store's own failure.
class MemoryCredentialStore final : public AccountCredentialStore {
public:
    explicit MemoryCredentialStore(AccountCredentials stored = {}) : m_stored(std::move(stored)) {}

    AccountCredentials read() override;
    AccountCredentials readForSignIn() override;
    void write(const AccountCredentials& credentials) override;

    // Fails the next `count` reads (both kinds) or writes with `failure`; a refused write stores nothing.
    void failReads(int count = 1, AccountFailure failure = storageFailure());
    void failWrites(int count = 1, AccountFailure failure = storageFailure());
    // What the keyring store throws when it cannot be reached.
    static AccountFailure storageFailure() { return AccountFailure(QStringLiteral("secure_storage_unavailable")); }

    const AccountCredentials& stored() const { return m_stored; }
    // Every credentials document handed to write(), in order, whether it was stored or refused.
    const QList<AccountCredentials>& writes() const { return m_writes; }
    int reads() const { return m_reads; }

private:
    AccountCredentials m_stored;
    QList<AccountCredentials> m_writes;
    int m_reads = 0;
    int m_failingReads = 0;
    int m_failingWrites = 0;
    AccountFailure m_readFailure = storageFailure();
    AccountFailure m_writeFailure = storageFailure();
};

} // namespace pelmora::test
