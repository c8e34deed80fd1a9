// The rescue copy: what an end nobody can refuse keeps of changes that could not be saved, and how the
// next start finds it.

#include "ListsFixture.h"
#include "LoadedState.h"
#include "RealStoreState.h"
#include "StateTestSupport.h"

#include "state/RescueCopy.h"
#include "storage/Backup.h"
#include "storage/StoreError.h"
#include "support/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::TodoFile;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

QStringList rescueCopies(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("Pelmora-rescue-*.json")}, QDir::Files, QDir::Name);
}

void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

TEST(AppStateRescue, WritesTheOpenFileOnlyWhileChangesAreUnsaved)
{
    const QString saveError = veltrum::StoreError::changedOnDisk().description();
    struct Row {
        const char* name;
        // Leaves the state with its change saved, scheduled or failed.
        std::function<void(LoadedState&)> arrange;
        bool written;
        // What the log says of the save.
        QString saveSays;
    };
    const Row rows[] = {
        {"everything saved", [](LoadedState& l) { l.settle(); }, false, QString()},
        {"inside the save delay", [](LoadedState&) {}, true, QStringLiteral("the save had not finished")},
        {"the save failed",
         [](LoadedState& l) {
             l.h.store->setAutomaticSaves(false);
             l.h.timers->advance(l.s.saveDelay().count());
             pump();
             l.h.store->failSave(std::make_exception_ptr(veltrum::StoreError::changedOnDisk()));
             pump();
             ASSERT_TRUE(l.s.pendingSaveState().isFailed());
         },
         true, saveError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadedState l(ListsFixture().file);
        ASSERT_TRUE(l.s.addTask(QStringLiteral("only in memory"), l.h.clock->now()));
        row.arrange(l);
        const QString folder = l.s.rescueFolder();
        EXPECT_EQ(folder, l.h.folder.file(QStringLiteral("data/data-v3/backups")));

        const std::optional<QString> path = l.s.writeRescueCopy();
        EXPECT_EQ(path.has_value(), row.written);
        if (!row.written) {
            EXPECT_TRUE(rescueCopies(folder).isEmpty());
            EXPECT_TRUE(l.h.log.records(QStringLiteral("storage"), QStringLiteral("rescue_written")).isEmpty());
            continue;
        }
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(QFileInfo(*path).fileName(), QStringLiteral("Pelmora-rescue-20250305T100000Z.json"));
        EXPECT_EQ(modeOf(*path), 0600u);
        // The backup import reads it back as exactly what was open.
        EXPECT_EQ(veltrum::Backup::decode(veltrum::Files::read(*path)), l.s.file());
        const auto records = l.h.log.records(QStringLiteral("storage"), QStringLiteral("rescue_written"));
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.first().level, QStringLiteral("error"));
        EXPECT_TRUE(records.first().detail->contains(*path)) << records.first().detail->toStdString();
        EXPECT_TRUE(records.first().detail->contains(row.saveSays)) << records.first().detail->toStdString();
        if (l.h.store->pendingSaves() > 0)
            l.h.store->abandonPending();
    }
}

TEST(AppStateRescue, NeverWritesOverAnythingAndSaysWhyWhenItCannotWrite)
{
    LoadedState l(ListsFixture().file);
    ASSERT_TRUE(l.s.addTask(QStringLiteral("only in memory"), l.h.clock->now()));
    const QString folder = l.s.rescueFolder();

    // A copy of the same second is already there: it is kept, and the new one gets a name of its own.
    const QString earlier = QDir(folder).filePath(QStringLiteral("Pelmora-rescue-20250305T100000Z.json"));
    l.h.folder.write(QStringLiteral("data/data-v3/backups/Pelmora-rescue-20250305T100000Z.json"), "earlier");
    const std::optional<QString> second = l.s.writeRescueCopy();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(QFileInfo(*second).fileName(), QStringLiteral("Pelmora-rescue-20250305T100000Z-2.json"));
    EXPECT_EQ(veltrum::Files::read(earlier), "earlier");

    // The folder cannot be made (a file stands in its way): nothing is written, the cause is logged.
    QDir(folder).removeRecursively();
    l.h.folder.write(QStringLiteral("data/data-v3/backups"), "not a folder");
    EXPECT_EQ(l.s.writeRescueCopy(), std::nullopt);
    const auto failures = l.h.log.records(QStringLiteral("storage"), QStringLiteral("rescue_failed"));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().detail->contains(folder)) << failures.first().detail->toStdString();
    EXPECT_TRUE(failures.first().detail->contains(QStringLiteral("the save had not finished")));
    EXPECT_EQ(veltrum::Files::read(folder), "not a folder");
}

TEST(AppStateRescue, TheNextLoadNamesOnlyACopyNewerThanTheDatabase)
{
    // A data folder with saved data, and rescue copies from before and after that save.
    RealStoreState r(StoreKind::database);
    r.load();
    r.write();
    const QString folder = r.h.state->rescueFolder();
    QDir().mkpath(folder);
    // The last save wrote the rolling backup; the database's own time moves when it is merely closed.
    const QDateTime saved = QFileInfo(r.h.state->store().backupURL()).lastModified();
    ASSERT_TRUE(saved.isValid());
    const QString older = QDir(folder).filePath(QStringLiteral("Pelmora-rescue-20200101T000000Z.json"));
    const QString newer = QDir(folder).filePath(QStringLiteral("Pelmora-rescue-20990101T000000Z.json"));
    const QString newest = QDir(folder).filePath(QStringLiteral("Pelmora-rescue-20990102T000000Z.json"));
    const QString other = QDir(folder).filePath(QStringLiteral("other.json"));
    for (const QString& path : {older, newer, newest, other})
        veltrum::Files::writeAtomically(path, ListsFixture().file.encode());
    setModified(older, saved.addSecs(-60));
    setModified(newer, saved.addSecs(60));
    setModified(newest, saved.addSecs(120));
    // Not a rescue copy, however new.
    setModified(other, saved.addSecs(600));

    // The next start: a new state over the same folder.
    const auto restart = [&r]() -> AppState& {
        r.h.state.reset();
        r.h.realStore.reset();
        r.h.useRealStore();
        return r.load();
    };
    AppState& s = restart();
    ASSERT_FALSE(s.loadError().has_value());
    EXPECT_EQ(s.rescueCopy(), newest);

    // Once the open data is replaced, the person has chosen what it is: the notice goes.
    Started<bool> replaced(s.replaceWithBackup(ListsFixture().file));
    ASSERT_TRUE(pumpUntil([&] { return replaced.done(); }));
    ASSERT_TRUE(replaced.value());
    EXPECT_EQ(s.rescueCopy(), std::nullopt);

    // The replacement was a save, after copies of a minute ago: the next start names none.
    const QDateTime now = QDateTime::currentDateTime();
    setModified(newer, now.addSecs(-120));
    setModified(newest, now.addSecs(-60));
    EXPECT_EQ(restart().rescueCopy(), std::nullopt);

    // A restore (its recovery folder) marks a write as well.
    setModified(r.h.state->store().backupURL(), now.addSecs(-3600));
    EXPECT_EQ(restart().rescueCopy(), newest);
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("recovery-0A"))));
    EXPECT_EQ(restart().rescueCopy(), std::nullopt);
}
