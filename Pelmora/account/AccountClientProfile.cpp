// The account client's work on a signed-in session: the shared user profile with its copy in the device
// database, the display name, the device list and signing out.

#include "account/AccountClient.h"
#include "platform/L10n.h"
#include "state/AccountAccess.h"
#include "storage/DeviceStore.h"
#include "support/Text.h"

#include <QCoroFuture>
#include <QPointer>

namespace pelmora {

using veltrum::JSON;
using veltrum::UserProfile;

namespace {

const QString kProfileLoadFailed = QStringLiteral("Unable to load your profile. Try again.");
const QString kProfileCacheFailed =
    QStringLiteral("Your profile is saved online. The local profile cache could not be updated.");

// The reply of "/me/profile" as a profile of exactly this account.
UserProfile userProfileFromReply(const JSON::Object& reply, const QString& accountID)
{
    UserProfile profile = UserProfile::fromJSON(JSON(reply));
    profile.validate(accountID);
    return profile;
}

} // namespace

bool AccountClient::holdsProfile(const QString& accountID) const
{
    return m_profile && m_profile->id == accountID;
}

QCoro::Task<void> AccountClient::refreshUserProfile()
{
    if (m_userProfileFlight && m_userProfileFlight->generation == m_generation) {
        const veltrum::SharedTask<void> running = m_userProfileFlight->task;
        co_await running;
        co_return;
    }
    // A flight of an older generation is left to run out: its own checks drop what it brings back.
    const veltrum::Uuid id = veltrum::Uuid::generate();
    const veltrum::SharedTask<void> task(performUserProfileRefresh());
    m_userProfileFlight = UserProfileFlight{id, m_generation, task};
    const QPointer<AccountClient> self(this);
    co_await task;
    if (self && m_userProfileFlight && m_userProfileFlight->id == id)
        m_userProfileFlight.reset();
}

QCoro::Task<void> AccountClient::performUserProfileRefresh()
{
    if (!m_profile || m_profile->capabilities.profileRead != true || m_expired || m_pendingLogout)
        co_return;
    const qint64 generation = m_generation;
    const QString accountID = m_profile->id;
    const QPointer<AccountClient> self(this);

    // The device's copy shows a name at once while the service is asked; once a profile is held it only
    // lags behind.
    if (!m_userProfile && m_origin && m_profileStore) {
        const std::shared_ptr<veltrum::DeviceStore> store = m_profileStore;
        std::optional<veltrum::CachedUserProfile> cached;
        try {
            cached = co_await store->cachedProfile(accountID, m_origin->text);
        } catch (...) {
            cached.reset(); // an unreadable copy is no copy
        }
        if (!self || m_generation != generation || !holdsProfile(accountID))
            co_return;
        setCachedUserProfile(cached);
    }

    std::optional<UserProfile> fetched;
    try {
        const JSON::Object reply = co_await request(QStringLiteral("/me/profile"), QStringLiteral("GET"));
        if (self)
            fetched = userProfileFromReply(reply, accountID);
    } catch (...) {
        fetched.reset();
    }
    if (!self || m_generation != generation || !holdsProfile(accountID))
        co_return;
    if (!fetched) {
        setUserProfileMessage(L10n::tr(kProfileLoadFailed));
        co_return;
    }
    co_await applyUserProfile(*fetched, generation);
}

QCoro::Task<void> AccountClient::applyUserProfile(UserProfile profile, qint64 generation)
{
    if (m_generation != generation || !m_profile)
        co_return;
    if (veltrum::Text::lowerLocaleFree(m_profile->id) != veltrum::Text::lowerLocaleFree(profile.accountId))
        co_return;
    // Within a session the profile only moves forward; an equal revision may still correct the shown one.
    if (m_userProfile && !UserProfile::revisionIsAtLeast(profile.revision, m_userProfile->revision))
        co_return;
    setUserProfile(profile);
    setUserProfileMessage(std::nullopt);

    if (!m_profileStore || !m_origin)
        co_return;
    const std::shared_ptr<veltrum::DeviceStore> store = m_profileStore;
    const QPointer<AccountClient> self(this);
    bool cached = true;
    try {
        co_await store->cacheProfile(profile, m_origin->text);
    } catch (...) {
        cached = false;
    }
    if (self && !cached && m_generation == generation)
        setUserProfileMessage(L10n::tr(kProfileCacheFailed));
}

QCoro::Task<void> AccountClient::saveDisplayName(QString name, QString baseRevision)
{
    if (!m_profile || m_profile->capabilities.profileWrite != true || m_expired || m_pendingLogout || !m_online)
        throw AccountFailure(QStringLiteral("offline"));
    const std::optional<QString> normalized = UserProfile::normalizeName(name);
    const qint64 generation = m_generation;
    const QString accountID = m_profile->id;
    const QPointer<AccountClient> self(this);

    JSON::Object body;
    body.insert(QStringLiteral("display_name"), normalized ? JSON(*normalized) : JSON(nullptr));
    body.insert(QStringLiteral("base_revision"), JSON(baseRevision));

    std::exception_ptr failure;
    try {
        const JSON::Object reply =
            co_await request(QStringLiteral("/me/profile"), QStringLiteral("PATCH"), std::move(body));
        if (!self)
            throw AccountFailure(QStringLiteral("session_expired"));
        const UserProfile saved = userProfileFromReply(reply, accountID);
        if (m_generation != generation || !holdsProfile(accountID))
            throw AccountFailure(QStringLiteral("session_expired"));
        // An older revision than the one shown is not shown; the save itself still succeeded.
        co_await applyUserProfile(saved, generation);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    // A refusal that carries the service's current profile (a conflict) shows it before the caller learns
    // of the refusal, as long as it belongs to this session and account.
    std::optional<UserProfile> current;
    try {
        std::rethrow_exception(failure);
    } catch (const AccountFailure& refused) {
        if (refused.currentProfile && self && m_generation == generation && holdsProfile(accountID))
            current = refused.currentProfile;
    } catch (...) {
    }
    if (current) {
        current->validate(accountID); // a foreign or malformed profile: its error replaces the refusal
        co_await applyUserProfile(*current, generation);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> AccountClient::loadDevices()
{
    const qint64 generation = m_generation;
    const QPointer<AccountClient> self(this);
    const JSON::Object reply = co_await request(QStringLiteral("/sessions"), QStringLiteral("GET"));
    // After a sign-out, or a sign-in to another account, this list belongs to a session we no longer hold:
    // showing it would put the previous account's devices in the new account's view.
    if (!self || m_generation != generation)
        co_return;
    const auto items = reply.constFind(QStringLiteral("items"));
    const Devices devices =
        items == reply.constEnd() ? Devices() : AccountDevice::listFromJSON(*items, QStringLiteral("items"));
    setDevices(devices);
}

QCoro::Task<void> AccountClient::logout(bool all)
{
    const QPointer<AccountClient> self(this);
    if (all) {
        co_await request(QStringLiteral("/auth/logout-all"), QStringLiteral("POST"));
        if (!self)
            co_return;
    }

    AccountCredentials next = m_saved;
    // With `all` the service has ended every session; otherwise this one's sign-out is owed until it arrives.
    if (!all && next.active)
        next.pending.append(*next.active);
    next.active.reset();
    m_credentials->write(next);

    ++m_generation;
    m_saved = next;
    setProfile(std::nullopt);
    setUserProfile(std::nullopt);
    setCachedUserProfile(std::nullopt);
    setUserProfileMessage(std::nullopt);
    setDevices({});
    setExpired(false);
    setPendingLogout(!next.pending.isEmpty());

    if (all)
        co_return;
    try {
        co_await finishPendingLogout();
    } catch (...) {
        // Signed out here all the same; the owed sign-outs stay queued and `pendingLogout` says so.
    }
}

} // namespace pelmora
