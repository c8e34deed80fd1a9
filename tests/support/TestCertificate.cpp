#include "TestCertificate.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <stdexcept>

namespace pelmora::test {

namespace {

// Our own configuration, so that the system's openssl.cnf cannot add or clash with extensions.
const char* const opensslConfig = R"([req]
distinguished_name = subject
[subject]
[authority]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
authorityKeyIdentifier = keyid
)";

// Runs one command to its end, blocking the caller. The working directory is what lets the
// arguments name bare files such as authority.pem.
void runOpenssl(const QString& openssl, const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(openssl, arguments);
    // waitForFinished() answers false when the program did not start as well as when the 30
    // seconds ran out, so it is asked first; the exit status and code mean something only once the
    // process has ended.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error("TestCertificate: \"openssl " + arguments.join(QLatin1Char(' ')).toStdString() +
                                 "\" failed: " + process.errorString().toStdString() + "\n" +
                                 process.readAllStandardError().toStdString());
    }
}

QByteArray readCertificateFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("TestCertificate: cannot read " + path.toStdString());
    return file.readAll();
}

} // namespace

TestCertificate::TestCertificate()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        throw std::runtime_error("TestCertificate: the openssl command is not on PATH; the tests of the account "
                                 "service make their certificates with it (scripts/install-deps.sh installs it)");
    m_folder.write(QStringLiteral("openssl.cnf"), opensslConfig);

    // P-256 keys are made at once, where RSA keys would cost every test process a noticeable pause.
    const QStringList newKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // With -x509, req writes a self-signed certificate instead of a request. The signing step
    // below needs both files left here, the certificate and its key.
    runOpenssl(openssl, m_folder.path(),
               QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                           QStringLiteral("openssl.cnf"), QStringLiteral("-extensions"), QStringLiteral("authority"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=Pelmora test authority"),
                           QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-keyout"),
                           QStringLiteral("authority-key.pem"), QStringLiteral("-out"),
                           QStringLiteral("authority.pem")} +
                   newKey);
    // This yields only a key and a request with the server's name and public key; the extensions,
    // among them the IP address, are added at signing.
    runOpenssl(openssl, m_folder.path(),
               QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"),
                           QStringLiteral("openssl.cnf"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                           QStringLiteral("-keyout"), QStringLiteral("server-key.pem"), QStringLiteral("-out"),
                           QStringLiteral("server.csr")} +
                   newKey);
    // The extensions come from the section named here, which gives the certificate its
    // subjectAltName. The shift clears the top bit of the random serial number, so the largest
    // value, 2^64 - 1, becomes 2^63 - 1 and still fits a signed 64-bit integer.
    runOpenssl(openssl, m_folder.path(),
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                QStringLiteral("-CA"), QStringLiteral("authority.pem"), QStringLiteral("-CAkey"),
                QStringLiteral("authority-key.pem"), QStringLiteral("-set_serial"),
                QString::number(QRandomGenerator::global()->generate64() >> 1), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("openssl.cnf"),
                QStringLiteral("-extensions"), QStringLiteral("server"), QStringLiteral("-out"),
                QStringLiteral("server.pem")});

    m_authority = QSslCertificate(readCertificateFile(m_folder.file(QStringLiteral("authority.pem"))));
    m_server = QSslCertificate(readCertificateFile(m_folder.file(QStringLiteral("server.pem"))));
    // A key has to be read with its algorithm stated, and Ec matches the P-256 key made above. Qt
    // reports unreadable PEM through a null object and not an exception, hence the check that
    // follows.
    m_serverKey = QSslKey(readCertificateFile(m_folder.file(QStringLiteral("server-key.pem"))), QSsl::Ec);
    if (m_authority.isNull() || m_server.isNull() || m_serverKey.isNull())
        throw std::runtime_error("TestCertificate: Qt cannot read the certificates that openssl made in " +
                                 m_folder.path().toStdString());
}

const TestCertificate& TestCertificate::shared()
{
    // A throwing first call leaves the variable to be made again by the next test, which fails the same way.
    static const std::unique_ptr<TestCertificate> certificate = make();
    return *certificate;
}

std::unique_ptr<TestCertificate> TestCertificate::make()
{
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<TestCertificate>(new TestCertificate);
}

QSslConfiguration TestCertificate::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replacing the list also turns off the loading of the system's authorities on demand.
    configuration.setCaCertificates({m_authority});
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

QSslConfiguration TestCertificate::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The server certificate is enough to present without a chain, because the authority that the
    // client holds signed it directly.
    configuration.setLocalCertificate(m_server);
    configuration.setPrivateKey(m_serverKey);
    // The server asks the client for no certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Qt's client offers HTTP/2 first; the fake speaks HTTP/1.1 only.
    configuration.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
    return configuration;
}

} // namespace pelmora::test
