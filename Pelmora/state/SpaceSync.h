#pragma once

#include "model/TodoFile.h"
#include "sync/CloudIdentityKind.h"
#include "sync/GuestCloudState.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace veltrum {
class AccountSpaceStore;
}

namespace pelmora {

// Where the sync of the bound space stands, in the controller's order.
enum class SyncPhase { idle, syncing, offline, signedOut, expired, terms, update, limited, error };

// The account sync controller as the state sees it: which account or guest space is bound, its saved
// view, and saving into it. The shell builds the controller and passes it in; without one the state
// behaves as with no space bound (the local store, the key "local", no guest transfer).
class SpaceSync : public QObject {
    Q_OBJECT
public:
    using RemoteChangeHandler = std::function<void(const veltrum::TodoFile&)>;

    explicit SpaceSync(QObject* parent = nullptr);
    ~SpaceSync() override;

    // A space is bound and its saved sync state is open.
    virtual bool active() const = 0;
    // The account or guest whose space is bound; nothing for the local space.
    virtual std::optional<QString> activeID() const = 0;
    // The service origin of the bound space ("https://host").
    virtual std::optional<QString> activeOrigin() const = 0;
    // True while a transfer of the guest cloud copy into an account is pending; the state refuses edits
    // and leaves reminders alone meanwhile. Changes are announced by the signal below.
    virtual bool blocksEditsForGuestMigration() const = 0;

    // The view of the bound space, or nothing when none is bound (the state then reads the local store).
    // Throws when opening the bound space fails.
    virtual QCoro::Task<std::optional<veltrum::TodoFile>> open() = 0;
    // Records the file's differences from the basis in the bound space and schedules a sync pass;
    // answers the file as the space now holds it. Calls are served in call order.
    virtual QCoro::Task<veltrum::TodoFile> save(veltrum::TodoFile file) = 0;
    // The bound space's current saved state (an empty file when none is open).
    virtual veltrum::TodoFile view() const = 0;
    // The file the next save is compared against.
    virtual void setBasis(const veltrum::TodoFile& file) = 0;
    // The bound account's space store; nothing while no account space is open.
    virtual std::shared_ptr<veltrum::AccountSpaceStore> store() const = 0;

    // Cloud saving without signing in, for the configured service origin.
    virtual veltrum::GuestCloudState guestCloud() const = 0;
    // The kind of the bound identity; nothing for the local space.
    virtual std::optional<veltrum::CloudIdentityKind> activeKind() const = 0;
    virtual SyncPhase phase() const = 0;
    // Whether cloud saving without signing in may be used here: never beside a signed-in account's binding;
    // otherwise with nothing bound, or with a guest of the configured origin bound.
    virtual bool canUseGuestCloud() const = 0;
    // The one-line sync status at `now`, translated.
    virtual QString label(const QDateTime& now) const = 0;

    // Where new merged views of the bound space go. One handler, replaced by every call; it is called only
    // while `owner` exists, so the controller never keeps its receiver alive or calls into a dead one.
    void setRemoteChangeHandler(QObject* owner, RemoteChangeHandler handler);

signals:
    void blocksEditsForGuestMigrationChanged();
    // Any of guestCloud, activeKind, phase, canUseGuestCloud or the status line may have changed.
    void changed();

protected:
    // Hands a new merged view to the handler on the main thread.
    void deliverRemoteChange(const veltrum::TodoFile& file);

private:
    QPointer<QObject> m_remoteOwner;
    RemoteChangeHandler m_remoteHandler;
};

} // namespace pelmora
