/*
 * Drives a credential vault that keeps its item behind a helper exchange and takes over whatever
 * an older in-process keyring store still holds. Both ends live in memory here, a scripted
 * exchange and a keyring map, while the AccountKeychain between the vault and that map is the real
 * class. The table test arranges both ends, reads once, then compares the answer, the exchanges
 * made, what each end holds and the keychain log. The two tests after it cover a second read after
 * a move, and writes. The order that matters throughout is helper read, in-process read, helper
 * write, in-process deletion.
 */
#include "account/AccountCredentialVault.h"
#include "account/AccountKeychain.h"
#include "keyring/AccountKeychainError.h"
#include "state/AccountAccess.h"

#include "QtPrinters.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <QMap>

using namespace pelmora;
using pelmora::test::TestLog;

namespace {

// The origin doubles as the account half of the keyring key, so the fixture plants and looks up
// the in-process item under {service, origin}, where AccountKeychain looks for it.
const QString kVaultOrigin = QStringLiteral("https://accounts.example");
const QString kVaultLegacyService = QStringLiteral("local.marvolt.account");
// A JSON object cut off in the middle, so decoding it has to fail.
const QByteArray kVaultGarbage("{\"active\":");

// The in-process store's keyring items in memory; its deletion can be told to fail.
class VaultLegacyItems : public AccountKeychainItems {
public:
    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        // Counted before the scripted failure is thrown, so a read that fails still counts as a
        // read of the in-process store.
        ++reads;
        if (readFailure)
            throw AccountKeychainError(readFailure);
        // A missing item is an empty optional and not an error; the vault's "nothing anywhere"
        // case depends on that difference.
        const auto it = items.constFind({service, account});
        return it == items.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    void write(const std::optional<QByteArray>& data, const QString& service, const QString& account) override
    {
        // A call without data is a deletion, and only that is made to fail here; storing data
        // still works.
        if (!data && deleteFailure)
            throw AccountKeychainError(deleteFailure);
        if (data)
            items.insert({service, account}, *data);
        else
            items.remove({service, account});
    }

    QMap<std::pair<QString, QString>, QByteArray> items;
    // Zero means no failure, since the status is tested as a truth value; the same holds for
    // deleteFailure.
    qint32 readFailure = 0;
    qint32 deleteFailure = 0;
    int reads = 0;
};

// The helper's item behind a scripted exchange: reads answer the item, writes replace it; either operation
// can be told to fail with a failure of its own, which must reach the caller unchanged.
struct ScriptedVault {
    std::optional<QByteArray> exchange(const QString& operation, const std::optional<QByteArray>& data)
    {
        // Recorded before the failure check, so an exchange that fails still shows in the list: a
        // failed move leaves "read", "write".
        calls.append(operation);
        if (failing.contains(operation))
            throw AccountFailure(failing.value(operation));
        if (operation == QLatin1String("write")) {
            // The optional is assigned as a whole, so a write without data would clear the item.
            item = data;
            return std::nullopt;
        }
        return item;
    }

    std::optional<QByteArray> item;
    // Maps an operation name to the failure code it throws; an operation without an entry
    // succeeds.
    QMap<QString, QString> failing;
    QStringList calls;
};

// Wires the vault to both ends. The exchange callback captures this fixture's address, so a
// fixture has to stay where it was built; the tests create one as a local and never copy it.
struct VaultFixture {
    VaultFixture()
        : legacyItems(std::make_shared<VaultLegacyItems>()),
          legacy(std::make_shared<AccountKeychain>(kVaultOrigin, kVaultLegacyService, std::nullopt, legacyItems,
                                                   &log.log())),
          vault(legacy, [this](const QString& operation, const std::optional<QByteArray>& data) {
              return helper.exchange(operation, data);
          })
    {
    }
    void putLegacy(const AccountCredentials& credentials)
    {
        // Goes straight into the map, so planting an item neither counts as a read nor leaves a
        // log record.
        legacyItems->items.insert({kVaultLegacyService, kVaultOrigin}, credentials.encode());
    }
    bool legacyHeld() const { return legacyItems->items.contains({kVaultLegacyService, kVaultOrigin}); }

