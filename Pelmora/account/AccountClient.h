#pragma once

#include "account/AccountChallenge.h"
#include "account/AccountCredentialStore.h"
#include "account/AccountCredentials.h"
#include "account/AccountDevice.h"
#include "account/AccountOrigin.h"
#include "account/AccountProfile.h"
#include "account/AccountSession.h"
#include "account/GuestClaimReceipt.h"
#include "account/GuestProfile.h"
#include "account/GuestUpgradeProof.h"
#include "platform/BundleInfo.h"
#include "state/AccountAccess.h"
#include "support/Async.h"
#include "support/Json.h"
#include "support/Uuid.h"
#include "sync/GuestCloudState.h"
#include "sync/UserProfile.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace veltrum {
class AppLog;
class Clock;
class DeviceStore;
} // namespace veltrum

namespace pelmora {

// The account service client, the program's one: every call to the service goes through request().
// Main thread only.
//
// Observation: every observed member has a getter and a NOTIFY signal; a write notifies only when the value
// really changed (records compared field by field), except `devices`, which notifies on every assignment.
// Views that read several members listen to changed() instead: it comes at most once per event-loop turn,
// after the writes. `status` is derived and recomputed on every read.
//
// Sessions: `m_generation` rises whenever a session is installed or a sign-out begins. Every operation that
// waits notes it first and drops what it brings back when it has changed, so a late reply never lands in
// another session (or another account).
class AccountClient : public AccountAccess {
    Q_OBJECT

public:
    using OptionalProfile = std::optional<AccountProfile>;
    using OptionalGuestProfile = std::optional<GuestProfile>;
    using OptionalUserProfile = std::optional<veltrum::UserProfile>;
    using OptionalCachedProfile = std::optional<veltrum::CachedUserProfile>;
    using OptionalText = std::optional<QString>;
    using Devices = QList<AccountDevice>;

private:
    Q_PROPERTY(OptionalProfile profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(OptionalGuestProfile guestProfile READ guestProfile NOTIFY guestProfileChanged)
    Q_PROPERTY(bool guestTermsUpdateRequired READ guestTermsUpdateRequired NOTIFY guestTermsUpdateRequiredChanged)
    Q_PROPERTY(OptionalUserProfile userProfile READ userProfile NOTIFY userProfileChanged)
    Q_PROPERTY(OptionalCachedProfile cachedUserProfile READ cachedUserProfile NOTIFY cachedUserProfileChanged)
    Q_PROPERTY(OptionalText userProfileMessage READ userProfileMessage NOTIFY userProfileMessageChanged)
    Q_PROPERTY(Devices devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(bool expired READ expired NOTIFY expiredChanged)
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(bool pendingLogout READ pendingLogout NOTIFY pendingLogoutChanged)
    Q_PROPERTY(OptionalText message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool showAccount READ showAccount WRITE setShowAccount NOTIFY showAccountChanged)
    Q_PROPERTY(QString lastEmail READ lastEmail NOTIFY lastEmailChanged)
    Q_PROPERTY(QString status READ status)

public:
    // Extra request header fields by name.
    using Headers = QMap<QString, QString>;

    // The rules of the password checklist; true means the rule is met.
    struct PasswordRules {
        bool length = false; // 8 to 128 Unicode scalars after NFC
        bool common = false; // neither a common password nor the account's e-mail address
        friend bool operator==(const PasswordRules&, const PasswordRules&) = default;
    };

    // `origin` is validated like a configured one: anything but a valid https origin leaves the client
    // without one, and every request then fails with "not_configured". Without a session the client builds
    // AccountSession::standard(); without a store, AccountCredentialVault::bundled() for the origin's text
    // ("unconfigured" without an origin). Reads no credentials. `log` defaults to the shared logger, `clock` to the
    // system's.
    explicit AccountClient(const std::optional<QString>& origin = configuredOrigin(BundleInfo::main()),
                           std::shared_ptr<AccountSession> session = nullptr,
                           std::shared_ptr<AccountCredentialStore> credentials = nullptr,
                           veltrum::AppLog* log = nullptr, std::shared_ptr<veltrum::Clock> clock = nullptr,
                           QObject* parent = nullptr);
    ~AccountClient() override;

    // An https origin: the text begins "https:" exactly, and parses strictly with a host and without user,
    // password, query or fragment; its path is empty or "/". Nothing is normalised.
    static std::optional<AccountOrigin> validatedOrigin(const std::optional<QString>& text);
    // The text of the configured origin: PELMORA_API_ORIGIN when it is set at all (even empty), else the
    // text value of "PelmoraAPIOrigin" in the bundle information. No address is built in.
    static std::optional<QString> configuredOrigin(const BundleInfo& info = BundleInfo::main());
    // One path segment made of an id from outside (the service's, the device database's): everything but
    // the unreserved characters percent-encoded, so "/", "?", "#" and dot-segments cannot change what the path
    // names.
    static QString pathSegment(const QString& id);

    // A reply's "Retry-After" in seconds: only an optional sign and decimal digits, saturated at the limits
    // of the type; an HTTP date, any other text or no header at all is 0.
    static qint64 retryAfter(const QByteArray& header);

    // The accepted origin's URL; nothing without one.
    std::optional<QUrl> origin() const override;
    // The accepted origin with the text it was configured as.
    const std::optional<AccountOrigin>& accountOrigin() const { return m_origin; }
    AccountSession& session() const { return *m_session; }
    AccountCredentialStore& credentials() const { return *m_credentials; }

    // ---- Observed state -------------------------------------------------------------------------------------
    // The signed-in account as "/me" last described it; absent when signed out or not loaded yet.
    const OptionalProfile& profile() const { return m_profile; }
    // The guest cloud identity and whether its terms must be accepted again.
    const OptionalGuestProfile& guestProfile() const { return m_guestProfile; }
    bool guestTermsUpdateRequired() const override { return m_guestTermsUpdateRequired; }
    // The account's shared profile (display name) of this session, and the copy the device database held.
    const OptionalUserProfile& userProfile() const { return m_userProfile; }
    const OptionalCachedProfile& cachedUserProfile() const { return m_cachedUserProfile; }
    // A sentence about the profile (a failed load, a cache that could not be written).
    const OptionalText& userProfileMessage() const { return m_userProfileMessage; }
    // The signed-in devices as last loaded, in the service's order.
    const Devices& devices() const { return m_devices; }
    // The service turned the stored session down.
    bool expired() const { return m_expired; }
    // The last exchange of the current session generation reached the service.
    bool online() const { return m_online; }
    // The stored credentials hold sessions whose sign-out has not reached the service yet.
    bool pendingLogout() const { return m_pendingLogout; }
    // The sentence of the last failed restore, refresh or sign-out that has no form of its own to show it.
    const OptionalText& message() const { return m_message; }
    // A request to turn the settings window to its account page; the window sets it back.
    bool showAccount() const override { return m_showAccount; }
    void setShowAccount(bool show) override;
    // The address of the stored or signed-in account; empty when none is known.
    const QString& lastEmail() const { return m_lastEmail; }
    // The English status line; callers translate it.
    QString status() const;

    // The device database the profile copy lives in; without one no profile is cached or read back.
    std::shared_ptr<veltrum::DeviceStore> profileStore() const override { return m_profileStore; }
    void setProfileStore(std::shared_ptr<veltrum::DeviceStore> store) override { m_profileStore = std::move(store); }

    // Where the "device_name" of sign-in requests comes from: the computer's name, or nothing when the system
    // gives none ("Linux" is sent then; an empty name is sent as it is). The desktop's by default.
    using DeviceNameSource = std::function<std::optional<QString>()>;
    void setDeviceNameSource(DeviceNameSource source) { m_deviceNameSource = std::move(source); }

    // ---- Session ---------------------------------------------------------------------------------------------
    // Reads the stored credentials once per process (never without an origin), then refresh(). A failed read
    // leaves the client unrestored, with the failure's sentence in `message`, so a later call tries again.
    // Never throws.
    QCoro::Task<void> restore();
    // Ends the sign-outs still owed to the service, then reloads the stored session's profile. Failures end
    // up in `message`. Returns at once while another refresh runs, and before restore(). Never throws.
    QCoro::Task<void> refresh();
    // Signs each pending session out at the service, in order, storing the credentials after each one that
    // ended. Stops at the first other failure and throws it (AccountFailure or the store's error); a second
    // call while one runs throws "service_unavailable" at once.
    QCoro::Task<void> finishPendingLogout();

    // ---- Sign-in and registration -----------------------------------------------------------------------------
    // E-mail, password, code and ticket are sent exactly as given. Each operation that starts a session throws
    // the request's failures, "service_unavailable" for a reply without a session token, the store's error
    // when the session cannot be stored (the service is then told to end it), or the profile load's failure
    // (the session then stays installed).

    // Signs in with a password.
    QCoro::Task<void> passwordSignIn(QString email, QString password);
    // Asks the service to e-mail a code. Stores nothing: the caller hands the challenge back to verify().
    QCoro::Task<AccountChallenge> challenge(QString email);
    // Checks the code. An address without an account gets a registration ticket back (and nothing is
    // installed); otherwise the session is installed and nothing is returned.
    QCoro::Task<std::optional<QString>> verify(AccountChallenge challenge, QString code, veltrum::Uuid verificationID);
    // Creates the account of a ticket. With `guest`, the guest copy it names moves into the new account: its
    // stored guest credentials must be that guest's ("guest_expired" without sending otherwise), and stay.
    QCoro::Task<void> registerAccount(QString ticket, QString password, std::optional<GuestUpgradeProof> guest);

    // ---- Sync ----------------------------------------------------------------------------------------------
    // A requester bound to the current session of `accountID` (compared without regard to case, sent as
    // given). Throws "unauthorized" without a usable session of that account, and "client_update_required"
    // when the service does not bind sync to accounts. The requester fails with "account_context_mismatch"
    // once the session has changed, and drops a reply that arrives after such a change.
    std::shared_ptr<veltrum::SyncRequester> syncRequester(const QString& accountID) override;

    // ---- Guest cloud sessions -------------------------------------------------------------------------------
    // The anonymous cloud copy lives under a guest session. Its provisioning key is this computer's proof that
    // the copy is its own: stored before the service is first asked and reused by every later attempt, so a
    // lost reply never orphans the guest account. Only `replacingExpired` and forgetGuestCredentials() drop it.
    //
    // `m_guestGeneration` rises whenever the guest credentials or their token are dropped (and on nothing else);
    // guest requests note it and refuse what comes back after it moved.

    // Makes sure a live guest session exists and returns its profile: reuses the stored session, else checks
    // the service's policy and provisions one with the stored (or a new) key. `replacingExpired` drops the
    // stored guest first, key included, so a new guest account is made; `reviewingTerms` provisions again with
    // the current terms instead of failing "terms_update_required". Throws "guest_upgrade_required",
    // "guest_version_required", "terms_update_required", "secure_storage_unavailable" (no random bytes),
    // "guest_provision_conflict" (an unusable reply, or the guest credentials changed while it was awaited;
    // nothing is stored then), "guest_credentials_missing", the request's and the store's failures.
    QCoro::Task<GuestProfile> provisionGuest(bool replacingExpired, bool reviewingTerms);
    // Reads the stored guest session's profile into `guestProfile` and `guestTermsUpdateRequired`. Throws
    // "guest_credentials_missing" without a stored token and account id, "account_context_mismatch" when the
    // guest state changed meanwhile or the profile is another identity's.
    QCoro::Task<GuestProfile> refreshGuest();
    // A requester bound to the stored guest session of `accountID` (compared without regard to case, sent as
    // given). Throws "guest_credentials_missing" without a stored guest token and account id, or for another
    // account. Its calls fail with "account_context_mismatch" once the guest session was dropped or renewed.
    std::shared_ptr<veltrum::SyncRequester> guestSyncRequester(const QString& accountID);
    // Stores the credentials without the guest and forgets the guest state. Works on the credentials held now,
    // without reading the store; a refused write throws and changes nothing.
    void forgetGuestCredentials();

    // Where provisioning keys come from: `count` bytes from a cryptographically secure source, or nothing when
    // the source failed. The system's getrandom(2) by default.
    using RandomSource = std::function<std::optional<QByteArray>(qsizetype count)>;
    void setRandomSource(RandomSource source) { m_randomSource = std::move(source); }
    // `count` bytes of getrandom(2); nothing on an error or a short read.
    static std::optional<QByteArray> systemRandomBytes(qsizetype count);

    // ---- Guest claims ------------------------------------------------------------------------------------------
    // Moving the guest copy into the signed-in account. Each call runs under the member session, bound to the
    // transfer's account, and returns only a receipt of that very transfer: same operation, guest, account and
    // source revision, status "committed" or "acknowledged" (else "guest_claim_conflict"). Throws
    // "account_context_mismatch" when the transfer's account is not the usable signed-in one, or the session
    // changed while the reply was on its way.

    // Creates the claim, with a live guest session's token as proof ("guest_credentials_missing" when the stored
    // guest is not the transfer's, checked before any request).
    QCoro::Task<GuestClaimReceipt> claimGuest(veltrum::GuestCloudTransition transition);
    // Reads the receipt of an existing claim.
    QCoro::Task<GuestClaimReceipt> guestClaimReceipt(veltrum::GuestCloudTransition transition);
    // Tells the service the account's copy is saved; the reply must still be the transfer's receipt.
    QCoro::Task<void> acknowledgeGuestClaim(veltrum::GuestCloudTransition transition);

    // ---- Profile, devices, sign-out ----------------------------------------------------------------------
    // Loads the shared profile of the signed-in account, at most one request per session generation (later
    // callers wait for it). Runs to its end even when the caller goes away. Never throws.
    QCoro::Task<void> refreshUserProfile();
    // Saves the display name as typed (normalised first; nothing clears it) against `baseRevision`. Throws
    // "offline" without sending when the account may not write its profile, the session expired, a sign-out
    // is owed or the service is unreachable; the name rule's error; the service's failures (a conflict shows
    // the service's current profile first); "session_expired" when the session changed meanwhile.
    QCoro::Task<void> saveDisplayName(QString name, QString baseRevision);
    // Replaces `devices` with the service's list. A reply that comes back after the session changed is
    // dropped. Throws the service's failures and a decoding error, leaving `devices` as it was.
    QCoro::Task<void> loadDevices();
    // Signs this device out: with `all` the service ends every session first (its failure changes nothing);
    // otherwise the active session's sign-out is queued and tried at once, its failure ignored. Done once the
    // credentials are written, online or not; a store that refuses the write changes nothing.
    QCoro::Task<void> logout(bool all);

    // One exchange with the service. `path` is below "/v1", begins with "/" and may carry an already
    // percent-encoded query after "?". The bearer token is `token` when given, else the stored session's;
    // it is sent when `authenticated`. `expectedAccountID` binds the request to one account. Returns the
    // reply's JSON object ({} for any other reply body). Throws AccountFailure, or the JSONError of a body
    // that cannot be written.
    QCoro::Task<veltrum::JSON::Object> request(QString path, QString method,
                                               std::optional<veltrum::JSON::Object> body = std::nullopt,
                                               std::optional<QString> token = std::nullopt, bool authenticated = true,
                                               std::optional<QString> expectedAccountID = std::nullopt,
                                               Headers headers = {});

    // The sentence shown for any error of the account layer (AccountMessages::message).
    static QString message(const std::exception& error);
    // Both rules, always both computed. Reads no state and never fails.
    static PasswordRules passwordRules(const QString& password, const QString& email);
    // The passwords refused as common: whole lower-case passwords of 8 to 11 ASCII letters and digits.
    static const QStringList& commonPasswords();

signals:
    // Once per event-loop turn at most, after the writes, when any observed member was written.
    void changed();

    void profileChanged();
    void guestProfileChanged();
    void userProfileChanged();
    void cachedUserProfileChanged();
    void userProfileMessageChanged();
    void devicesChanged();
    void expiredChanged();
    void onlineChanged();
    void pendingLogoutChanged();
    void messageChanged();
    void lastEmailChanged();

protected:
    void setProfile(const OptionalProfile& profile);
    void setGuestProfile(const OptionalGuestProfile& profile);
    void setGuestTermsUpdateRequired(bool required);
    void setUserProfile(const OptionalUserProfile& profile);
    void setCachedUserProfile(const OptionalCachedProfile& profile);
    void setUserProfileMessage(const OptionalText& message);
    void setDevices(const Devices& devices);
    void setExpired(bool expired);
    void setOnline(bool online);
    void setPendingLogout(bool pending);
    void setMessage(const OptionalText& message);
    void setLastEmail(const QString& email);

    // The credentials as last read or written: changed only by writing a copy through the store first.
    AccountCredentials m_saved;
    // Raised by one whenever a session is installed or a sign-out begins; a reply to a request that began
    // under another generation leaves `online` alone.
    qint64 m_generation = 0;
    // The stored credentials have been read in this process.
    bool m_restored = false;
    // Raised by one whenever the guest credentials or their token are dropped.
    qint64 m_guestGeneration = 0;

private:
    using Notify = void (AccountClient::*)();
    friend class AccountSessionRequester;
    friend class AccountGuestRequester;

    // A reply of the service: its JSON object ({} for any other body), and the bytes as received when they
    // were a JSON object.
    struct Reply {
        veltrum::JSON::Object object;
        std::optional<QByteArray> objectBytes;
    };
    // What request() does, with the reply's bytes kept.
    QCoro::Task<Reply> exchange(QString path, QString method, std::optional<veltrum::JSON::Object> body,
                                std::optional<QString> token, bool authenticated,
                                std::optional<QString> expectedAccountID, Headers headers);

    // What a requester of the signed-in account speaks for.
    struct SessionBinding {
        QString accountID; // as the caller gave it
        QString token;
        qint64 generation = 0;
    };
    // The session is still the bound one: same generation and token; with `account` also the bound account's
    // profile held and the session not marked expired.
    bool bindingHolds(const SessionBinding& binding, bool account) const;
    // One call of a requester: the body's JSON object (an array goes without a body), sent with the bound
    // token and account; gives back the reply's bytes as received, or "{}".
    QCoro::Task<QByteArray> sessionRequest(SessionBinding binding, QString path, QString method,
                                           std::optional<QByteArray> body);

    // What a requester of the guest session speaks for.
    struct GuestBinding {
        QString accountID; // as the caller gave it
        QString token;
        qint64 guestGeneration = 0;
    };
    // One call of a guest requester, checked like sessionRequest().
    QCoro::Task<QByteArray> guestRequest(GuestBinding binding, QString path, QString method,
                                         std::optional<QByteArray> body);
    // Stores `next` and adopts it; the store's failure is thrown and nothing changes.
    void storeCredentials(const AccountCredentials& next);
    // Drops the stored guest (`token` only, or all of it) and raises the guest generation.
    void dropGuest(bool tokenOnly);
    // The three claim calls' common exchange: the member session bound to the transfer's account, the reply
    // checked as the transfer's receipt.
    QCoro::Task<GuestClaimReceipt> memberClaimRequest(QString path, veltrum::GuestCloudTransition transition,
                                                      QString method, std::optional<veltrum::JSON::Object> body,
                                                      Headers headers);
    // The signed-in session may speak for `accountID` in a claim: its profile, not expired, no sign-out owed,
    // a token stored.
    bool claimContextHolds(const QString& accountID) const;

    // Reads the stored credentials when nothing has read them yet in this process, then ends the sign-outs
    // still owed; both failures are thrown.
    QCoro::Task<void> prepareSignIn();
    // Stores and adopts the session of a sign-in reply, then loads its profile.
    QCoro::Task<void> install(veltrum::JSON::Object reply);
    // Tells the service, without waiting, that a session this device no longer uses is over.
    void endReplacedSession(QString token);
    // The name sign-in requests give this device.
    QString deviceName() const;

    // Stores `value`; when it differs from the stored one, notifies `notify` and queues changed().
    template <typename T> bool assign(T& member, const T& value, Notify notify)
    {
        if (member == value)
            return false;
        member = value;
        notifyWritten(notify);
        return true;
    }
    void notifyWritten(Notify notify);
    void emitCoalesced();

    // GET "/me" under the stored session and what follows from its answer: the account profile, the e-mail
    // stored when it changed, `expired` and `message` cleared, and a user-profile refresh started.
    QCoro::Task<void> loadProfile();
    // The steps of one user-profile refresh; the flight record keeps it single.
    QCoro::Task<void> performUserProfileRefresh();
    // Shows `profile` when the session is still `generation`'s, the account is the signed-in one and the
    // revision does not go back, then caches it. Never throws.
    QCoro::Task<void> applyUserProfile(veltrum::UserProfile profile, qint64 generation);
    // The signed-in account is still the one whose id is exactly `accountID`.
    bool holdsProfile(const QString& accountID) const;

    struct UserProfileFlight {
        veltrum::Uuid id;
        qint64 generation = 0;
        veltrum::SharedTask<void> task;
    };

    const std::optional<AccountOrigin> m_origin;
    const std::shared_ptr<AccountSession> m_session;
    const std::shared_ptr<AccountCredentialStore> m_credentials;
    veltrum::AppLog* const m_log;
    const std::shared_ptr<veltrum::Clock> m_clock;
    DeviceNameSource m_deviceNameSource;
    RandomSource m_randomSource;

    OptionalProfile m_profile;
    OptionalGuestProfile m_guestProfile;
    bool m_guestTermsUpdateRequired = false;
    OptionalUserProfile m_userProfile;
    OptionalCachedProfile m_cachedUserProfile;
    OptionalText m_userProfileMessage;
    Devices m_devices;
    bool m_expired = false;
    bool m_online = true;
    bool m_pendingLogout = false;
    OptionalText m_message;
    bool m_showAccount = false;
    QString m_lastEmail;

    bool m_refreshing = false;
    bool m_revoking = false;
    std::shared_ptr<veltrum::DeviceStore> m_profileStore;
    std::optional<UserProfileFlight> m_userProfileFlight;
    bool m_coalescedPosted = false;
};

} // namespace pelmora
