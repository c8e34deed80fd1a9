/*
 * Exercises AccountKeychain, which keeps one credentials document for an origin in the keyring and
 * can turn from its main service to a recovery service. The keyring is a map in memory whose reads
 * and writes can fail for each service. A read decides which service is selected and later writes
 * follow it, so the tests read first and then look at where a write lands. Failures reach the
 * caller under one general code, while the exact status appears only in the log, which is why both
 * are compared.
 */
#include "account/AccountKeychain.h"
#include "keyring/AccountKeychainError.h"
#include "platform/BuildIdentity.h"
#include "state/AccountAccess.h"

#include "QtPrinters.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <QMap>

using namespace pelmora;
using pelmora::test::TestLog;

namespace {

const QString kOrigin = QStringLiteral("https://accounts.example");
const QString kService = QStringLiteral("local.marvolt.account");
const QString kRecoveryID = QStringLiteral("0a1b2c");
// The main service followed by ".reauth." and the recovery id: "local.marvolt.account" with
// "0a1b2c" gives this name.
const QString kRecovery = QStringLiteral("local.marvolt.account.reauth.0a1b2c");

// Keyring items in memory; a read or write of one service can be told to fail with a status.
class MemoryKeychainItems : public AccountKeychainItems {
public:
    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        reads.append(service);
        // A service without an entry yields 0, which counts as no failure, so only the services a
        // test names will fail.
        if (auto status = readFailures.value(service))
            throw AccountKeychainError(status);
        const auto it = items.constFind({service, account});
        return it == items.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    void write(const std::optional<QByteArray>& data, const QString& service, const QString& account) override
    {
        if (auto status = writeFailures.value(service))
            throw AccountKeychainError(status);
        // No data means deletion. Removing a key that is not there does nothing, so deleting twice
        // succeeds.
        if (data)
            items.insert({service, account}, *data);
        else
            items.remove({service, account});
    }

