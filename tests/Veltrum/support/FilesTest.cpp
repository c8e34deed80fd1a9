/*
 * Checks the file helpers against a real file system: contents, exact permission bits, treatment
 * of symbolic links, and the errno carried by a failure. Tests that touch the disk work inside
 * their own TempDir, and errnoOf() turns a thrown FileError into a number that can be compared.
 * Directory listings after an operation show whether a temporary file was left behind. Several
 * expected errno values are those Linux reports.
 */
#include "support/Files.h"

#include "TestEnvironment.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veltrum;
using pelmora::test::TempDir;

namespace {

// The umask belongs to the whole process, so it must be put back when a test leaves early; the
// destructor does that on every normal way out of the scope.
class ScopedUmask {
public:
    // umask() returns the mask it replaces, so setting and saving are one call.
    explicit ScopedUmask(mode_t mask) : m_saved(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

// Uses lstat, so a link reports its own bits and not those of its target. The mask drops the file
// type and keeps the permission, set-id and sticky bits.
mode_t modeOf(const QString& path)
{
    struct stat st;
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// False for a missing path as well as for something that is not a link.
bool isSymlink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ASSERT_EQ leaves only this helper; the calling test records the failure and goes on.
void symlinkTo(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// The errno of the FileError that `f` throws, or 0 when it throws nothing.
template <typename F> int errnoOf(F f)
{
    try {
        f();
    } catch (const FileError& e) {
        // Every failure checked through this helper must also carry a readable sentence.
        EXPECT_FALSE(e.description().isEmpty());
        return e.errorNumber();
    }
    // The errno constants are not zero, so a call that wrongly succeeds cannot match an expected
    // error.
    return 0;
}

// Hidden entries are included so that a temporary file with a leading dot shows up, and System
// makes Qt list dangling links too. Sorting by name gives a fixed order to compare.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(Files, WriteAtomicallyReplacesTheTargetAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const QString target = dir.file(QStringLiteral("tasks.json"));
    Files::writeAtomically(target, "first");
    Files::writeAtomically(target, "second");
    EXPECT_EQ(Files::read(target), "second");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("tasks.json")});

    // Empty content is a valid write: the file stays and becomes empty.
    Files::writeAtomically(target, QByteArray());
    EXPECT_EQ(Files::read(target), QByteArray());
}

TEST(Files, ModesAreExactWhateverTheUmask)
{
    TempDir dir;
    // 0 removes no bits, 022 is a common default, and 0777 removes every permission, so a mode
    // merely passed to open() or mkdir() would end up as 0.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0777)}) {
        SCOPED_TRACE(mask);
        ScopedUmask umask(mask);
        // The mask in octal gives each round its own names, so the calls create new files and
        // folders every time.
        const QString suffix = QString::number(mask, 8);
        const QString atomic = dir.file(QStringLiteral("atomic-") + suffix);
        Files::writeAtomically(atomic, "x", 0600);
        EXPECT_EQ(modeOf(atomic), 0600u);
        Files::writeAtomically(atomic, "y", 0640); // an existing file gets the new mode too
        EXPECT_EQ(modeOf(atomic), 0640u);

        const QString exclusive = dir.file(QStringLiteral("exclusive-") + suffix);
        Files::createExclusive(exclusive, "x", 0600);
        EXPECT_EQ(modeOf(exclusive), 0600u);

        const QString log = dir.file(QStringLiteral("log-") + suffix);
        Files::appendNoFollow(log, "a", 0600);
        EXPECT_EQ(modeOf(log), 0600u);

        // Three levels are missing at once. Under the mask 0777 an outer folder needs its real
        // mode before an ordinary user can create the next one inside it.
        const QString folder = dir.file(QStringLiteral("a-") + suffix + QStringLiteral("/b/c"));
        Files::createDirectories(folder);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(dir.file(QStringLiteral("a-") + suffix)), 0700u);
    }
    // Without a mode a new file gets the process default.
    ScopedUmask umask(027);
    // The usual 0666 without the bits in 027 leaves 0640.
    const QString plain = dir.file(QStringLiteral("plain"));
    Files::writeAtomically(plain, "x");
    EXPECT_EQ(modeOf(plain), 0640u);
}

TEST(Files, WriteAtomicallyReplacesALinkRatherThanWritingThroughIt)
{
    TempDir dir;
    const QString elsewhere = dir.write(QStringLiteral("elsewhere"), "keep");
    const QString target = dir.file(QStringLiteral("tasks.json"));
    symlinkTo(elsewhere, target);
    // The new file takes over the directory entry, so the link itself disappears and the file it
    // pointed to keeps its content.
    Files::writeAtomically(target, "new", 0600);
    EXPECT_FALSE(isSymlink(target));
    EXPECT_EQ(Files::read(target), "new");
    EXPECT_EQ(Files::read(elsewhere), "keep");
}

