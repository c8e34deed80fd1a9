#pragma once

#include "storage/DeviceStoreCore.h"
#include "support/SerialExecutor.h"

#include <QFuture>

namespace veltrum {

// The device database as an actor: every call runs DeviceStoreCore's operation of the same name on this
// store's own worker, one at a time in call order, and hands back a future. Errors travel through the
// future with their own type. Stores for the same folder may exist side by side; SQLite's locks and
// "BEGIN IMMEDIATE" keep them apart.
class DeviceStore {
public:
    using Selection = DeviceStoreCore::Selection;
    using Registry = DeviceStoreCore::Registry;

    DeviceStore(QString root, std::shared_ptr<const Clock> clock);
    // Finishes the calls already made, then closes the connection.
    ~DeviceStore();
    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;

    const QString& root() const { return m_core->root(); }

    QFuture<Selection> selection(std::optional<QString> origin = std::nullopt);
    QFuture<std::optional<SpaceIdentity>> activeIdentity();
    QFuture<std::optional<TodoFile>> firstBindingSource(SpaceIdentity identity, TodoFile file);
    QFuture<void> setAccountStatus(bool authenticated);
    QFuture<Registry> registry(std::optional<QString> origin = std::nullopt);
    QFuture<CloudIdentityKind> identityKind(SpaceIdentity identity);
    QFuture<void> setIdentityKind(SpaceIdentity identity, CloudIdentityKind kind);
    QFuture<GuestCloudState> guestCloudState(QString origin);
    QFuture<void> saveGuestCloudState(GuestCloudState state, QString origin);
    QFuture<bool> hasFormalBinding();
    QFuture<void> select(SpaceIdentity identity, CloudIdentityKind kind);
    QFuture<void> databaseBackup(QString destination);
    QFuture<std::optional<CachedUserProfile>> cachedProfile(QString accountID, QString origin);
    QFuture<void> cacheProfile(UserProfile profile, QString origin);

private:
    std::unique_ptr<DeviceStoreCore> m_core;
    // Declared last so it goes first: its destructor runs the queued calls while the core still exists.
    SerialExecutor m_executor;
};

} // namespace veltrum
