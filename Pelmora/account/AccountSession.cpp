/*
 * Sends the account's HTTP requests through a network manager of its own, with no cookies, no
 * cache and no automatic redirects. The constructor sets this up for the manager, and send() sets
 * the matching attributes again on each request, overriding what the caller put there. The TLS
 * configuration is fixed at construction and applied to every request, and each reply runs under
 * two separate time limits.
 */
#include "account/AccountSession.h"

#include "platform/BuildIdentity.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTimer>

namespace pelmora {

namespace {

// Neither keeps nor hands out a cookie, whatever a request asks for.
class AccountNoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    bool insertCookie(const QNetworkCookie&) override { return false; }
    bool updateCookie(const QNetworkCookie&) override { return false; }
};

} // namespace

AccountSession::AccountSession(QSslConfiguration tls, int inactivityTimeoutMs, int deadlineMs)
    : m_tls(std::move(tls)), m_inactivityTimeoutMs(inactivityTimeoutMs), m_deadlineMs(deadlineMs),
      m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The manager is the jar's parent and deletes it.
    m_manager->setCookieJar(new AccountNoCookieJar(m_manager.get()));
    m_manager->setCache(nullptr);
}

// Destroying the manager's unique_ptr needs the complete QNetworkAccessManager type, which is
// included here.
AccountSession::~AccountSession() = default;

std::unique_ptr<AccountSession> AccountSession::standard(const BundleInfo& info)
{
    return std::make_unique<AccountSession>(standardTls(info));
}

QSslConfiguration AccountSession::standardTls(const BundleInfo& info)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Set explicitly because the default configuration is process-wide and can be replaced by
    // other code.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Takes effect only in a development build; elsewhere the variable changes nothing. The path
    // is matched literally, so a * in it is not a wildcard.
    const QString testAuthority = qEnvironmentVariable("PELMORA_TEST_CA");
    if (!testAuthority.isEmpty() && BuildIdentity::isDevelopment(info)) {
        // Setting the list turns off Qt's loading of the system's certificates on demand, so the system's
        // are named explicitly.
        const QList<QSslCertificate> added =
            QSslCertificate::fromPath(testAuthority, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + added);
    }
    return tls;
}

QNetworkReply* AccountSession::send(QNetworkRequest request, const QByteArray& method,
                                    const std::optional<QByteArray>& body)
{
    request.setSslConfiguration(m_tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Aborts when nothing moves for this long, in either direction.
    request.setTransferTimeout(m_inactivityTimeoutMs);

    // A present but empty body still takes the first overload; only an absent one sends the method
    // without data.
    QNetworkReply* reply =
        body ? m_manager->sendCustomRequest(request, method, *body) : m_manager->sendCustomRequest(request, method);
    // The inactivity limit starts over whenever data moves, so a slow trickle could keep a reply
    // open indefinitely; this timer caps the total. With limits of 30 and 60 seconds, a byte every
    // 10 seconds never trips the first, but the reply is aborted at 60. Being a child of the
    // reply, the timer goes away with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
    deadline->start(m_deadlineMs);
    // The caller disposes of the reply, with deleteLater() once it has finished. It is also a
    // child of the manager, so it must not be used after this session is destroyed.
    return reply;
}

} // namespace pelmora
