#include "account/AccountClient.h"

#include "account/AccountCredentialVault.h"
#include "log/AppLog.h"
#include "state/AccountMessages.h"
#include "support/Clock.h"
#include "support/Text.h"

#include <QSet>

namespace pelmora {

using veltrum::Text::canonicallyEqual;

namespace {

constexpr qsizetype kPasswordMinScalars = 8;
constexpr qsizetype kPasswordMaxScalars = 128;

} // namespace

AccountClient::AccountClient(const std::optional<QString>& origin, std::shared_ptr<AccountSession> session,
                             std::shared_ptr<AccountCredentialStore> credentials, veltrum::AppLog* log,
                             std::shared_ptr<veltrum::Clock> clock, QObject* parent)
    : AccountAccess(parent), m_origin(validatedOrigin(origin)),
      m_session(session ? std::move(session) : std::shared_ptr<AccountSession>(AccountSession::standard())),
      m_credentials(credentials ? std::move(credentials)
                                : AccountCredentialVault::bundled(
                                      m_origin ? m_origin->text : QStringLiteral("unconfigured"), log)),
      m_log(log ? log : &veltrum::AppLog::shared()), m_clock(clock ? std::move(clock) : veltrum::Clock::system())
{
}

AccountClient::~AccountClient() = default;

std::optional<QUrl> AccountClient::origin() const
{
    if (!m_origin)
        return std::nullopt;
    return m_origin->url;
}

std::optional<AccountOrigin> AccountClient::validatedOrigin(const std::optional<QString>& text)
{
    // QUrl lower-cases the scheme, so the exact spelling is checked on the text itself.
    if (!text || !text->startsWith(QLatin1String("https:")))
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    // QUrl forgets an empty user part ("https://@host"), so any "@" in the authority refuses the text.
    if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')) ||
        text->section(QLatin1Char('/'), 2, 2).contains(QLatin1Char('@')))
        return std::nullopt;
    // hasQuery() and hasFragment() are true for a bare "?" or "#" too.
    if (url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != QLatin1String("/"))
        return std::nullopt;
    return AccountOrigin{*text, url};
}

std::optional<QString> AccountClient::configuredOrigin(const BundleInfo& info)
{
    // Set but invalid, it still hides the bundle's value: there is then no origin at all.
    if (qEnvironmentVariableIsSet("PELMORA_API_ORIGIN"))
        return qEnvironmentVariable("PELMORA_API_ORIGIN");
    return info.string(QStringLiteral("PelmoraAPIOrigin"));
}

QString AccountClient::pathSegment(const QString& id)
{
    // Everything but ALPHA, DIGIT, "-", ".", "_" and "~". A segment of only dots would still move the path:
    // "." and ".." are dot-segments, and QUrl decodes "%2E" back to a dot before the path is resolved. So its
    // dots are sent as the text "%2E", which names no other resource: the service answers for an id it does
    // not know.
    QByteArray encoded = QUrl::toPercentEncoding(id);
    if (!encoded.isEmpty() && encoded.count('.') == encoded.size())
        encoded.replace(".", "%252E");
    return QString::fromLatin1(encoded);
}

// ---- Observation -------------------------------------------------------------------------------------------

void AccountClient::notifyWritten(Notify notify)
{
    emit(this->*notify)();
    if (m_coalescedPosted)
        return;
    m_coalescedPosted = true;
    // Queued, so views redraw once per turn and never inside the write itself.
    QMetaObject::invokeMethod(this, &AccountClient::emitCoalesced, Qt::QueuedConnection);
}

void AccountClient::emitCoalesced()
{
    m_coalescedPosted = false;
    emit changed();
}

void AccountClient::setProfile(const OptionalProfile& profile)
{
    assign(m_profile, profile, &AccountClient::profileChanged);
}

void AccountClient::setGuestProfile(const OptionalGuestProfile& profile)
{
    assign(m_guestProfile, profile, &AccountClient::guestProfileChanged);
}

void AccountClient::setGuestTermsUpdateRequired(bool required)
{
    assign(m_guestTermsUpdateRequired, required, &AccountClient::guestTermsUpdateRequiredChanged);
}

