// Who may start the helper: only the process running the very application file it was built with, from the
// path it was built for. Every refusal answers at once, without reading the input, which these runs never
// close. The helper here is a test build paired with credentials_test_parent.
#include "HelperRuns.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using pelmora::test::HelperRun;
using pelmora::test::runProgram;
using pelmora::test::TempDir;

namespace {

const QString kTestParent = QStringLiteral(PELMORA_TEST_PARENT);
const QString kImpostor = QStringLiteral(PELMORA_TEST_IMPOSTOR);
const QString kTestHelper = QStringLiteral(PELMORA_TEST_HELPER);
const QString kShippedHelper = QStringLiteral(PELMORA_SHIPPED_HELPER);
// The refusal costs one look at the parent's file: far less than this even on a loaded machine.
constexpr qint64 kAtOnceMs = 10000;

void expectRefused(const HelperRun& run)
{
    ASSERT_TRUE(run.finished) << run.describe();
    EXPECT_EQ(run.status(), -25293) << run.describe();
    EXPECT_EQ(run.exitCode, 1) << run.describe();
    EXPECT_LT(run.elapsedMs, kAtOnceMs) << run.describe();
}

// A copy of the pair in a folder of the test's own: bin/<parent> and libexec/<helper>, as the build lays it.
struct PairCopy {
    explicit PairCopy(const QString& parentSource)
    {
        QDir().mkpath(folder.file(QStringLiteral("bin")));
        QDir().mkpath(folder.file(QStringLiteral("libexec")));
        EXPECT_TRUE(QFile::copy(parentSource, parent()));
        EXPECT_TRUE(QFile::copy(kTestHelper, helper()));
    }
    QString parent() const { return folder.file(QStringLiteral("bin/") + QFileInfo(kTestParent).fileName()); }
    QString helper() const { return folder.file(QStringLiteral("libexec/") + QFileInfo(kTestHelper).fileName()); }

    TempDir folder;
};

// A malformed request: a parent that passes the check gets -50, with no keyring call.
const QByteArray kArrayRequest = "[]";

} // namespace

TEST(HelperPairingTest, ThePairedParentGetsPastTheCheck)
{
    const HelperRun run = runProgram(kTestParent, {QStringLiteral("relay"), kTestHelper}, kArrayRequest);
    ASSERT_TRUE(run.finished) << run.describe();
    EXPECT_EQ(run.status(), -50) << run.describe();
    EXPECT_EQ(run.exitCode, 1);
    // And so does a copy of the whole pair elsewhere: the path is relative to the helper.
    const PairCopy copy(kTestParent);
    const HelperRun copied = runProgram(copy.parent(), {QStringLiteral("relay"), copy.helper()}, kArrayRequest);
    EXPECT_EQ(copied.status(), -50) << copied.describe();
}

TEST(HelperPairingTest, OtherParentsAreRefusedWithoutReadingTheInput)
{
    // Started by this test process (itself started by ctest).
    expectRefused(runProgram(kTestHelper, {}, std::nullopt));
    expectRefused(runProgram(kShippedHelper, {}, std::nullopt));
    // Started by a shell that stays the parent.
    for (const QString& helper : {kTestHelper, kShippedHelper}) {
        SCOPED_TRACE(helper.toStdString());
        expectRefused(runProgram(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("\"$0\"; code=$?; exit $code"), helper},
                                 std::nullopt));
    }
    // The genuine parent's bytes at another path.
    const TempDir elsewhere;
    const QString moved = elsewhere.file(QStringLiteral("credentials_test_parent"));
    ASSERT_TRUE(QFile::copy(kTestParent, moved));
    expectRefused(runProgram(moved, {QStringLiteral("hold"), kTestHelper}, std::nullopt));
    // Another program at the pinned path.
    const PairCopy impostor(kImpostor);
    expectRefused(runProgram(impostor.parent(), {QStringLiteral("hold"), impostor.helper()}, std::nullopt));
    // The genuine parent, paired with another application's helper.
    expectRefused(runProgram(kTestParent, {QStringLiteral("hold"), kShippedHelper}, std::nullopt));
}

TEST(HelperPairingTest, AParentReplacedOnDiskWhileRunningIsRefused)
{
    enum class Change { replacedByImpostor, replacedByIdenticalCopy, deleted };
    for (const Change change : {Change::replacedByImpostor, Change::replacedByIdenticalCopy, Change::deleted}) {
        SCOPED_TRACE(int(change));
        const PairCopy pair(kTestParent);
        QProcess parent;
        parent.start(pair.parent(), {QStringLiteral("wait-hold"), pair.helper()});
        ASSERT_TRUE(parent.waitForStarted(30000));
        while (!parent.canReadLine() && parent.state() == QProcess::Running)
            parent.waitForReadyRead(30000);
        ASSERT_EQ(parent.readLine(), QByteArray("parent ready\n"));

        const QString replacement = pair.folder.file(QStringLiteral("bin/replacement"));
        switch (change) {
        case Change::replacedByImpostor:
            ASSERT_TRUE(QFile::copy(kImpostor, replacement));
            ASSERT_EQ(::rename(QFile::encodeName(replacement), QFile::encodeName(pair.parent())), 0);
            break;
        case Change::replacedByIdenticalCopy:
            ASSERT_TRUE(QFile::copy(kTestParent, replacement));
            ASSERT_EQ(::rename(QFile::encodeName(replacement), QFile::encodeName(pair.parent())), 0);
            break;
        case Change::deleted:
            ASSERT_TRUE(QFile::remove(pair.parent()));
            break;
        }
        parent.write("go\n");
        ASSERT_TRUE(parent.waitForFinished(30000)) << parent.readAllStandardError().toStdString();
        HelperRun run;
        run.finished = parent.exitStatus() == QProcess::NormalExit;
        run.exitCode = parent.exitCode();
        run.output = parent.readAllStandardOutput();
        run.errors = parent.readAllStandardError();
        expectRefused(run);
    }
}

TEST(HelperPairingTest, AParentThatExitedFirstIsRefused)
{
    // The orphaned helper comes to this process, which can then wait for it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const TempDir folder;
    const QString replyFile = folder.file(QStringLiteral("reply"));
    const HelperRun parent = runProgram(kTestParent, {QStringLiteral("orphan"), kTestHelper, replyFile}, QByteArray());
    ASSERT_TRUE(parent.finished) << parent.describe();
    ASSERT_EQ(parent.exitCode, 0) << parent.describe();
    const pid_t helper = pid_t(parent.output.trimmed().toInt());
    ASSERT_GT(helper, 0) << parent.describe();

    QElapsedTimer waited;
    waited.start();
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(helper, &status, WNOHANG)) == 0 && waited.elapsed() < kAtOnceMs)
        QThread::msleep(10);
    if (ended == 0)
        ::kill(helper, SIGKILL), ::waitpid(helper, &status, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_EQ(ended, helper) << "the orphaned helper did not end by itself";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    QFile reply(replyFile);
    ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
    EXPECT_EQ(reply.readAll(), QByteArray("{\"status\":-25293}"));
}
