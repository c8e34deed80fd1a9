/*
 * Exercises the asynchronous store, whose calls return a QFuture and run in the order they were
 * made. The tests look at that order, at errors carried through a future, at destruction with
 * calls still queued, and at two stores working on one file. Results come from the futures and
 * from a separate SQLite connection that counts the rows left behind.
 */
#include "DeviceStoreTestSupport.h"
#include "StorageTestSupport.h"

#include "storage/DeviceStore.h"
#include "storage/SQLite.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QList>
#include <latch>
#include <thread>

using namespace veltrum;
using pelmora::test::account;
using pelmora::test::errorOf;
using pelmora::test::origin;
using pelmora::test::profile;
using pelmora::test::sampleFile;
using pelmora::test::TempDir;

namespace {

TEST(DeviceStoreActorTest, CallsRunInOrderAndErrorsKeepTheirType)
{
    TempDir dir;
    DeviceStore store(dir.path(), Clock::system());
    const SpaceIdentity alice = account(QStringLiteral("alice"));

    // Queued without waiting: the reads see the write made before them.
    QFuture<void> selected = store.select(alice, CloudIdentityKind::member);
    QFuture<std::optional<SpaceIdentity>> active = store.activeIdentity();
    QFuture<DeviceStore::Selection> selection = store.selection(origin);
    // Refused because alice is active by the time this runs. The failure stays in its own future,
    // and the call queued after it still answers.
    QFuture<void> refused = store.select(SpaceIdentity::local(), CloudIdentityKind::member);
    QFuture<bool> bound = store.hasFormalBinding();

    selected.waitForFinished();
    EXPECT_EQ(active.result(), alice);
    EXPECT_EQ(selection.result(), DeviceStore::Selection::account(QStringLiteral("alice")));
    EXPECT_EQ(errorOf<DatabaseError>([&] { refused.waitForFinished(); }), DatabaseError::identityMismatch());
    EXPECT_TRUE(bound.result());

    // "01" is refused for its leading zero, and the store must go on working: the next call caches
    // "3".
    EXPECT_THROW(store.cacheProfile(profile(QStringLiteral("01")), origin).waitForFinished(), UserProfileError);
    store.cacheProfile(profile(QStringLiteral("3")), origin).waitForFinished();
    EXPECT_EQ(store.cachedProfile(profile(QStringLiteral("3")).accountId, origin).result()->revision,
              QStringLiteral("3"));
}

TEST(DeviceStoreActorTest, DestroyingTheStoreFinishesTheCallsAlreadyMade)
{
    TempDir dir;
    QFuture<void> last;
    {
        // Nothing waits for these futures, so leaving the scope has to finish the calls. Each
        // writes a row for another user; the 20 rows show that the earlier calls ran too, which
        // the last future alone could not.
        DeviceStore store(dir.path(), Clock::system());
        for (int i = 0; i < 20; ++i)
            last = store.setIdentityKind(account(QStringLiteral("user%1").arg(i)), CloudIdentityKind::guest);
    }
    EXPECT_TRUE(last.isFinished());
    SQLite db(dir.file(QStringLiteral("data-v3/device.sqlite3")), Clock::system());
    EXPECT_EQ(db.rows(QStringLiteral("SELECT * FROM identity_kinds")).size(), 20);
}

// The application state's store and the sync controller's store share one file.
TEST(DeviceStoreActorTest, TwoStoresOnOneFileAtOnce)
{
    TempDir dir;
    DeviceStore first(dir.path(), Clock::system());
    DeviceStore second(dir.path(), Clock::system());
    constexpr int rounds = 25;

    // Both stores write in every round, so their transactions compete for the file.
    QList<QFuture<void>> writes;
    for (int i = 0; i < rounds; ++i) {
        writes << first.select(account(QStringLiteral("a%1").arg(i)), CloudIdentityKind::member);
        writes << second.select(account(QStringLiteral("b%1").arg(i)), CloudIdentityKind::guest);
        // Revisions rise from 1 to 25 within one store, so the cache must end at 25.
        writes << second.cacheProfile(profile(QString::number(i + 1)), origin);
        writes << first.setAccountStatus(i % 2 == 0);
    }
    for (QFuture<void>& write : writes)
        write.waitForFinished(); // rethrows a busy or failed write

    SQLite db(dir.file(QStringLiteral("data-v3/device.sqlite3")), Clock::system());
    EXPECT_EQ(db.rows(QStringLiteral("SELECT * FROM space_registry WHERE active=1")).size(), 1);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT * FROM space_registry")).size(), 2 * rounds);
    // Each of the 50 selections adds one. Two transactions that both read the same old value would
    // leave less than 50.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT context_revision FROM account_context"))
                  .value(0)
                  .value(QStringLiteral("context_revision")),
              SQLValue::integer(2 * rounds))
        << "no selection lost";
    EXPECT_EQ(db.rows(QStringLiteral("SELECT * FROM device_identity")).size(), 1);
    EXPECT_EQ(first.cachedProfile(profile(QStringLiteral("1")).accountId, origin).result()->revision,
              QString::number(rounds));
    // Which selection came last depends on timing, so the test asks only that both stores agree.
    EXPECT_EQ(first.activeIdentity().result(), second.activeIdentity().result());
}

// Two stores racing to take the first-binding snapshot for different spaces: exactly one wins.
TEST(DeviceStoreActorTest, OneFirstBindingSnapshotAcrossStores)
{
    // A race can come out right by luck, hence several attempts, each in a new folder.
    for (int attempt = 0; attempt < 5; ++attempt) {
        TempDir dir;
        DeviceStore first(dir.path(), Clock::system());
        DeviceStore second(dir.path(), Clock::system());
        // Open both connections before the race.
        first.hasFormalBinding().waitForFinished();
        second.hasFormalBinding().waitForFinished();

        const TodoFile file = sampleFile();
        auto a = first.firstBindingSource(account(QStringLiteral("alice")), file);
        auto b = second.firstBindingSource(account(QStringLiteral("bob")), file);
        int won = 0;
        int refused = 0;
        // The loser must get an error and not an empty result, because empty means that there is
        // nothing left to bind.
        for (auto* future : {&a, &b}) {
            try {
                EXPECT_EQ(future->result(), file);
                ++won;
            } catch (const DatabaseError& error) {
                EXPECT_EQ(error, DatabaseError::identityMismatch());
                ++refused;
            }
        }
        EXPECT_EQ(won, 1);
        EXPECT_EQ(refused, 1);
    }
}

} // namespace
