#pragma once

#include "../storage/StorageTestSupport.h"
#include "TestEnvironment.h"
#include "log/AppLog.h"
#include "model/TodoFile.h"
#include "storage/SQLite.h"
#include "support/Iso8601.h"
#include "support/Uuid.h"
#include "sync/SyncSpace.h"
#include "syncstore/AccountSpaceStoreCore.h"

#include <QList>
#include <QString>
#include <memory>

namespace veltrum::test {

inline const QString editTime = QStringLiteral("2026-03-01T10:00:00Z");
inline const QString origin = QStringLiteral("https://sync.example.com");

// The n-th task id of a fixture; ids sort in creation order.
inline Uuid taskID(int n)
{
    return *Uuid::parse(QStringLiteral("B0000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline TodoTask fixtureTask(int n, const QString& title = QStringLiteral("Task"))
{
    TodoTask task;
    task.id = taskID(n);
    task.title = title;
    task.createdAt = *Iso8601::parse(QStringLiteral("2026-01-01T08:00:00Z"));
    return task;
}

// The state after the user saved `file` over `saved`, stamped the way the sync controller stamps saves.
inline SavedSpace saved(const TodoFile& file, SavedSpace over = SavedSpace(), const TodoFile& before = TodoFile())
{
    return SyncSpace::apply(SyncSpace::edits(before, file), std::move(over), editTime);
}

inline TodoFile fileWithTasks(int count, const QString& title = QStringLiteral("Task"))
{
    TodoFile file;
    for (int i = 1; i <= count; ++i)
        file.tasks.append(fixtureTask(i, title));
    return file;
}

inline SavedSpace savedWithTasks(int count)
{
    return saved(fileWithTasks(count));
}

// A change that replaces whatever is stored.
inline AccountSpaceStoreCore::Change replaceWith(SavedSpace next)
{
    return [next](const std::optional<SavedSpace>&) { return std::optional<SavedSpace>(next); };
}

// A data folder, an account and a logger of their own, and stores made on them.
class AccountSpaceFixture : public ::testing::Test {
protected:
    AccountSpaceFixture()
        : log(std::make_unique<AppLog>(logDir.path(), 1 << 20, 1 << 22, 3600.0, false, Clock::system()))
    {
    }

    std::unique_ptr<AccountSpaceStoreCore> store(const QString& account = QStringLiteral("acct-1"))
    {
        AccountSpaceStoreCore::Options options;
        options.log = log.get();
        return std::make_unique<AccountSpaceStoreCore>(account, origin, root.path(), Clock::system(), options);
    }

    std::unique_ptr<AccountSpaceStoreCore> fileStore(const QString& path)
    {
        AccountSpaceStoreCore::Options options;
        options.log = log.get();
        return std::make_unique<AccountSpaceStoreCore>(path, options);
    }

    // A connection of the test's own to a store's database, for looking at rows and breaking them.
    static std::unique_ptr<SQLite> connect(const AccountSpaceStoreCore& store)
    {
        return std::make_unique<SQLite>(store.url(), Clock::system());
    }

    QList<LogRecord> events(const QString& event)
    {
        LogFilter filter;
        filter.module = QStringLiteral("sync");
        filter.event = event;
        return log->query(filter, 0, 100).result();
    }

    QString legacyPath(const QString& account = QStringLiteral("acct-1")) const
    {
        return AccountSpaceStoreCore::url(account, root.path());
    }

    pelmora::test::TempDir root;
    pelmora::test::TempDir logDir;
    std::unique_ptr<AppLog> log;
};

} // namespace veltrum::test
