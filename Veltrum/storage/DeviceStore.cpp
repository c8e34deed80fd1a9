/*
 * Offers the operations of DeviceStoreCore as asynchronous calls. Each method packs its arguments
 * into a task, hands it to m_executor and returns a future at once; the work and its result come
 * from the core method of the same name. No method here calls the core directly, so all access
 * made through this class goes by way of the executor.
 */
#include "storage/DeviceStore.h"

namespace veltrum {

// The core is held through a pointer, so its address stays the same for the life of the store. The
// tasks rely on this, as they capture the bare pointer and do not keep the core alive.
DeviceStore::DeviceStore(QString root, std::shared_ptr<const Clock> clock)
    : m_core(std::make_unique<DeviceStoreCore>(std::move(root), std::move(clock))),
      m_executor(QStringLiteral("DeviceStore"))
{
}

DeviceStore::~DeviceStore() = default;

QFuture<DeviceStore::Selection> DeviceStore::selection(std::optional<QString> origin)
{
    // The argument is taken by value and moved into the task, so nothing refers to the caller's
    // variables once this returns. The same holds for the other methods with arguments.
    return m_executor.run([core = m_core.get(), origin = std::move(origin)] { return core->selection(origin); });
}

QFuture<std::optional<SpaceIdentity>> DeviceStore::activeIdentity()
{
    return m_executor.run([core = m_core.get()] { return core->activeIdentity(); });
}

QFuture<std::optional<TodoFile>> DeviceStore::firstBindingSource(SpaceIdentity identity, TodoFile file)
{
    // Identity and file travel together in one task, so the core sees the pair as it was when the
    // call was made, even if the caller changes its own copies meanwhile.
    return m_executor.run([core = m_core.get(), identity = std::move(identity), file = std::move(file)] {
        return core->firstBindingSource(identity, file);
    });
}

QFuture<void> DeviceStore::setAccountStatus(bool authenticated)
{
    // The task returns nothing, so the future tells only that the work is over. A caller that
    // needs the new status in place has to wait for it.
    return m_executor.run([core = m_core.get(), authenticated] { core->setAccountStatus(authenticated); });
}

QFuture<DeviceStore::Registry> DeviceStore::registry(std::optional<QString> origin)
{
    return m_executor.run([core = m_core.get(), origin = std::move(origin)] { return core->registry(origin); });
}

QFuture<CloudIdentityKind> DeviceStore::identityKind(SpaceIdentity identity)
{
    return m_executor.run(
        [core = m_core.get(), identity = std::move(identity)] { return core->identityKind(identity); });
}

QFuture<void> DeviceStore::setIdentityKind(SpaceIdentity identity, CloudIdentityKind kind)
{
    return m_executor.run(
        [core = m_core.get(), identity = std::move(identity), kind] { core->setIdentityKind(identity, kind); });
}

QFuture<GuestCloudState> DeviceStore::guestCloudState(QString origin)
{
    return m_executor.run([core = m_core.get(), origin = std::move(origin)] { return core->guestCloudState(origin); });
}

QFuture<void> DeviceStore::saveGuestCloudState(GuestCloudState state, QString origin)
{
    // The captures are const inside the task, so the core is handed the state and origin as
    // read-only values.
    return m_executor.run([core = m_core.get(), state = std::move(state), origin = std::move(origin)] {
        core->saveGuestCloudState(state, origin);
    });
}

QFuture<bool> DeviceStore::hasFormalBinding()
{
    return m_executor.run([core = m_core.get()] { return core->hasFormalBinding(); });
}

QFuture<void> DeviceStore::select(SpaceIdentity identity, CloudIdentityKind kind)
{
    return m_executor.run(
        [core = m_core.get(), identity = std::move(identity), kind] { core->select(identity, kind); });
}

QFuture<void> DeviceStore::databaseBackup(QString destination)
{
    return m_executor.run(
        [core = m_core.get(), destination = std::move(destination)] { core->databaseBackup(destination); });
}

QFuture<std::optional<CachedUserProfile>> DeviceStore::cachedProfile(QString accountID, QString origin)
{
    return m_executor.run([core = m_core.get(), accountID = std::move(accountID), origin = std::move(origin)] {
        return core->cachedProfile(accountID, origin);
    });
}

QFuture<void> DeviceStore::cacheProfile(UserProfile profile, QString origin)
{
    return m_executor.run([core = m_core.get(), profile = std::move(profile), origin = std::move(origin)] {
        core->cacheProfile(profile, origin);
    });
}

} // namespace veltrum
