// One writer per data folder: the lock decides, the owner answers "reopen", and a launch that can reach
// neither gives up instead of becoming a second writer.

#include "ShellTestSupport.h"

#include "shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

TEST(SingleInstance, FolderKeyFollowsTheCanonicalFolder)
{
    TempDir tmp;
    QDir().mkpath(tmp.file(QStringLiteral("data/Marvolt")));
    ASSERT_TRUE(QFile::link(tmp.file(QStringLiteral("data")), tmp.file(QStringLiteral("link"))));
    const QString key = SingleInstance::keyFor(tmp.file(QStringLiteral("data/Marvolt")));
    EXPECT_TRUE(key.startsWith(QStringLiteral("pelmora-")));
    EXPECT_EQ(key.size(), 8 + 32);
    // Another spelling of the same folder, through a link or with dots and slashes.
    EXPECT_EQ(SingleInstance::keyFor(tmp.file(QStringLiteral("link/Marvolt"))), key);
    EXPECT_EQ(SingleInstance::keyFor(tmp.file(QStringLiteral("data/./x/../Marvolt/"))), key);
    EXPECT_NE(SingleInstance::keyFor(tmp.file(QStringLiteral("data"))), key);
    // A folder that does not exist yet keeps its written tail below the part that exists.
    EXPECT_EQ(SingleInstance::canonicalFolder(tmp.file(QStringLiteral("link/new/inner"))),
              QDir(tmp.path()).canonicalPath() + QStringLiteral("/data/new/inner"));
}

TEST(SingleInstance, FirstOwnsAndAStaleSocketFileDoesNotStopIt)
{
    TempDir runtime;
    TempDir data;
    SingleInstance probe(data.path(), runtime.path());
    // What a crashed owner leaves behind.
    ASSERT_TRUE(QFile(probe.socketPath()).open(QIODevice::WriteOnly));
    SingleInstance first(data.path(), runtime.path());
    EXPECT_EQ(first.claim(1000), SingleInstance::Outcome::owner);
    EXPECT_EQ(QFileInfo(first.lockPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST(SingleInstance, SecondLaunchAsksTheOwnerToReopen)
{
    TempDir runtime;
    TempDir data;
    SingleInstance owner(data.path(), runtime.path());
    ASSERT_EQ(owner.claim(1000), SingleInstance::Outcome::owner);
    int reopens = 0;
    QObject::connect(&owner, &SingleInstance::reopenRequested, [&] { ++reopens; });

    // The second launch blocks while it asks, so it runs on a thread of its own here; the owner answers
    // from this thread's event loop.
    std::optional<SingleInstance::Outcome> outcome;
    QThread* second = QThread::create([&] {
        SingleInstance later(data.path(), runtime.path());
        outcome = later.claim(10'000);
    });
    second->start();
    ASSERT_TRUE(pumpUntil([&] { return second->isFinished(); }));
    delete second;
    EXPECT_EQ(outcome, SingleInstance::Outcome::reopenSent);
    ASSERT_TRUE(pumpUntil([&] { return reopens == 1; }));
}

TEST(SingleInstance, OwnerIgnoresAnythingButReopen)
{
    TempDir runtime;
    TempDir data;
    SingleInstance owner(data.path(), runtime.path());
    ASSERT_EQ(owner.claim(1000), SingleInstance::Outcome::owner);
    int reopens = 0;
    QObject::connect(&owner, &SingleInstance::reopenRequested, [&] { ++reopens; });
    for (const QByteArray& message : {QByteArray("quit\n"), QByteArray("reopen now\n"), QByteArray(200, 'x')}) {
        QLocalSocket socket;
        socket.connectToServer(owner.socketPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(message);
        socket.flush();
        ASSERT_TRUE(pumpUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }
    pump();
    EXPECT_EQ(reopens, 0);
}

TEST(SingleInstance, LockHeldWithoutAnOwnerGivesUp)
{
    TempDir runtime;
    TempDir data;
    SingleInstance blocked(data.path(), runtime.path());
    // Someone holds the lock but answers no one (an owner that hangs).
    const int fd = ::open(QFile::encodeName(blocked.lockPath()).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(blocked.claim(300), SingleInstance::Outcome::unavailable);
    EXPECT_FALSE(blocked.failure().isEmpty());
    // Once the lock is free, the next claim owns the folder.
    ::close(fd);
    EXPECT_EQ(blocked.claim(300), SingleInstance::Outcome::owner);
}

TEST(SingleInstance, TwoFoldersDoNotShareAnOwner)
{
    TempDir runtime;
    TempDir first;
    TempDir second;
    SingleInstance a(first.path(), runtime.path());
    SingleInstance b(second.path(), runtime.path());
    EXPECT_EQ(a.claim(1000), SingleInstance::Outcome::owner);
    EXPECT_EQ(b.claim(1000), SingleInstance::Outcome::owner);
}

} // namespace
