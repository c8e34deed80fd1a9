#pragma once

#include "storage/SpaceIdentity.h"
#include "support/Clock.h"
#include "sync/SavedSpace.h"
#include "syncstore/SyncRequests.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace veltrum {

class AppLog;
class SQLiteSpace;

// What a store made for tests replaces.
struct AccountSpaceStoreOptions {
    // Where the store's few events go; AppLog::shared() when none.
    AppLog* log = nullptr;
};

// The saved sync state of one account space and the bookkeeping of its sync requests, as a synchronous
// object; AccountSpaceStore runs it on its own worker. Database mode keeps both in the space's database
// (opened on first use, and importing an older "accounts/<id>/sync.json" once); file mode keeps the state
// in one JSON file and records no requests. Multi-step database operations run in one "BEGIN IMMEDIATE"
// transaction and leave nothing behind when they fail.
class AccountSpaceStoreCore {
public:
    using PreparedRequest = SyncRequests::PreparedRequest;
    // Runs inside the store's turn and transaction; must not call back into the store.
    using Change = std::function<std::optional<SavedSpace>(const std::optional<SavedSpace>&)>;

    using Options = AccountSpaceStoreOptions;

    // File mode at the given file. Never fails.
    explicit AccountSpaceStoreCore(QString url, Options options = {});
    // Database mode for the account space of the account id and service origin under the data folder;
    // `clock` gives the times of the database's rows. Throws DatabaseError::identityMismatch for an id or
    // origin of the wrong form. Opens nothing yet.
    AccountSpaceStoreCore(const QString& accountID, const QString& origin, QString root,
                          std::shared_ptr<const Clock> clock, Options options = {});
    ~AccountSpaceStoreCore();
    AccountSpaceStoreCore(const AccountSpaceStoreCore&) = delete;
    AccountSpaceStoreCore& operator=(const AccountSpaceStoreCore&) = delete;

    // root/"accounts"/<account id as given>/"sync.json": the older saved-state file.
    static QString url(const QString& accountID, const QString& root);
    // The space database file of the account space; DatabaseError::identityMismatch as the constructor.
    static QString databaseURL(const QString& accountID, const QString& origin, const QString& root);

    // Database mode: the space database file; file mode: the JSON file.
    const QString& url() const { return m_url; }
    const std::optional<SpaceIdentity>& identity() const { return m_identity; }
    const std::optional<QString>& root() const { return m_root; }
    const std::optional<QString>& legacyURL() const { return m_legacyURL; }
    // The older saved-state file this space is bound to; set once the database was opened.
    const std::optional<QString>& sourceURL() const { return m_sourceURL; }
    // The open space database, once opening fully succeeded; kept for the store's life.
    SQLiteSpace* database() const { return m_database.get(); }

    // The saved state, or none when the space has none.
    std::optional<SavedSpace> read();
    // Applies the change to the stored state inside one transaction, after checking the new state against
    // the wire limits. Returns the new state; when the change gives none, nothing is written and the
    // stored state (database mode) or none (file mode) comes back. Once the state is committed this never
    // throws: a failure to register the space afterwards is logged, not reported as a failed save.
    std::optional<SavedSpace> mutate(const Change& change);

    // The open request again (same id, same bytes), or a new one for the pending changes; none when
    // the space has no saved state.
    std::optional<PreparedRequest> prepareRequest();
    void markSent(const QString& id);
    // Drops every open request whose body is exactly these bytes.
    void discardRejectedRequest(const QByteArray& body);
    // Applies the change and finishes the open request in one transaction; DatabaseError::verificationFailed
    // when the id is not exactly one open request. Returns the change's result.
    std::optional<SavedSpace> finishRequest(const QString& id, const Change& change);

    // Copies the space database to a new file; DatabaseError::invalidData in file mode.
    void databaseBackup(const QString& destination);
    // The file to hand out as the account's original data: the older file while the database holds no
    // saved state yet, else the database file. Never fails.
    QString originalDataURL();

private:
    // Database mode: the open space, opening (and importing) on first use. File mode: nullptr.
    SQLiteSpace* openDatabase();
    void checkSource(SQLiteSpace& space);
    std::optional<SavedSpace> readFile() const;
    AppLog& log() const;

    QString m_url;
    std::optional<SpaceIdentity> m_identity;
    std::optional<QString> m_root;
    std::optional<QString> m_legacyURL;
    std::optional<QString> m_sourceURL;
    std::unique_ptr<SQLiteSpace> m_database;
    std::shared_ptr<const Clock> m_clock; // database mode only
    Options m_options;
};

} // namespace veltrum