    QMap<std::pair<QString, QString>, QByteArray> items;
    // Keyed by service, so the main item can be unreadable while the recovery item still answers,
    // and the other way round.
    QMap<QString, qint32> readFailures;
    QMap<QString, qint32> writeFailures;
    QStringList reads;
};

struct KeychainFixture {
    // Without a recovery id the keychain has no second service to turn to, whatever status the
    // main item fails with.
    explicit KeychainFixture(bool withRecovery)
        : items(std::make_shared<MemoryKeychainItems>()),
          keychain(kOrigin, kService, withRecovery ? std::optional<QString>(kRecoveryID) : std::nullopt, items,
                   &log.log())
    {
    }
    // Writes to the map directly, past the keychain and its scripted failures, so arranging an
    // item selects no service and logs nothing.
    void put(const QString& service, const QByteArray& data) { items->items.insert({service, kOrigin}, data); }
    // Looks into the map directly as well, so an item can be inspected even while its service is
    // set to fail.
    std::optional<QByteArray> item(const QString& service) const
    {
        const auto it = items->items.constFind({service, kOrigin});
        return it == items->items.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    // "keychain/<event>:<level>" of every keychain record; the records carry no ids and no duration.
    QStringList keychainEvents()
    {
        QStringList out;
        for (const veltrum::LogRecord& r : log.records()) {
            if (r.module != QLatin1String("keychain"))
                continue;
            EXPECT_EQ(r.operationID, std::nullopt);
            EXPECT_EQ(r.requestID, std::nullopt);
            EXPECT_EQ(r.durationMs, std::nullopt);
            out.append(r.event + QLatin1Char(':') + r.level);
        }
        return out;
    }

    // Built first and destroyed last, because the keychain is given its address; the items
    // likewise have to come before the keychain that takes them.
    TestLog log;
    std::shared_ptr<MemoryKeychainItems> items;
    AccountKeychain keychain;
};

AccountCredentials signedIn()
{
    return AccountCredentials{QStringLiteral("token-1"), QStringLiteral("ana@example.com"), {}, std::nullopt};
}

enum class KeychainRead { read, signIn };

} // namespace

// The recovery item is looked up first and the main item only when it is missing. Each row fixes
// the outcome, the service selected afterwards and the log.
TEST(AccountKeychain, ReadsFromTheRecoveryItemFirstThenTheMainItem)
{
    struct Case {
        const char* name;
        bool withRecovery;
        std::function<void(KeychainFixture&)> arrange;
        KeychainRead how;
        // Outcome: the credentials read (nullopt: AccountFailure), the service writes go to afterwards,
        // the keychain log.
        std::optional<AccountCredentials> result;
        // The service selected after the read, checked by name and again by where a write ends up.
        QString selected;
        QStringList events;
    };
    const QByteArray stored = signedIn().encode();
    // A sign-in turns to the recovery service only if a recovery id exists and the main item
    // failed with interactionNotAllowed or authFailed. It then starts from empty credentials and
    // logs at info level. With notAvailable, without a recovery id, or on a plain read the failure
    // is reported and the main service stays selected.
    const QList<Case> cases = {
        {"no item anywhere", true, [](KeychainFixture&) {}, KeychainRead::read, AccountCredentials{}, kService, {}},
        {"main item",
         true,
         [&](KeychainFixture& f) { f.put(kService, stored); },
         KeychainRead::read,
         signedIn(),
         kService,
         {}},
        {"recovery item before the unreadable main item",
         true,
         [&](KeychainFixture& f) {
             // The main item is set to fail as well, so a successful answer shows that it was not
             // needed.
             f.put(kRecovery, stored);
             f.items->readFailures.insert(kService, KeyringStatus::interactionNotAllowed);
         },
         KeychainRead::read,
         signedIn(),
         kRecovery,
         {}},
        {"locked main item on a plain read",
         true,
         [](KeychainFixture& f) { f.items->readFailures.insert(kService, KeyringStatus::interactionNotAllowed); },
         KeychainRead::read,
         std::nullopt,
         kService,
         {QStringLiteral("read_failed.-25308:error")}},
        {"locked main item on the way into a sign-in",
         true,
         [](KeychainFixture& f) { f.items->readFailures.insert(kService, KeyringStatus::interactionNotAllowed); },
         KeychainRead::signIn,
         AccountCredentials{},
         kRecovery,
         {QStringLiteral("reauthentication_required:info")}},
        {"failed authentication on the way into a sign-in",
         true,
         [](KeychainFixture& f) { f.items->readFailures.insert(kService, KeyringStatus::authFailed); },
         KeychainRead::signIn,
         AccountCredentials{},
         kRecovery,
         {QStringLiteral("reauthentication_required:info")}},
        {"locked main item without a recovery id",
         false,
         [](KeychainFixture& f) { f.items->readFailures.insert(kService, KeyringStatus::interactionNotAllowed); },
         KeychainRead::signIn,
         std::nullopt,
         kService,
         {QStringLiteral("read_failed.-25308:error")}},
        {"no keyring service on the way into a sign-in",
         true,
         [](KeychainFixture& f) { f.items->readFailures.insert(kService, KeyringStatus::notAvailable); },
         KeychainRead::signIn,
         std::nullopt,
         kService,
         {QStringLiteral("read_failed.-25291:error")}},
        {"recovery item unreadable",
         true,
         [&](KeychainFixture& f) {
             // The main item is readable here, yet the read fails: an unreadable recovery item is
             // not the same as a missing one, and falling back could bring up older credentials.
             f.put(kService, stored);
             f.items->readFailures.insert(kRecovery, KeyringStatus::internalComponent);
         },
         KeychainRead::signIn,
         std::nullopt,
         kService,
         {QStringLiteral("read_failed.-2070:error")}},
        {"main item not credentials",
         true,
         [](KeychainFixture& f) { f.put(kService, "{\"active\":\"t\"}"); },
         KeychainRead::read,
         std::nullopt,
         kService,
         {QStringLiteral("read_failed.invalid_data:error")}},
        {"recovery item not JSON",
         true,
         [](KeychainFixture& f) { f.put(kRecovery, QByteArray("\x00\x01", 2)); },
         KeychainRead::signIn,
         std::nullopt,
         kService,
         {QStringLiteral("read_failed.invalid_data:error")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeychainFixture f(c.withRecovery);
        c.arrange(f);
        try {
            const AccountCredentials read =
                c.how == KeychainRead::read ? f.keychain.read() : f.keychain.readForSignIn();
            // Fatal, because the next line dereferences the expected result; a read that returns
            // where a failure was expected ends the test here.
            ASSERT_TRUE(c.result.has_value()) << "no failure";
            EXPECT_EQ(read, *c.result);
        } catch (const AccountFailure& failure) {
            EXPECT_FALSE(c.result.has_value()) << "failed";
            // Every cause ends in the same code for the caller, from a locked keyring to bytes
            // that are not credentials; the optional details of the failure stay unset.
            EXPECT_EQ(failure.code, QStringLiteral("secure_storage_unavailable"));
            EXPECT_EQ(failure.retryAfter, 0);
            EXPECT_EQ(failure.triesLeft, std::nullopt);
            EXPECT_EQ(failure.requestID, std::nullopt);
            EXPECT_EQ(failure.currentProfile, std::nullopt);
        }
        // Checked after failures too: a read that throws leaves the main service selected.
        EXPECT_EQ(f.keychain.selectedService(), c.selected);
        EXPECT_EQ(f.keychainEvents(), c.events);
        // Writes go where the last read pointed.
        f.items->readFailures.clear();
        f.keychain.write(signedIn());
        // Compares the bytes under the expected service, so a write that went to the other one is
        // noticed when this one was empty before.
        EXPECT_EQ(f.item(c.selected), stored);
    }
}

TEST(AccountKeychain, KeepsEveryDocumentThatHoldsSomethingAndDeletesAnEmptyOne)
{
    const GuestCredentials guest{QStringLiteral("provisioning-key"), QStringLiteral("guest-1"),
                                 QStringLiteral("guest-token"), QStringLiteral("2024-05")};
    // Apart from the signed-in entry, each document has one part filled. None of them may be
    // mistaken for an empty one, as writing that deletes the item and would lose, for example, a
    // sign-out still pending.
    const QList<std::pair<const char*, AccountCredentials>> kept = {
        {"guest copy only", {std::nullopt, std::nullopt, {}, guest}},
        {"guest key only", {std::nullopt, std::nullopt, {}, GuestCredentials{QStringLiteral("pk"), {}, {}, {}}}},
        {"remembered address only", {std::nullopt, QStringLiteral("ana@example.com"), {}, std::nullopt}},
        {"pending sign-out only", {std::nullopt, std::nullopt, {QStringLiteral("old-token")}, std::nullopt}},
        {"signed in", signedIn()},
    };
    for (const auto& [name, credentials] : kept) {
        SCOPED_TRACE(name);
        KeychainFixture f(false);
        f.keychain.write(credentials);
        // Fatal if the item is missing, since reading back and deleting would then prove nothing.
        ASSERT_TRUE(f.item(kService).has_value());
        // A new store, as after a restart.
        AccountKeychain restarted(kOrigin, kService, std::nullopt, f.items, &f.log.log());
        // The second store shares only the keyring map with the first, so what it reads must have
        // come from there and not from memory kept by the writer.
        EXPECT_EQ(restarted.read(), credentials);

        // Without a recovery service selected, writing empty credentials removes the item instead
        // of storing an empty document.
        f.keychain.write(AccountCredentials{});
        EXPECT_FALSE(f.item(kService).has_value());
        // The same store returned the full credentials a moment ago, so this also shows that it
        // asks the keyring again on each read.
        EXPECT_EQ(restarted.read(), AccountCredentials{});
        // Deleting what is already gone is no failure.
        EXPECT_NO_THROW(f.keychain.write(AccountCredentials{}));
        EXPECT_TRUE(f.keychainEvents().isEmpty());
    }
}

TEST(AccountKeychain, TheRecoveryItemIsWrittenEvenEmpty)
{
    KeychainFixture f(true);
    f.put(kService, signedIn().encode());
    // Locks the main item; the sign-in read below then moves the selection to the recovery
    // service.
    f.items->readFailures.insert(kService, KeyringStatus::interactionNotAllowed);
    EXPECT_EQ(f.keychain.readForSignIn(), AccountCredentials{});
    f.keychain.write(AccountCredentials{});
    // The stored document is {"pending":[]} and not a deletion. If the recovery item were removed,
    // the next read would go on to the main item and fail on its lock again.
    EXPECT_EQ(f.item(kRecovery), AccountCredentials{}.encode());
    // The main item is left as it was for an older build that can still read it.
    EXPECT_EQ(f.item(kService), signedIn().encode());
    // Once written, the recovery item answers every later read of this build.
    f.keychain.write(signedIn());
    // The main item is still set to fail, so this new store can only succeed by finding the
    // recovery item first.
    AccountKeychain again(kOrigin, kService, kRecoveryID, f.items, &f.log.log());
    EXPECT_EQ(again.read(), signedIn());
    EXPECT_EQ(again.selectedService(), kRecovery);
}

TEST(AccountKeychain, AFailedWriteIsLoggedAndReportedAsUnavailableStorage)
{
    KeychainFixture f(false);
    f.items->writeFailures.insert(kService, KeyringStatus::interactionNotAllowed);
    // Both kinds of write are tried: a full document is stored and an empty one is deleted. Each
    // must be reported, and a failed deletion is logged as write_failed as well.
    for (const AccountCredentials& credentials : {signedIn(), AccountCredentials{}}) {
        try {
            f.keychain.write(credentials);
            ADD_FAILURE() << "no failure";
        } catch (const AccountFailure& failure) {
            EXPECT_EQ(failure.code, QStringLiteral("secure_storage_unavailable"));
        }
    }
    // One line for each of the two writes, with the keyring status in the event name.
    EXPECT_EQ(f.keychainEvents(),
              (QStringList{QStringLiteral("write_failed.-25308:error"), QStringLiteral("write_failed.-25308:error")}));
}

TEST(AccountKeychain, HasNoRecoveryIdOnThisPlatform)
{
    // No id comes from the platform here, so the recovery cases in these tests have to pass one
    // in.
    EXPECT_EQ(AccountKeychain::currentCodeHash(), std::nullopt);
    KeychainFixture f(false);
    EXPECT_EQ(f.keychain.recoveryService(), std::nullopt);
    // The service exists as soon as an id is given, before any read; whether it is used is decided
    // later by reading.
    EXPECT_EQ(KeychainFixture(true).keychain.recoveryService(), kRecovery);
    // Only accessors are called on this store, so the test does not read or write the real
    // keyring.
    const auto system = AccountKeychain::system(QStringLiteral("https://a.example/"));
    // The origin comes back with its trailing slash. It is part of the keyring key, so a changed
    // spelling would address a different item.
    EXPECT_EQ(system->origin(), QStringLiteral("https://a.example/"));
    EXPECT_EQ(system->service(), BuildIdentity::credentialService());
    EXPECT_EQ(system->recoveryService(), std::nullopt);
    // Before the first read the main service is the selected one.
    EXPECT_EQ(system->selectedService(), system->service());
}
