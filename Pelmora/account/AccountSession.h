#pragma once

#include "platform/BundleInfo.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace pelmora {

// The network session of the account client: HTTPS with certificates always checked, no redirect ever
// followed (a 3xx is the reply), no cache, no cookies kept or sent, an inactivity time-out and a deadline
// for the whole exchange. Main thread only.
class AccountSession {
public:
    static constexpr int defaultInactivityTimeoutMs = 20'000;
    static constexpr int defaultDeadlineMs = 60'000;

    explicit AccountSession(QSslConfiguration tls, int inactivityTimeoutMs = defaultInactivityTimeoutMs,
                            int deadlineMs = defaultDeadlineMs);
    ~AccountSession();
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    // The program's own session, with standardTls().
    static std::unique_ptr<AccountSession> standard(const BundleInfo& info = BundleInfo::main());
    // The system's trusted certificates. A development build also trusts the certificates of the PEM file
    // that PELMORA_TEST_CA names, so that the program can talk to a test service; they are added to the
    // system's, and nothing is ever checked less. Release builds ignore the variable.
    static QSslConfiguration standardTls(const BundleInfo& info = BundleInfo::main());

    // Starts one exchange; the caller owns the reply. A deadline that passes aborts it.
    QNetworkReply* send(QNetworkRequest request, const QByteArray& method, const std::optional<QByteArray>& body);

    const QSslConfiguration& tls() const { return m_tls; }
    int inactivityTimeoutMs() const { return m_inactivityTimeoutMs; }
    int deadlineMs() const { return m_deadlineMs; }

private:
    const QSslConfiguration m_tls;
    const int m_inactivityTimeoutMs;
    const int m_deadlineMs;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace pelmora
