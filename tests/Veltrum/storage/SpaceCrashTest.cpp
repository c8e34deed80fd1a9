// A save killed at its n-th write, for every n until the save completes, must leave a database that
// passes the integrity check and holds the old data or the new, never a mix.

#include "SpaceFixtures.h"
#include "TestEnvironment.h"

#include "storage/SQLiteSpace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace veltrum;
using pelmora::test::sampleFile;
using pelmora::test::TempDir;

namespace {

constexpr int exitKilled = 41;
constexpr int exitCompleted = 42;
constexpr int exitFailed = 43;

// A VFS over the platform's own that dies in the middle of the n-th write (half of it reaches the file),
// as a killed process or a lost machine would leave it. Only armed in the forked child.
sqlite3_vfs* baseVfs = nullptr;
sqlite3_vfs crashVfs;
int writesLeft = 0; // 0: disarmed

struct CrashFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* file)
{
    return reinterpret_cast<CrashFile*>(file)->real;
}

int crashClose(sqlite3_file* f)
{
    return realOf(f)->pMethods->xClose(realOf(f));
}
int crashRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
}
int crashWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    if (writesLeft > 0 && --writesLeft == 0) {
        realOf(f)->pMethods->xWrite(realOf(f), buffer, amount / 2, offset);
        ::_exit(exitKilled);
    }
    return realOf(f)->pMethods->xWrite(realOf(f), buffer, amount, offset);
}
int crashTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int crashSync(sqlite3_file* f, int flags)
{
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int crashFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int crashLock(sqlite3_file* f, int lock)
{
    return realOf(f)->pMethods->xLock(realOf(f), lock);
}
int crashUnlock(sqlite3_file* f, int lock)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), lock);
}
int crashCheckReservedLock(sqlite3_file* f, int* out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int crashFileControl(sqlite3_file* f, int op, void* arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int crashSectorSize(sqlite3_file* f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int crashDeviceCharacteristics(sqlite3_file* f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int crashShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int crashShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void crashShmBarrier(sqlite3_file* f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int crashShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int crashFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out);
}
int crashUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    return realOf(f)->pMethods->xUnfetch(realOf(f), offset, page);
}

const sqlite3_io_methods crashMethods = {
    3,
    crashClose,
    crashRead,
    crashWrite,
    crashTruncate,
    crashSync,
    crashFileSize,
    crashLock,
    crashUnlock,
    crashCheckReservedLock,
    crashFileControl,
    crashSectorSize,
    crashDeviceCharacteristics,
    crashShmMap,
    crashShmLock,
    crashShmBarrier,
    crashShmUnmap,
    crashFetch,
    crashUnfetch,
};

int crashOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* crash = reinterpret_cast<CrashFile*>(file);
    crash->real = reinterpret_cast<sqlite3_file*>(crash + 1);
    crash->base.pMethods = nullptr;
    const int rc = baseVfs->xOpen(baseVfs, name, crash->real, flags, outFlags);
    if (rc == SQLITE_OK && crash->real->pMethods)
        crash->base.pMethods = &crashMethods;
    return rc;
}

// Becomes the default VFS of this process, so the connection under test uses it unchanged.
void installCrashVfs()
{
    baseVfs = sqlite3_vfs_find(nullptr);
    crashVfs = *baseVfs;
    crashVfs.zName = "crash";
    crashVfs.szOsFile = int(sizeof(CrashFile)) + baseVfs->szOsFile;
    crashVfs.xOpen = crashOpen;
    crashVfs.pNext = nullptr;
    sqlite3_vfs_register(&crashVfs, 1);
    writesLeft = 0;
}

// Runs the save in a child process that dies at write n; the exit code says how it ended.
int saveInChild(const QString& path, const TodoFile& next, int failAtWrite)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            installCrashVfs();
            SQLiteSpace space(path, SpaceIdentity::local());
            writesLeft = failAtWrite; // opening writes nothing; count the save only
            space.db().transaction([&] { space.writeFile(next); });
        } catch (...) {
            ::_exit(exitFailed);
        }
        ::_exit(exitCompleted);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SpaceCrashTest, KilledSaveLeavesTheOldOrTheNewData)
{
    const TodoFile before = sampleFile(40, 2, 2);
    TodoFile after = before;
    after.tasks[3].title = QStringLiteral("Edited before the crash");
    after.tasks.removeAt(7);
    after.tasks[10].tags.clear();
    after.tasks[12].subtasks.append(Subtask{pelmora::test::fixedId(9, 5), QStringLiteral("New step"), false});
    after.projects.append(
        Project{pelmora::test::fixedId(99, 1), QStringLiteral("New project"), QStringLiteral("#112233"), 9});
    after.tasks[0].projectId = after.projects.last().id;

    TempDir dir;
    const QString seed = dir.file(QStringLiteral("seed/space.sqlite3"));
    {
        SQLiteSpace space(seed, SpaceIdentity::local());
        space.db().transaction([&] { space.writeFile(before); });
    } // closing folds the log into the file

    int killed = 0;
    int endedNew = 0;
    bool completed = false;
    for (int n = 1; n <= 5000 && !completed; ++n) {
        SCOPED_TRACE(n);
        const QString path = dir.file(QStringLiteral("run%1/space.sqlite3").arg(n));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(QFile::copy(seed, path));

        const int outcome = saveInChild(path, after, n);
        ASSERT_TRUE(outcome == exitKilled || outcome == exitCompleted) << "child ended with " << outcome;
        completed = outcome == exitCompleted;
        killed += outcome == exitKilled ? 1 : 0;

        SQLiteSpace space(path, SpaceIdentity::local()); // checks integrity and foreign keys on opening
        const QList<SQLRow> integrity = space.db().rows(QStringLiteral("PRAGMA integrity_check"));
        ASSERT_FALSE(integrity.isEmpty());
        EXPECT_EQ(integrity.first().value(QStringLiteral("integrity_check")), SQLValue::text(QStringLiteral("ok")));
        const std::optional<TodoFile> found = space.file();
        ASSERT_TRUE(found.has_value());
        endedNew += *found == after ? 1 : 0;
        if (completed)
            EXPECT_EQ(*found, after);
        else
            EXPECT_TRUE(*found == before || *found == after) << "a mix of the old and the new data";
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(killed, 1);
    RecordProperty("killedSaves", killed);
    RecordProperty("savesEndingNew", endedNew);
}

} // namespace
