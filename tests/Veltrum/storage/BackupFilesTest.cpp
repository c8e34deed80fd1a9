/*
 * Exercises writing and reading backup exports on real files in a temporary folder. The fixture
 * lays out live data with an automatic backup beside it, and the tests try to export onto, into or
 * near them. A refused export must report a typed error and leave what was on disk unchanged. Most
 * tests call the synchronous BackupFilesCore; the last goes through BackupFiles, which hands back
 * results and errors in futures.
 */
#include "StorageTestSupport.h"
#include "TestEnvironment.h"

#include "storage/BackupError.h"
#include "storage/BackupFiles.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

using namespace veltrum;
using pelmora::test::errorOf;
using pelmora::test::modeOf;
using pelmora::test::TempDir;

namespace {

// Ids are generated, so two calls give unequal files; a test that compares must keep the one it
// wrote.
TodoFile rentFile()
{
    TodoFile file = TodoFile::starter();
    TodoTask task;
    task.id = Uuid::generate();
    task.title = QStringLiteral("Pay the rent");
    // Must name a project in the same file, or writing fails with missingProject.
    task.projectId = file.projects[0].id;
    task.due = QStringLiteral("2024-03-01");
    // This is 2024-02-28T08:00:00Z. A whole second is needed, since fractions are lost in the
    // written form and the file would not equal itself when read back.
    task.createdAt = Instant::fromSecondsSince1970(1709107200);
    file.tasks = {task};
    return file;
}

QUrl url(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// A failed assertion returns from this helper only, not from the calling test, though the test is
// still marked as failed.
void makeLink(const QString& target, const QString& link, bool hard)
{
    const QByteArray from = QFile::encodeName(target);
    const QByteArray to = QFile::encodeName(link);
    ASSERT_EQ(hard ? ::link(from.constData(), to.constData()) : ::symlink(from.constData(), to.constData()), 0);
}

class BackupFilesTest : public ::testing::Test {
protected:
    // Has to be declared before the paths below, whose initializers call it; members are
    // initialized in declaration order.
    TempDir dir;
    // The live data: a folder with the task file, and the automatic backup beside it.
    QString data = dir.file(QStringLiteral("data"));
    // Both writes return the path of the new file. The content is not valid JSON, which lets one
    // test use the live file as a bad backup.
    QString live = dir.write(QStringLiteral("data/tasks.json"), "live");
    QString automatic = dir.write(QStringLiteral("tasks.backup.json"), "automatic");
    TodoFile sample = rentFile();

    // Exports with both files and the data folder protected; an error passes through to the
    // caller.
    void writeGuarded(const QString& destination)
    {
        BackupFilesCore::write(sample, url(destination), {url(live), url(automatic)}, {url(data)});
    }
};

TEST_F(BackupFilesTest, WritesTheTaskFileFormAndReadsItBack)
{
    const QString destination = dir.file(QStringLiteral("export/backup.json"));
    QDir().mkpath(dir.file(QStringLiteral("export")));
    const TodoFile file = rentFile();
    BackupFilesCore::write(file, url(destination), {url(live)}, {url(data)});
    EXPECT_EQ(Files::read(destination), file.encode());
    EXPECT_EQ(BackupFilesCore::read(url(destination)), file);

    // An existing export is replaced; the default permissions apply, not the private 0600 of live data.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    TodoFile changed = file;
    changed.tasks.clear();
    BackupFilesCore::write(changed, url(destination), {}, {});
    EXPECT_EQ(BackupFilesCore::read(url(destination)), changed);
    EXPECT_EQ(modeOf(destination), 0666 & ~mask);
}

TEST_F(BackupFilesTest, RefusesProtectedTargetsAndWritesNothing)
{
    // The folder must exist before the table is used: the spelling elsewhere/../data resolves only
    // if elsewhere is there.
    QDir().mkpath(dir.file(QStringLiteral("elsewhere")));
    QDir().mkpath(dir.file(QStringLiteral("data/spaces")));
    makeLink(live, dir.file(QStringLiteral("elsewhere/symlink.json")), false);
    // A hard link has no target to resolve: its path is as real as the live file's. Comparing
    // resolved paths would miss it, so the check has to recognize the file itself.
    makeLink(live, dir.file(QStringLiteral("elsewhere/hardlink.json")), true);
    makeLink(automatic, dir.file(QStringLiteral("elsewhere/hardlink-to-backup.json")), true);
    makeLink(data, dir.file(QStringLiteral("elsewhere/data-folder")), false);

    const struct {
        const char* name;
        QString destination;
    } cases[] = {
        {"the live file", live},
        {"the live file by another spelling", dir.file(QStringLiteral("elsewhere/../data/./tasks.json"))},
        {"the automatic backup", automatic},
        {"a symbolic link to the live file", dir.file(QStringLiteral("elsewhere/symlink.json"))},
        {"a hard link to the live file", dir.file(QStringLiteral("elsewhere/hardlink.json"))},
        {"a hard link to the automatic backup", dir.file(QStringLiteral("elsewhere/hardlink-to-backup.json"))},
        {"a new file inside the data folder", dir.file(QStringLiteral("data/export.json"))},
        {"a new file deeper inside", dir.file(QStringLiteral("data/spaces/export.json"))},
        {"the data folder itself", data},
        {"a new file in the data folder through a link", dir.file(QStringLiteral("elsewhere/data-folder/new.json"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Some destinations exist beforehand and some do not; a refusal may neither create nor
        // remove one.
        const bool existed = Files::exists(c.destination);
        EXPECT_EQ(errorOf<BackupError>([&] { writeGuarded(c.destination); }), BackupError::protectedDestination());
        EXPECT_EQ(Files::exists(c.destination), existed);
    }
    EXPECT_EQ(Files::read(live), "live");
    EXPECT_EQ(Files::read(automatic), "automatic");
    // Only files are listed, so the spaces folder made above does not count.
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{QStringLiteral("tasks.json")});
}

TEST_F(BackupFilesTest, AllowsASiblingFolderThatOnlySharesTheNamePrefix)
{
    // The path data2 begins with the text data, so a plain prefix comparison would refuse it.
    // Containment has to end at a folder boundary.
    const QString sibling = dir.file(QStringLiteral("data2/backup.json"));
    QDir().mkpath(dir.file(QStringLiteral("data2")));
    EXPECT_NO_THROW(writeGuarded(sibling));
    EXPECT_EQ(BackupFilesCore::read(url(sibling)), sample);
}

TEST_F(BackupFilesTest, ValidatesBeforeWriting)
{
    const QString destination = dir.write(QStringLiteral("old.json"), "previous export");
    TodoFile file = rentFile();
    // The new id matches no project in the file. The protected lists are empty, so the refusal can
    // only come from validation, and the old export must survive it.
    file.tasks[0].projectId = Uuid::generate();
    EXPECT_EQ(errorOf<BackupError>([&] { BackupFilesCore::write(file, url(destination), {}, {}); }),
              BackupError::missingProject());
    EXPECT_EQ(Files::read(destination), "previous export");
}

TEST_F(BackupFilesTest, RefusesWhatIsNotALocalFile)
{
    const QUrl remote(QStringLiteral("https://example.com/backup.json"));
    EXPECT_EQ(errorOf<BackupError>([&] { BackupFilesCore::read(remote); }), BackupError::notFileURL());
    EXPECT_EQ(errorOf<BackupError>([&] { BackupFilesCore::write(rentFile(), remote, {}, {}); }),
              BackupError::notFileURL());
}

TEST_F(BackupFilesTest, AMissingFileIsTheSystemErrorAndABadFileABackupError)
{
    const FileError missing =
        errorOf<FileError>([&] { BackupFilesCore::read(url(dir.file(QStringLiteral("none.json")))); });
    // The system error comes through as a FileError with its number, so callers can tell a missing
    // file from one that cannot be understood.
    EXPECT_EQ(missing.errorNumber(), ENOENT);
    EXPECT_EQ(errorOf<BackupError>([&] { BackupFilesCore::read(url(live)); }), BackupError::invalidFormat());
}

TEST_F(BackupFilesTest, TheActorHandsBackResultsAndTypedErrors)
{
    BackupFiles files;
    const QString destination = dir.file(QStringLiteral("actor.json"));
    // Waiting here makes sure the file is complete before the read starts.
    files.write(rentFile(), url(destination), {url(live)}, {url(data)}).waitForFinished();
    QFuture<TodoFile> read = files.read(url(destination));
    EXPECT_EQ(read.result(), BackupFilesCore::read(url(destination)));

    QFuture<void> refused = files.write(rentFile(), url(live), {url(live)}, {});
    // The error raised by the write is stored in the future and thrown again when it is waited
    // for. Here the file list alone protects the target, as no folder is given.
    EXPECT_EQ(errorOf<BackupError>([&] { refused.waitForFinished(); }), BackupError::protectedDestination());
    EXPECT_EQ(Files::read(live), "live");
}

} // namespace
