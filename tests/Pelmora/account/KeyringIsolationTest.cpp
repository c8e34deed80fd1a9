// The keyring's refusals, each on a message bus of its own: a keyring whose collection is locked (locking
// cannot be undone without asking the user, so never on the shared keyring) and a bus without any keyring.
// libsecret keeps one session bus connection per process, so each test needs a process of its own, as
// ctest runs them.
#include "keyring/Keyring.h"

#include "PrivateSessionBus.h"
#include "QtPrinters.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

using namespace pelmora;
using pelmora::test::PrivateSessionBus;
using pelmora::test::ScopedEnv;
using pelmora::test::TempDir;

namespace {

const QString kIsolatedService = QStringLiteral("local.pelmora.dev.account");
const QString kIsolatedOrigin = QStringLiteral("https://isolated.keyring.example");
// Well within the bound of one call: a refusal must come at once, not after an unlock prompt or a time-out.
constexpr qint64 kPromptAnswerMs = Keyring::callTimeoutMs / 2;

class KeyringIsolationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("PELMORA_SERVICES_INNER"))
            GTEST_SKIP() << "runs only inside scripts/with-test-services.sh";
        static bool busUsed = false;
        if (busUsed)
            GTEST_SKIP() << "one test per process: the keyring layer keeps its first session bus";
        busUsed = true;
        ASSERT_TRUE(m_bus.isRunning()) << m_bus.error().toStdString();
        m_env.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    }
    void TearDown() override
    {
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.terminate();
            if (!m_keyring.waitForFinished(10000))
                m_keyring.kill();
            m_keyring.waitForFinished(10000);
        }
    }

    // A keyring daemon of the test's own on the private bus, its files in a private home, its login
    // collection created unlocked.
    void startKeyring()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        // Else the new daemon hands its work to the wrapper's daemon instead of starting its own.
        env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        m_keyring.setProcessEnvironment(env);
        m_keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
        m_keyring.setArguments(
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        m_keyring.start();
        ASSERT_TRUE(m_keyring.waitForStarted(30000)) << m_keyring.errorString().toStdString();
        // The daemon creates its login collection, unlocked, only with a password that is not empty.
        // Written out now: this test runs no event loop that would write it later.
        m_keyring.write("isolated-test");
        ASSERT_TRUE(m_keyring.waitForBytesWritten(30000)) << m_keyring.errorString().toStdString();
        m_keyring.closeWriteChannel();
        m_connection = std::make_unique<QDBusConnection>(m_bus.connect());
        QElapsedTimer waited;
        waited.start();
        while (!m_connection->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) {
            ASSERT_LT(waited.elapsed(), 30000)
                << "the keyring daemon did not appear on the bus: " << m_keyring.readAllStandardError().toStdString();
            ASSERT_EQ(m_keyring.state(), QProcess::Running) << m_keyring.readAllStandardError().toStdString();
            QThread::msleep(20);
        }
    }

    // Locks the default collection through the service's own call, which never asks anything.
    void lockDefaultCollection()
    {
        QDBusMessage alias = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
        alias << QStringLiteral("default");
        const QDBusReply<QDBusObjectPath> collection = m_connection->call(alias);
        ASSERT_TRUE(collection.isValid()) << collection.error().message().toStdString();
        ASSERT_NE(collection.value().path(), QStringLiteral("/"));
        QDBusMessage lock = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        lock << QVariant::fromValue(QList<QDBusObjectPath>{collection.value()});
        const QDBusMessage locked = m_connection->call(lock);
        ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    }

    template <typename F> void expectStatusSoon(const char* what, qint32 status, F call)
    {
        SCOPED_TRACE(what);
        QElapsedTimer timer;
        timer.start();
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const AccountKeychainError& error) {
            EXPECT_EQ(error.status, status);
        }
        EXPECT_LT(timer.elapsed(), kPromptAnswerMs);
    }

    PrivateSessionBus m_bus;
    ScopedEnv m_env;
    TempDir m_home;
    QProcess m_keyring;
    std::unique_ptr<QDBusConnection> m_connection;
};

} // namespace

TEST_F(KeyringIsolationTest, ALockedCollectionIsRefusedWithoutAsking)
{
    ASSERT_NO_FATAL_FAILURE(startKeyring());
    Keyring::store(kIsolatedService, kIsolatedOrigin, QByteArray("stored while unlocked"));
    ASSERT_EQ(Keyring::read(kIsolatedService, kIsolatedOrigin), QByteArray("stored while unlocked"));
    ASSERT_NO_FATAL_FAILURE(lockDefaultCollection());

    expectStatusSoon("read", KeyringStatus::interactionNotAllowed,
                     [] { Keyring::read(kIsolatedService, kIsolatedOrigin); });
    expectStatusSoon("replace", KeyringStatus::interactionNotAllowed,
                     [] { Keyring::store(kIsolatedService, kIsolatedOrigin, QByteArray("new")); });
    expectStatusSoon("new item", KeyringStatus::interactionNotAllowed,
                     [] { Keyring::store(kIsolatedService, kIsolatedOrigin + QLatin1Char('/'), QByteArray("new")); });
    expectStatusSoon("delete", KeyringStatus::interactionNotAllowed,
                     [] { Keyring::remove(kIsolatedService, kIsolatedOrigin); });
    // An item that does not exist is still simply absent.
    EXPECT_EQ(Keyring::read(kIsolatedService, QStringLiteral("https://other.example")), std::nullopt);
}

TEST_F(KeyringIsolationTest, WithoutAKeyringOnTheBusTheServiceIsUnavailable)
{
    expectStatusSoon("read", KeyringStatus::notAvailable, [] { Keyring::read(kIsolatedService, kIsolatedOrigin); });
    expectStatusSoon("write", KeyringStatus::notAvailable,
                     [] { Keyring::store(kIsolatedService, kIsolatedOrigin, QByteArray("x")); });
    expectStatusSoon("delete", KeyringStatus::notAvailable, [] { Keyring::remove(kIsolatedService, kIsolatedOrigin); });
}
