#pragma once

#include "model/TodoFile.h"
#include "storage/SpaceIdentity.h"
#include "support/Clock.h"
#include "sync/CloudIdentityKind.h"
#include "sync/GuestCloudState.h"
#include "sync/UserProfile.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace veltrum {

class SQLite;

// The device's own database, "data-v3/device.sqlite3" under the data folder: the registry of spaces and
// which one is active, the account context with its first-binding snapshot, identity kinds, guest cloud
// state per origin and cached profiles. Synchronous and not thread-safe: DeviceStore runs it on its own
// executor. Several stores may share one file; read-compare-write steps each run in one transaction.
class DeviceStoreCore {
public:
    // Which space the device has open.
    struct Selection {
        enum class Kind {
            account, // an account space is active; accountID holds its id in lower case
            legacy,  // nothing registered as active yet
            local,   // the local space is active
        };
        Kind kind = Kind::legacy;
        QString accountID;

        static Selection account(QString accountID) { return {Kind::account, std::move(accountID)}; }
        static Selection legacy() { return {Kind::legacy, {}}; }
        static Selection local() { return {Kind::local, {}}; }
        bool operator==(const Selection&) const = default;
    };

    struct Registry {
        // Ready account spaces on the asked origin.
        QSet<QString> accounts;
        // Every registered account id with the origins it is registered under.
        QHash<QString, QSet<QString>> origins;
        bool operator==(const Registry&) const = default;
    };

    // No file access until the first operation.
    DeviceStoreCore(QString root, std::shared_ptr<const Clock> clock);
    ~DeviceStoreCore();
    DeviceStoreCore(const DeviceStoreCore&) = delete;
    DeviceStoreCore& operator=(const DeviceStoreCore&) = delete;

    const QString& root() const { return m_root; }
    // root + "/data-v3/device.sqlite3".
    QString databasePath() const;

    // The origin takes no part in the answer.
    Selection selection(const std::optional<QString>& origin = std::nullopt);
    std::optional<SpaceIdentity> activeIdentity();
    // The local file to merge into `identity` on its first binding, or none. The first call that gets past
    // the checks keeps a snapshot of `file`; later calls for the same space hand that snapshot back
    // unchanged, calls for another space fail with DatabaseError::identityMismatch.
    std::optional<TodoFile> firstBindingSource(const SpaceIdentity& identity, const TodoFile& file);
    // Without a context row nothing changes.
    void setAccountStatus(bool authenticated);
    Registry registry(const std::optional<QString>& origin = std::nullopt);
    CloudIdentityKind identityKind(const SpaceIdentity& identity);
    void setIdentityKind(const SpaceIdentity& identity, CloudIdentityKind kind);
    GuestCloudState guestCloudState(const QString& origin);
    void saveGuestCloudState(const GuestCloudState& state, const QString& origin);
    // True once a member account space was ever selected or a ready member space exists.
    bool hasFormalBinding();
    // Makes the space the active one. The local space cannot be selected while an account space is active.
    void select(const SpaceIdentity& identity, CloudIdentityKind kind);
    // A verified copy of the device database at a new file (SQLite::backup).
    void databaseBackup(const QString& destination);
    std::optional<CachedUserProfile> cachedProfile(const QString& accountID, const QString& origin);
    // Validates the profile; keeps it unless the cache holds the same or a newer revision.
    void cacheProfile(const UserProfile& profile, const QString& origin);

private:
    SQLite& open();

    QString m_root;
    std::shared_ptr<const Clock> m_clock;
    std::unique_ptr<SQLite> m_connection;
};

} // namespace veltrum