    // Members are built in this order and destroyed in reverse: the keychain is given the log's
    // address, and the vault is given the keychain and a callback into the helper, so log and
    // helper have to come before them and outlive them.
    TestLog log;
    ScriptedVault helper;
    std::shared_ptr<VaultLegacyItems> legacyItems;
    std::shared_ptr<AccountKeychain> legacy;
    AccountCredentialVault vault;
};

AccountCredentials vaultSession()
{
    return AccountCredentials{QStringLiteral("token-1"), QStringLiteral("ana@example.com"), {}, std::nullopt};
}

// This and the next two builders each fill a single part of the document, to show that any one
// part is enough for a move.
AccountCredentials vaultPendingOnly()
{
    return AccountCredentials{std::nullopt, std::nullopt, {QStringLiteral("token-0")}, std::nullopt};
}

AccountCredentials vaultGuestOnly()
{
    AccountCredentials credentials;
    credentials.guest = GuestCredentials{QStringLiteral("provisioning-key"), std::nullopt, std::nullopt, std::nullopt};
    return credentials;
}

AccountCredentials vaultAddressOnly()
{
    return AccountCredentials{std::nullopt, QStringLiteral("ana@example.com"), {}, std::nullopt};
}

} // namespace

TEST(AccountCredentialVault, ReadsTheHelperItemAndMovesTheInProcessOneOverOnce)
{
    struct Case {
        const char* name;
        std::function<void(VaultFixture&)> arrange;
        // Picks readForSignIn over read; the session case runs both ways and expects the same
        // move.
        bool signingIn;
        // The credentials read (nullopt: an AccountFailure with failureCode), the exchanges made, what the
        // helper holds afterwards, whether the in-process item is left, the keychain log.
        std::optional<AccountCredentials> result;
        QString failureCode;
        QStringList calls;
        // Empty when the helper holds nothing, and also when it holds the undecodable bytes.
        std::optional<AccountCredentials> vaultAfter;
        bool legacyAfter;
        // Tells whether the in-process store was asked at all, found or not, failed or not.
        bool legacyRead;
        QStringList events;
    };
    const QStringList readOnly = {QStringLiteral("read")};
    const QStringList readWrite = {QStringLiteral("read"), QStringLiteral("write")};
    const QList<Case> cases = {
        {"the helper's item answers; the in-process one is not read",
         [](VaultFixture& f) {
             // The two ends hold different credentials, so the answer itself shows which one was
             // used.
             f.helper.item = vaultSession().encode();
             f.putLegacy(vaultPendingOnly());
         },
         false, vaultSession(), {}, readOnly, vaultSession(), true, false, {}},
        {"nothing anywhere: nothing written", [](VaultFixture&) {}, false, AccountCredentials{}, {}, readOnly,
         std::nullopt, false, true, {}},
        {"an in-process session moves, then the in-process item is gone",
         [](VaultFixture& f) { f.putLegacy(vaultSession()); }, false, vaultSession(), {}, readWrite, vaultSession(),
         false, true, {}},
        {"the same on the way into a sign-in", [](VaultFixture& f) { f.putLegacy(vaultSession()); }, true,
         vaultSession(), {}, readWrite, vaultSession(), false, true, {}},
        {"pending sign-outs alone move", [](VaultFixture& f) { f.putLegacy(vaultPendingOnly()); }, false,
         vaultPendingOnly(), {}, readWrite, vaultPendingOnly(), false, true, {}},
        {"a guest key alone moves", [](VaultFixture& f) { f.putLegacy(vaultGuestOnly()); }, false, vaultGuestOnly(),
         {}, readWrite, vaultGuestOnly(), false, true, {}},
        {"an address alone moves", [](VaultFixture& f) { f.putLegacy(vaultAddressOnly()); }, false,
         vaultAddressOnly(), {}, readWrite, vaultAddressOnly(), false, true, {}},
        {"an empty in-process document is not written",
         [](VaultFixture& f) { f.putLegacy(AccountCredentials{}); }, false, AccountCredentials{}, {}, readOnly,
         std::nullopt, true, true, {}},
        {"undecodable helper data fails without reading the in-process store",
         [](VaultFixture& f) {
             // A good session waits in the in-process store, yet the read must fail: damaged
             // helper data is not treated as a missing item, which would let an old session
             // overwrite it.
             f.helper.item = kVaultGarbage;
             f.putLegacy(vaultSession());
         },
         false, std::nullopt, QStringLiteral("secure_storage_unavailable"), readOnly, std::nullopt, true, false, {}},
        {"a failed read exchange passes through",
         [](VaultFixture& f) {
             // Only a helper that answers "no item" leads on to the in-process store. A failed
             // exchange says nothing about what the helper holds, so the vault stops after one
             // read.
             f.helper.failing.insert(QStringLiteral("read"), QStringLiteral("scripted_read"));
             f.putLegacy(vaultSession());
         },
         false, std::nullopt, QStringLiteral("scripted_read"), readOnly, std::nullopt, true, false, {}},
        {"a failed in-process read passes through and nothing is written",
         [](VaultFixture& f) { f.legacyItems->readFailure = KeyringStatus::interactionNotAllowed; }, false,
         std::nullopt, QStringLiteral("secure_storage_unavailable"), readOnly, std::nullopt, false, true,
         {QStringLiteral("read_failed.-25308")}},
        {"a failed move keeps the in-process item",
         [](VaultFixture& f) {
             // The write comes before the deletion, so when it fails the in-process item is still
             // there and the session is not lost.
             f.helper.failing.insert(QStringLiteral("write"), QStringLiteral("scripted_write"));
             f.putLegacy(vaultSession());
         },
         false, std::nullopt, QStringLiteral("scripted_write"), readWrite, std::nullopt, true, true, {}},
        {"a failed deletion is logged and the read still answers",
         [](VaultFixture& f) {
             // By the time the deletion fails the helper already has the session, so both ends
             // hold it; the read succeeds and the failure shows only in the log.
             f.legacyItems->deleteFailure = KeyringStatus::interactionNotAllowed;
             f.putLegacy(vaultSession());
         },
         false, vaultSession(), {}, readWrite, vaultSession(), true, true, {QStringLiteral("delete_failed.-25308")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultFixture f;
        c.arrange(f);
        try {
            const AccountCredentials read = c.signingIn ? f.vault.readForSignIn() : f.vault.read();
            // Wrapped in an optional so that a read which returns where a failure was expected
            // compares unequal to nullopt and is reported.
            EXPECT_EQ(std::optional<AccountCredentials>(read), c.result);
        } catch (const AccountFailure& failure) {
            EXPECT_EQ(c.result, std::nullopt);
            EXPECT_EQ(failure.code, c.failureCode);
        }
        EXPECT_EQ(f.helper.calls, c.calls);
        // Bytes that cannot be decoded would throw here, outside the try block, so they are
        // compared as bytes first.
        if (!f.helper.item || f.helper.item == kVaultGarbage)
            EXPECT_EQ(c.vaultAfter, std::nullopt);
        else
            EXPECT_EQ(std::optional(AccountCredentials::decode(*f.helper.item)), c.vaultAfter);
        EXPECT_EQ(f.legacyHeld(), c.legacyAfter);
        EXPECT_EQ(f.legacyItems->reads > 0, c.legacyRead);
        // The log helper puts the module before the event, so an expected "delete_failed.-25308"
        // is compared as "keychain/delete_failed.-25308".
        EXPECT_EQ(f.log.events(QStringLiteral("keychain")), [&] {
            QStringList out;
            for (const QString& e : c.events)
                out.append(QStringLiteral("keychain/") + e);
            return out;
        }());
    }
}

TEST(AccountCredentialVault, MovedCredentialsAreReadFromTheHelperFromThenOn)
{
    VaultFixture f;
    f.putLegacy(vaultSession());
    EXPECT_EQ(f.vault.read(), vaultSession());
    // Even a new in-process session is no longer consulted: the helper's item answers.
    f.putLegacy(vaultPendingOnly());
    EXPECT_EQ(f.vault.read(), vaultSession());
    // The first read finds no helper item and moves the session, which takes a read and a write;
    // the second needs one read.
    EXPECT_EQ(f.helper.calls, (QStringList{QStringLiteral("read"), QStringLiteral("write"), QStringLiteral("read")}));
}

TEST(AccountCredentialVault, WritesGoToTheHelperOnly)
{
    VaultFixture f;
    // Different credentials wait in the in-process store, so a write that reached it, or a move
    // set off by writing, would show in the checks below.
    f.putLegacy(vaultPendingOnly());
    f.vault.write(vaultSession());
    // Fatal on failure, because the next line dereferences the item.
    ASSERT_TRUE(f.helper.item);
    EXPECT_EQ(AccountCredentials::decode(*f.helper.item), vaultSession());
    EXPECT_EQ(f.legacyItems->items.value({kVaultLegacyService, kVaultOrigin}), vaultPendingOnly().encode());

    f.helper.failing.insert(QStringLiteral("write"), QStringLiteral("scripted_write"));
    try {
        // Empty credentials still have to go through a write exchange; were they skipped, the
        // scripted failure would never come up.
        f.vault.write(AccountCredentials{});
        ADD_FAILURE() << "the failed write was not reported";
    } catch (const AccountFailure& failure) {
        EXPECT_EQ(failure.code, QStringLiteral("scripted_write"));
    }
}
