// Against the keyring daemon of scripts/with-test-services.sh. Outside that wrapper every test skips, so
// that no run ever writes into a developer's own keyring. Tests run side by side on the wrapper's one
// keyring: each uses origins of its own and removes its items.
#include "account/AccountKeychain.h"
#include "keyring/Keyring.h"
#include "state/AccountAccess.h"

#include "QtPrinters.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>

using namespace pelmora;

namespace {

const QString kKeyringTestService = QStringLiteral("local.pelmora.dev.account");

// Tests get their origins from newOrigin, which notes each in m_origins; TearDown removes the
// items of all noted origins, also when a test stopped halfway.
class KeyringServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("PELMORA_SERVICES_INNER"))
            GTEST_SKIP() << "needs the private keyring of scripts/with-test-services.sh";
    }
    // GoogleTest calls this after a skip in SetUp as well. The list is empty then, so the keyring
    // is not touched.
    void TearDown() override
    {
        for (const QString& origin : std::as_const(m_origins)) {
            // Caught for each origin, so that one failed removal is reported and the remaining
            // items are still removed. Origins without an item are no problem, as removing an
            // absent one does not throw.
            try {
                Keyring::remove(kKeyringTestService, origin);
            } catch (const AccountKeychainError& error) {
                ADD_FAILURE() << "cleaning up " << origin.toStdString() << ": " << error.what();
            }
        }
    }
    // An origin no other test uses.
    QString newOrigin(const QString& suffix = QString())
    {
        const QString origin =
            QStringLiteral("https://%1.keyring.example").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)) +
            suffix;
        // Noted before the test can store anything under it, so no item is left behind by an early
        // failure.
        m_origins.append(origin);
        return origin;
    }

    QStringList m_origins;
};

} // namespace

TEST_F(KeyringServiceTest, StoresReplacesReadsAndDeletesAnItem)
{
    const QString origin = newOrigin();
    EXPECT_EQ(Keyring::read(kKeyringTestService, origin), std::nullopt);
    EXPECT_NO_THROW(Keyring::remove(kKeyringTestService, origin)); // absent: no failure

    QByteArray binary;
    // 512 bytes in the end, each byte value twice. Zero bytes in the middle reveal a secret cut
    // off as a C string, and bytes from 128 up reveal one treated as text.
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    binary.append(binary);
    Keyring::store(kKeyringTestService, origin, QByteArray("first"));
    // Storing under the same service and origin replaces the item: the read below gets the binary
    // value and not "first".
    Keyring::store(kKeyringTestService, origin, binary);
    EXPECT_EQ(Keyring::read(kKeyringTestService, origin), binary);

    Keyring::remove(kKeyringTestService, origin);
    EXPECT_EQ(Keyring::read(kKeyringTestService, origin), std::nullopt);
    EXPECT_NO_THROW(Keyring::remove(kKeyringTestService, origin));
}

TEST_F(KeyringServiceTest, OriginsAreTakenExactlyAsGiven)
{
    const QString origin = newOrigin();
    const QString withSlash = origin + QLatin1Char('/');
    // This origin does not come from newOrigin, so it has to be noted by hand for the cleanup.
    m_origins.append(withSlash);
    Keyring::store(kKeyringTestService, origin, QByteArray("no slash"));
    Keyring::store(kKeyringTestService, withSlash, QByteArray("slash"));
    EXPECT_EQ(Keyring::read(kKeyringTestService, origin), QByteArray("no slash"));
    EXPECT_EQ(Keyring::read(kKeyringTestService, withSlash), QByteArray("slash"));
    // The service is part of the key: the same origin under another service finds nothing.
    EXPECT_EQ(Keyring::read(QStringLiteral("local.marvolt.account"), origin), std::nullopt);
    Keyring::remove(kKeyringTestService, withSlash);
    // Removal goes by the exact origin too and leaves the one without the slash in place.
    EXPECT_EQ(Keyring::read(kKeyringTestService, origin), QByteArray("no slash"));
}

TEST_F(KeyringServiceTest, OtherProgramsFindTheItemByItsAttributes)
{
    const QString origin = newOrigin();
    Keyring::store(kKeyringTestService, origin, QByteArray("{\"pending\":[]}"));
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("service"), kKeyringTestService,
                                               QStringLiteral("account"), origin});
    // Also false when the program could not be started, which errorString then explains.
    ASSERT_TRUE(tool.waitForFinished(30000)) << tool.errorString().toStdString();
    // Both streams are joined, so the checks do not depend on which one the tool prints the
    // attributes to.
    const QString out = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    EXPECT_EQ(tool.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("attribute.account = ") + origin)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("attribute.service = ") + kKeyringTestService)) << out.toStdString();
}

TEST_F(KeyringServiceTest, TheCredentialStoreKeepsItsDocumentInTheKeyring)
{
    const QString origin = newOrigin();
    test::TestLog log;
    auto items = std::make_shared<SystemAccountKeychainItems>();
    AccountKeychain keychain(origin, kKeyringTestService, AccountKeychain::currentCodeHash(), items, &log.log());
    // No item in the keyring reads as empty credentials, not as an error.
    EXPECT_EQ(keychain.read(), AccountCredentials{});

    const AccountCredentials guestOnly{
        std::nullopt, std::nullopt, {}, GuestCredentials{QStringLiteral("pk-\u00E9"), {}, QStringLiteral("gt"), {}}};
    keychain.write(guestOnly);
    // A second keychain object on the same origin has nothing remembered from the write, so what
    // it reads must have come through the stored item.
    AccountKeychain restarted(origin, kKeyringTestService, std::nullopt, items, &log.log());
    EXPECT_EQ(restarted.read(), guestOnly);
    EXPECT_EQ(Keyring::read(kKeyringTestService, origin), guestOnly.encode());

    // Writing empty credentials deletes the item instead of storing an empty document, as the
    // direct read below shows.
    keychain.write(AccountCredentials{});
    EXPECT_EQ(Keyring::read(kKeyringTestService, origin), std::nullopt);
    EXPECT_TRUE(log.events(QStringLiteral("keychain")).isEmpty());
}