void AccountClient::setUserProfile(const OptionalUserProfile& profile)
{
    assign(m_userProfile, profile, &AccountClient::userProfileChanged);
}

void AccountClient::setCachedUserProfile(const OptionalCachedProfile& profile)
{
    assign(m_cachedUserProfile, profile, &AccountClient::cachedUserProfileChanged);
}

void AccountClient::setUserProfileMessage(const OptionalText& message)
{
    assign(m_userProfileMessage, message, &AccountClient::userProfileMessageChanged);
}

void AccountClient::setDevices(const Devices& devices)
{
    // Devices have no equality of their own: every list is news, an equal one too.
    m_devices = devices;
    notifyWritten(&AccountClient::devicesChanged);
}

void AccountClient::setExpired(bool expired)
{
    assign(m_expired, expired, &AccountClient::expiredChanged);
}

void AccountClient::setOnline(bool online)
{
    assign(m_online, online, &AccountClient::onlineChanged);
}

void AccountClient::setPendingLogout(bool pending)
{
    assign(m_pendingLogout, pending, &AccountClient::pendingLogoutChanged);
}

void AccountClient::setMessage(const OptionalText& message)
{
    assign(m_message, message, &AccountClient::messageChanged);
}

void AccountClient::setShowAccount(bool show)
{
    assign(m_showAccount, show, &AccountClient::showAccountChanged);
}

void AccountClient::setLastEmail(const QString& email)
{
    assign(m_lastEmail, email, &AccountClient::lastEmailChanged);
}

QString AccountClient::status() const
{
    if (m_expired)
        return QStringLiteral("Sign-in expired");
    if (!m_online)
        return QStringLiteral("Offline");
    if (m_profile && m_profile->capabilities.sync)
        return QStringLiteral("Not synced yet");
    return QStringLiteral("Sync is not available yet. Your tasks stay on this device.");
}

QString AccountClient::message(const std::exception& error)
{
    return AccountMessages::message(error);
}

const QStringList& AccountClient::commonPasswords()
{
    // Each entry passes the length rule on its own, so only this list can refuse it.
    static const QStringList list = {
        QStringLiteral("password"),   QStringLiteral("password1"), QStringLiteral("password123"),
        QStringLiteral("12345678"),   QStringLiteral("123456789"), QStringLiteral("1234567890"),
        QStringLiteral("11111111"),   QStringLiteral("00000000"),  QStringLiteral("87654321"),
        QStringLiteral("123123123"),  QStringLiteral("qwertyui"),  QStringLiteral("qwerty123"),
        QStringLiteral("qwertyuiop"), QStringLiteral("1q2w3e4r"),  QStringLiteral("zaq12wsx"),
        QStringLiteral("abc12345"),   QStringLiteral("iloveyou"),  QStringLiteral("sunshine"),
        QStringLiteral("princess"),   QStringLiteral("football"),  QStringLiteral("baseball"),
        QStringLiteral("superman"),   QStringLiteral("trustno1"),  QStringLiteral("whatever"),
        QStringLiteral("starwars"),   QStringLiteral("computer"),  QStringLiteral("welcome1"),
        QStringLiteral("letmein123"), QStringLiteral("dragon123"),
    };
    return list;
}

AccountClient::PasswordRules AccountClient::passwordRules(const QString& password, const QString& email)
{
    static const QSet<QString> common(commonPasswords().cbegin(), commonPasswords().cend());
    const QString normalized = veltrum::Text::nfc(password);
    PasswordRules rules;
    const qsizetype scalars = veltrum::Text::scalarCount(normalized);
    rules.length = scalars >= kPasswordMinScalars && scalars <= kPasswordMaxScalars;
    // The list is ASCII and in NFC, so an exact lookup of the NFC form is canonical equality.
    const QString lowered = veltrum::Text::nfc(veltrum::Text::lowerLocaleFree(normalized));
    if (common.contains(lowered)) {
        rules.common = false;
    } else {
        const QString address = veltrum::Text::lowerLocaleFree(veltrum::Text::trimmed(email));
        rules.common = !canonicallyEqual(address, lowered);
    }
    return rules;
}

} // namespace pelmora
