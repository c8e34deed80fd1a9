#pragma once

#include "support/SerialExecutor.h"
#include "syncstore/AccountSpaceStoreCore.h"

#include <QFuture>
#include <memory>

namespace veltrum {

// One account space's store as an actor: each call runs AccountSpaceStoreCore's operation of the same
// name on this store's own worker, one at a time in call order, and hands back a future that carries the
// operation's errors with their own types. Two stores of the same space use two connections; SQLite's
// immediate transactions keep them apart.
class AccountSpaceStore {
public:
    using PreparedRequest = AccountSpaceStoreCore::PreparedRequest;
    using Change = AccountSpaceStoreCore::Change;
    using Options = AccountSpaceStoreCore::Options;

    // File mode (no database, no request bookkeeping). Never fails.
    explicit AccountSpaceStore(QString url, Options options = {});
    // Database mode; throws DatabaseError::identityMismatch for an id or origin of the wrong form.
    AccountSpaceStore(const QString& accountID, const QString& origin, QString root, std::shared_ptr<const Clock> clock,
                      Options options = {});
    // Finishes the calls already made, then closes the connection.
    ~AccountSpaceStore();
    AccountSpaceStore(const AccountSpaceStore&) = delete;
    AccountSpaceStore& operator=(const AccountSpaceStore&) = delete;

    static QString url(const QString& accountID, const QString& root)
    {
        return AccountSpaceStoreCore::url(accountID, root);
    }
    static QString databaseURL(const QString& accountID, const QString& origin, const QString& root)
    {
        return AccountSpaceStoreCore::databaseURL(accountID, origin, root);
    }

    // Fixed at construction; safe from any thread.
    const QString& url() const { return m_url; }
    const std::optional<SpaceIdentity>& identity() const { return m_identity; }
    const std::optional<QString>& root() const { return m_root; }
    const std::optional<QString>& legacyURL() const { return m_legacyURL; }

    QFuture<std::optional<QString>> sourceURL();
    QFuture<std::optional<SavedSpace>> read();
    QFuture<std::optional<SavedSpace>> mutate(Change change);
    QFuture<std::optional<PreparedRequest>> prepareRequest();
    QFuture<void> markSent(QString id);
    QFuture<void> discardRejectedRequest(QByteArray body);
    QFuture<std::optional<SavedSpace>> finishRequest(QString id, Change change);
    QFuture<void> databaseBackup(QString destination);
    QFuture<QString> originalDataURL();

private:
    std::unique_ptr<AccountSpaceStoreCore> m_core;
    QString m_url;
    std::optional<SpaceIdentity> m_identity;
    std::optional<QString> m_root;
    std::optional<QString> m_legacyURL;
    // Declared last so it goes first: its destructor runs the queued calls while the core still exists.
    SerialExecutor m_executor;
};

} // namespace veltrum
