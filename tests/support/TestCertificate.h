#pragma once

#include "TestEnvironment.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <memory>

namespace pelmora::test {

// A throw-away certificate authority and a server certificate for IP 127.0.0.1, made by the openssl
// command in a temporary folder of their own and removed with it. Nothing is committed to the repository
// and nothing enters the system's trust store: a client trusts the authority only through
// clientConfiguration().
class TestCertificate {
public:
    // The one made for this test process, on first use. Throws std::runtime_error, saying why, when
    // openssl is missing or fails: a test that needs a certificate then fails instead of being skipped.
    static const TestCertificate& shared();
    // A new authority and server certificate in a new folder, for tests that need a second, untrusted one.
    static std::unique_ptr<TestCertificate> make();

    const QString& folder() const { return m_folder.path(); }
    const QSslCertificate& authority() const { return m_authority; }
    const QSslCertificate& server() const { return m_server; }
    const QSslKey& serverKey() const { return m_serverKey; }

    // Trusts this authority and nothing else: not the system's store, and no error is ever ignored.
    QSslConfiguration clientConfiguration() const;
    // The server certificate and key, offering HTTP/1.1 only.
    QSslConfiguration serverConfiguration() const;

private:
    TestCertificate();

    TempDir m_folder;
    QSslCertificate m_authority;
    QSslCertificate m_server;
    QSslKey m_serverKey;
};

} // namespace pelmora::test
