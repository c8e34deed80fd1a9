// The keyring's refusals, each on a message bus of its own: a keyring whose collection is locked (locking
// cannot be undone without asking the user, so never on the shared keyring) and a bus without any keyring.
// libsecret keeps one session bus connection per process, so each test needs a process of its own, as
// ctest runs them.
#include "keyring/Keyring.h"

#include "PrivateKeyring.h"
#include "PrivateSessionBus.h"
#include "QtPrinters.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace pelmora;
using pelmora::test::PrivateKeyring;
using pelmora::test::PrivateSessionBus;
using pelmora::test::ScopedEnv;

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
    void startKeyring()
    {
        QString error;
        ASSERT_TRUE(m_keyring.start(m_bus.address(), &error)) << error.toStdString();
    }
    void lockDefaultCollection()
    {
        QString error;
        ASSERT_TRUE(m_keyring.lockDefaultCollection(&error)) << error.toStdString();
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
    PrivateKeyring m_keyring;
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