TEST(Files, FailuresThrowWithErrnoAndLeaveNothingBehind)
{
    TempDir dir;
    const QString file = dir.write(QStringLiteral("file"), "content");
    const QString folder = dir.file(QStringLiteral("folder"));
    Files::createDirectories(folder);
    Files::createDirectories(folder + QStringLiteral("/inner"));

    // A file where a folder should be.
    EXPECT_EQ(errnoOf([&] { Files::writeAtomically(file + QStringLiteral("/x"), "a"); }), ENOTDIR);
    EXPECT_EQ(errnoOf([&] { Files::createExclusive(file + QStringLiteral("/x"), "a"); }), ENOTDIR);
    EXPECT_EQ(errnoOf([&] { Files::appendNoFollow(file + QStringLiteral("/x"), "a"); }), ENOTDIR);
    EXPECT_EQ(errnoOf([&] { Files::createDirectories(file + QStringLiteral("/x/y")); }), ENOTDIR);
    EXPECT_EQ(errnoOf([&] { Files::createDirectories(file); }), ENOTDIR);
    // Only a missing file counts as absent for readIfExists(); a path that runs through a regular
    // file is still an error.
    EXPECT_EQ(errnoOf([&] { Files::readIfExists(file + QStringLiteral("/x")); }), ENOTDIR);
    // A folder where a file should be: the rename fails and the temporary file goes.
    EXPECT_EQ(errnoOf([&] { Files::writeAtomically(folder, "a"); }), EISDIR);
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("file"), QStringLiteral("folder")}));
    EXPECT_EQ(errnoOf([&] { Files::read(folder); }), EISDIR);
    // Linux reports EISDIR when unlink() is given a folder; other systems may answer EPERM.
    EXPECT_EQ(errnoOf([&] { Files::removeFile(folder); }), EISDIR);
    EXPECT_EQ(errnoOf([&] { Files::rename(file, folder); }), EISDIR);
    EXPECT_EQ(errnoOf([&] { Files::fsyncDirectory(file); }), ENOTDIR);
    EXPECT_EQ(errnoOf([&] { Files::setMode(dir.file(QStringLiteral("missing")), 0600); }), ENOENT);
    // The failed rename and the writes below this path have not touched the file itself.
    EXPECT_EQ(Files::read(file), "content");
}

TEST(Files, CreatingNeverOverwritesAnything)
{
    // The lambdas give both functions one signature with an explicit mode, so the same checks run
    // for either.
    const std::pair<const char*, std::function<void(const QString&, const QByteArray&, mode_t)>> creators[] = {
        {"createExclusive", [](const QString& p, const QByteArray& b, mode_t m) { Files::createExclusive(p, b, m); }},
        {"createAtomically", [](const QString& p, const QByteArray& b, mode_t m) { Files::createAtomically(p, b, m); }},
    };
    for (const auto& [name, create] : creators) {
        SCOPED_TRACE(name);
        // A new folder per round, so the second creator does not meet the files of the first.
        TempDir dir;
        const QString existing = dir.write(QStringLiteral("existing"), "old");
        EXPECT_EQ(errnoOf([&] { create(existing, "new", 0600); }), EEXIST);
        EXPECT_EQ(Files::read(existing), "old");

        // A dangling link is something standing there too, and its target is not created.
        const QString target = dir.file(QStringLiteral("target"));
        const QString link = dir.file(QStringLiteral("link"));
        symlinkTo(target, link);
        // exists() looks at the link itself; it answers true although the target is missing.
        EXPECT_TRUE(Files::exists(link));
        EXPECT_EQ(errnoOf([&] { create(link, "new", 0600); }), EEXIST);
        EXPECT_FALSE(Files::exists(target));

        const QString fresh = dir.file(QStringLiteral("fresh"));
        create(fresh, "bytes", 0644);
        EXPECT_EQ(Files::read(fresh), "bytes");
        EXPECT_EQ(modeOf(fresh), 0644u);
        // Nothing but the files above is left: no temporary file of either refusal or of the creation.
        EXPECT_EQ(entries(dir.path()),
                  (QStringList{QStringLiteral("existing"), QStringLiteral("fresh"), QStringLiteral("link")}));
    }
}

TEST(Files, CreateAtomicallyInAFolderThatIsNotThereFailsWithoutATrace)
{
    TempDir dir;
    const QString blocker = dir.write(QStringLiteral("blocker"), "a file, not a folder");
    // The two errors differ: ENOTDIR when a regular file stands in the path, ENOENT when the
    // parent is absent. The parent folder is not created on the way.
    EXPECT_EQ(errnoOf([&] { Files::createAtomically(blocker + QStringLiteral("/new.json"), "bytes"); }), ENOTDIR);
    EXPECT_EQ(errnoOf([&] { Files::createAtomically(dir.file(QStringLiteral("missing/new.json")), "bytes"); }), ENOENT);
    EXPECT_EQ(Files::read(blocker), "a file, not a folder");
}

