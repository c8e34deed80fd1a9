// A save killed at its n-th write, for every n until the save completes, must leave a database that
// passes the integrity check and holds the old data or the new, never a mix.

#include "CaseSample.h"
#include "InterceptingVfs.h"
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

int writesLeft = 0; // 0: disarmed

// Dies in the middle of the n-th write (half of it reaches the file), as a killed process or a lost
// machine would leave it. Only installed in the forked child.
void installCrashVfs()
{
    writesLeft = 0;
    pelmora::test::InterceptingVfs::install(
        [](const pelmora::test::InterceptingVfs::Write& write) -> std::optional<int> {
            if (writesLeft > 0 && --writesLeft == 0) {
                write.file->pMethods->xWrite(write.file, write.buffer, write.amount / 2, write.offset);
                ::_exit(exitKilled);
            }
            return std::nullopt;
        });
}

// Runs the save in a child process that dies at write n; the exit code says how it ended.
int saveInChild(const QString& path, const TodoFile& next, int failAtWrite)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            installCrashVfs();
            SQLiteSpace space(path, SpaceIdentity::local(), Clock::system());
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
        SQLiteSpace space(seed, SpaceIdentity::local(), Clock::system());
        space.db().transaction([&] { space.writeFile(before); });
    } // closing folds the log into the file

    // Under the sanitizers a sample of the write numbers; the loop still runs until a save completes.
    pelmora::test::CaseSample sample("SpaceCrashTest.KilledSaveLeavesTheOldOrTheNewData");
    int killed = 0;
    int endedNew = 0;
    bool completed = false;
    for (int n = 1; n <= 5000 && !completed; ++n) {
        if (!sample.take(std::uint64_t(n - 1)))
            continue;
        SCOPED_TRACE(n);
        const QString path = dir.file(QStringLiteral("run%1/space.sqlite3").arg(n));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(QFile::copy(seed, path));

        const int outcome = saveInChild(path, after, n);
        ASSERT_TRUE(outcome == exitKilled || outcome == exitCompleted) << "child ended with " << outcome;
        completed = outcome == exitCompleted;
        killed += outcome == exitKilled ? 1 : 0;

        SQLiteSpace space(path, SpaceIdentity::local(),
                          Clock::system()); // checks integrity and foreign keys on opening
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
