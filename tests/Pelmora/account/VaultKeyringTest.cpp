// The vault with the real helper, paired with this test program, against the keyring daemon of
// scripts/with-test-services.sh; outside that wrapper every test skips.
#include "account/AccountCredentialVault.h"
#include "account/AccountHelperExchange.h"
#include "account/AccountKeychain.h"
#include "keyring/Keyring.h"
#include "state/AccountAccess.h"

#include "QtPrinters.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QUuid>
#include <iostream>

using namespace pelmora;

namespace {

const QString kVaultTestHelper = QStringLiteral(PELMORA_VAULT_TEST_HELPER);
const QString kVaultTestHelperID = QStringLiteral("local.pelmora.vaulttest.credentials.v1");
const QString kVaultTestHelperService = QStringLiteral("local.pelmora.vaulttest.account.vault.v1");
const QString kVaultTestLegacyService = QStringLiteral("local.pelmora.vaulttest.account");

class VaultKeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("PELMORA_SERVICES_INNER"))
            GTEST_SKIP() << "needs the private keyring of scripts/with-test-services.sh";
        // Twelve hex digits of a random UUID give each test its own origin, so items left by
        // another test or run cannot be found here, and a first read starts from nothing.
        m_origin = QStringLiteral("https://%1.vault.example").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    }
    void TearDown() override
    {
        // gtest runs TearDown even when SetUp skips. The origin is still empty then, and the
        // keyring must not be touched outside the wrapper.
        if (m_origin.isEmpty())
            return;
        for (const QString& service : {kVaultTestHelperService, kVaultTestLegacyService}) {
            // Caught inside the loop, so that a failure on the helper's service is reported and
            // the legacy item is still removed.
            try {
                Keyring::remove(service, m_origin);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "cleaning up: " << error.what();
            }
        }
    }
    // Each call builds a new keychain object, but origin and service are the same, so what one
    // object writes another can read: the keyring holds the state.
    std::shared_ptr<AccountKeychain> legacy()
    {
        return std::make_shared<AccountKeychain>(m_origin, kVaultTestLegacyService, std::nullopt,
                                                 std::make_shared<SystemAccountKeychainItems>(), &m_log.log());
    }
    AccountHelperExchange exchange() const
    {
        return AccountHelperExchange(kVaultTestHelper, m_origin, kVaultTestHelperID,
                                     AccountHelperExchange::defaultTimeLimitMs, &m_log.log());
    }

    // Mutable so that the const exchange() can hand out the same log that legacy() uses.
    mutable pelmora::test::TestLog m_log;
    QString m_origin;
};

AccountCredentials keyringSession()
{
    return AccountCredentials{QStringLiteral("token-k"), QStringLiteral("ana@example.com"), {}, std::nullopt};
}

} // namespace

TEST_F(VaultKeyringTest, WritesAndReadsBackThroughTheHelper)
{
    AccountCredentialVault vault(legacy(), exchange());
    // Nothing is stored for this origin yet, and that reads as empty credentials, not as a
    // failure.
    EXPECT_EQ(vault.read(), AccountCredentials{});
    vault.write(keyringSession());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(vault.read(), keyringSession());
    const qint64 elapsed = timer.elapsed();
    std::cout << "one read exchange with the helper: " << elapsed << " ms" << std::endl;
    EXPECT_LT(elapsed, 1000); // a loose bound for a loaded machine; about 150 ms is the aim
    // Looks into the keyring directly, past the vault: the session must lie under the helper's
    // service alone, with no copy under the legacy one.
    EXPECT_TRUE(Keyring::read(kVaultTestHelperService, m_origin));
    EXPECT_EQ(Keyring::read(kVaultTestLegacyService, m_origin), std::nullopt);
    EXPECT_EQ(m_log.events(QStringLiteral("keychain")), QStringList());
}

TEST_F(VaultKeyringTest, TheFirstReadMovesTheInProcessItemIntoTheHelpers)
{
    // Seeds the old item before the vault exists, so the vault's first read finds the helper's
    // service empty and the legacy one filled.
    legacy()->write(keyringSession());
    AccountCredentialVault vault(legacy(), exchange());
    EXPECT_EQ(vault.read(), keyringSession());
    EXPECT_EQ(Keyring::read(kVaultTestLegacyService, m_origin), std::nullopt);
    const std::optional<QByteArray> held = Keyring::read(kVaultTestHelperService, m_origin);
    ASSERT_TRUE(held);
    EXPECT_EQ(AccountCredentials::decode(*held), keyringSession());
    // The legacy item is gone by now, so this read shows that the moved session is still found
    // without it.
    EXPECT_EQ(vault.read(), keyringSession());
}

TEST_F(VaultKeyringTest, TheUnconfiguredOriginFailsEveryExchange)
{
    AccountCredentialVault vault(
        legacy(), AccountHelperExchange(kVaultTestHelper, QStringLiteral("unconfigured"), kVaultTestHelperID,
                                        AccountHelperExchange::defaultTimeLimitMs, &m_log.log()));
    // Reads first, then writes; both must throw the same failure code, and the two log events
    // expected at the end are one for each attempt.
    for (const bool reading : {true, false}) {
        try {
            // Both arms of the conditional must have type void, hence the cast of the result of
            // read().
            reading ? void(vault.read()) : vault.write(keyringSession());
            ADD_FAILURE() << "the exchange for no origin succeeded";
        } catch (const AccountFailure& failure) {
            EXPECT_EQ(failure.code, QStringLiteral("secure_storage_unavailable"));
        }
    }
    EXPECT_EQ(m_log.events(QStringLiteral("keychain")).size(), 2);
}