TEST(Files, AppendNeverFollowsALink)
{
    TempDir dir;
    const QString log = dir.file(QStringLiteral("log"));
    Files::appendNoFollow(log, "one\n");
    Files::appendNoFollow(log, "two\n", 0644); // the mode applies on creation only
    EXPECT_EQ(Files::read(log), "one\ntwo\n");
    // 0600 comes from the first append, which was given no mode.
    EXPECT_EQ(modeOf(log), 0600u);

    const QString victim = dir.write(QStringLiteral("victim"), "safe");
    const QString link = dir.file(QStringLiteral("link"));
    symlinkTo(victim, link);
    // ELOOP is what open() reports for a final link when told not to follow it.
    EXPECT_EQ(errnoOf([&] { Files::appendNoFollow(link, "evil"); }), ELOOP);
    EXPECT_EQ(Files::read(victim), "safe");

    const QString missing = dir.file(QStringLiteral("missing"));
    const QString dangling = dir.file(QStringLiteral("dangling"));
    symlinkTo(missing, dangling);
    // A plain open() with creation would make the missing target through the link, hence the check
    // that it still does not exist.
    EXPECT_EQ(errnoOf([&] { Files::appendNoFollow(dangling, "evil"); }), ELOOP);
    EXPECT_FALSE(Files::exists(missing));
}

TEST(Files, ExistingFoldersKeepTheirModeUnlessAsked)
{
    TempDir dir;
    // With no mask the mkdir() below yields exactly 0755, a mode that differs from the 0700 used
    // for new folders.
    ScopedUmask umask(0);
    const QString folder = dir.file(QStringLiteral("data"));
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
    Files::createDirectories(folder);
    EXPECT_EQ(modeOf(folder), 0755u);
    // The third argument asks for the mode to be set on a folder that already exists. The trailing
    // slash must not count as another level.
    Files::createDirectories(folder + QStringLiteral("/"), 0700, true);
    EXPECT_EQ(modeOf(folder), 0700u);
    // setMode touches the folder asked for, not its existing parents.
    Files::createDirectories(folder + QStringLiteral("//spaces/x"), 0711, true);
    // 0711 goes to the levels created by this call, here both "spaces" and "x", while the existing
    // parent stays at 0700. The doubled slash counts as one.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/spaces")), 0711u);
    EXPECT_TRUE(Files::isDirectory(folder + QStringLiteral("/spaces/x")));
    // A link to a folder serves as the folder.
    const QString link = dir.file(QStringLiteral("link"));
    symlinkTo(folder, link);
    Files::createDirectories(link + QStringLiteral("/via"));
    EXPECT_TRUE(Files::isDirectory(folder + QStringLiteral("/via")));
}

TEST(Files, ReadingRemovingAndRenaming)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a"));
    // The same missing file is an empty result here and an ENOENT failure for read().
    EXPECT_EQ(Files::readIfExists(path), std::nullopt);
    EXPECT_EQ(errnoOf([&] { Files::read(path); }), ENOENT);
    EXPECT_FALSE(Files::exists(path));
    Files::removeFile(path); // a missing file is fine

    // Large enough that reading may take several steps. The single different byte, well inside,
    // would reveal pieces put together in the wrong order, which a uniform content would hide.
    QByteArray big(200000, 'x');
    big[123456] = 'y';
    Files::writeAtomically(path, big);
    EXPECT_EQ(Files::readIfExists(path), big);
    EXPECT_TRUE(Files::exists(path));
    EXPECT_FALSE(Files::isDirectory(path));

    const QString moved = dir.file(QStringLiteral("b"));
    Files::rename(path, moved);
    EXPECT_FALSE(Files::exists(path));
    EXPECT_EQ(Files::read(moved), big);
    // 0604 is unlikely to arise from a default, so finding it shows that the mode was really set.
    Files::setMode(moved, 0604);
    EXPECT_EQ(modeOf(moved), 0604u);
    Files::removeFile(moved);
    EXPECT_FALSE(Files::exists(moved));
}

TEST(Files, ErrorSentenceNamesOperationPathAndReason)
{
    // Built directly, since a full disk is hard to arrange. The reason in the sentence is the
    // system's own text for ENOSPC.
    const FileError error(QStringLiteral("write"), QStringLiteral("/data/tasks.json"), ENOSPC);
    EXPECT_EQ(error.description(), QStringLiteral("Could not write “/data/tasks.json”: No space left on device."));
    EXPECT_EQ(error.errorNumber(), ENOSPC);
    // what() is compared byte by byte, so the curly quotes must come through in the encoding of
    // this source.
    EXPECT_STREQ(error.what(), "Could not write “/data/tasks.json”: No space left on device.");
}
