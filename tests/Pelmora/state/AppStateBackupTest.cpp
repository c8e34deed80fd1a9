/*
 * Drives the backup export and import of AppState with scripted panels and alerts, then checks the
 * open data, the message, the logged events and the saves. Both operations finish asynchronously,
 * so a test queues its dialog answers first, starts the operation and pumps until the dialogs or
 * the message have come. An import reads the chosen file, asks for confirmation, retries a save
 * that had failed and only then stores the backup and opens it. Most of the cases use a recording
 * store whose saves can be held or failed by hand; where bytes on disk matter, a real database in
 * a temporary folder takes its place.
 */
#include "ListsFixture.h"
#include "LoadedState.h"
#include "RealStoreState.h"
#include "ScriptedDialogs.h"
#include "StateTestSupport.h"

#include "storage/BackupFiles.h"
#include "storage/Store.h"
#include "storage/StoreError.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Two tasks and no project: what is open before a backup replaces it.
TodoFile currentFile()
{
    TodoFile file;
    for (int i = 0; i < 2; ++i) {
        TodoTask task;
        // The ids are 500 and 501. Import tests delete 501 to have something to undo, which leaves
        // one task, and the first of them keeps 500 selected.
        task.id = fixedId(500 + i);
        task.title = QStringLiteral("current %1").arg(i);
        task.createdAt = utc(2025, 3, 1);
        file.tasks.append(task);
    }
    return file;
}

} // namespace

TEST(AppStateBackupExport, ProposesTheLocalDayOfTheExport)
{
    // 00:30 on 7 March in Tokyo is still 6 March in UTC.
    StateHarness::Options options;
    options.now = utc(2026, 3, 6, 15, 30);
    StateHarness h(options);
    // The calendar is set before build, so that the state works with Tokyo days from the start.
    h.calendar = veltrum::Calendar(QTimeZone("Asia/Tokyo"));
    h.build();
    h.loadWith(currentFile());
    ScriptedDialogs dialogs;
    dialogs.answerSavePanel(std::nullopt);

    h.state->exportBackup();
    ASSERT_TRUE(waitForDialogs(dialogs, *h.state));
    ASSERT_EQ(dialogs.calls().size(), 1);
    // The clock reads 15:30 UTC on 6 March; nine hours more make it 00:30 on 7 March in Tokyo. A
    // name taken from the UTC day would end in 2026-03-06.
    EXPECT_EQ(dialogs.calls().at(0).proposedName, QStringLiteral("Pelmora-backup-2026-03-07.json"));
    EXPECT_EQ(dialogs.calls().at(0).title, QStringLiteral("Export Pelmora backup"));
    // A cancelled panel is no outcome at all.
    EXPECT_EQ(h.state->backupMessage(), std::nullopt);
    EXPECT_TRUE(h.log.events(QStringLiteral("backup")).isEmpty());
}

TEST(AppStateBackupExport, NeverWritesOverDataInUse)
{
    struct Row {
        const char* name;
        // The destination is a function because the data folder is known only once the row's own
        // state has been loaded.
        std::function<QString(const AppState&)> destination;
        bool refused;
    };
    // Builds a destination function for a name relative to the data folder, so that the rows can
    // be written before any folder exists.
    const auto inData = [](const char* relative) {
        return [relative](const AppState& s) { return QDir(s.dataFolder()).filePath(QString::fromUtf8(relative)); };
    };
    const Row rows[] = {
        {"the rolling backup", [](const AppState& s) { return s.rollingBackupURL(); }, true},
        {"the legacy task file", inData("tasks.json"), true},
        {"the live database", [](const AppState& s) { return s.dataPath(); }, true},
        {"inside data-v3", inData("data-v3/mine.json"), true},
        {"inside accounts", inData("accounts/mine.json"), true},
        {"a link to the live database", inData("link.json"), true},
        {"another name in the data folder", inData("mine.json"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RealStoreState r(StoreKind::database);
        AppState& s = r.load();
        r.write();
        // The accounts folder has to exist, or an export into it could fail just because the
        // folder is missing and the row would prove nothing about the refusal.
        QDir(s.dataFolder()).mkpath(QStringLiteral("accounts"));
        // The link has a harmless name but leads to the database, so a check that compares only
        // the text of the paths would let this export through.
        ASSERT_TRUE(QFile::link(s.dataPath(), QDir(s.dataFolder()).filePath(QStringLiteral("link.json"))));
        ASSERT_TRUE(QFileInfo::exists(s.rollingBackupURL()));
        const QString destination = row.destination(s);
        // Holds the old bytes, or nothing when no file is there. The comparison after a refusal
        // therefore covers both cases: an existing file keeps its content, and a missing one is
        // not created.
        const std::optional<QByteArray> before = veltrum::Files::readIfExists(destination);
        const QByteArray database = veltrum::Files::read(s.dataPath());
        ScriptedDialogs dialogs;
        dialogs.answerSavePanel(destination);

        s.exportBackup();
        ASSERT_TRUE(waitForMessage(s));
        if (row.refused) {
            EXPECT_TRUE(s.backupMessage()->startsWith(QStringLiteral("Export failed: ")))
                << s.backupMessage()->toStdString();
            EXPECT_EQ(veltrum::Files::readIfExists(destination), before);
            // The list is compared whole, so a refused export logs this one backup event and no
            // success beside it.
            EXPECT_EQ(r.h.log.events(QStringLiteral("backup")), QStringList({QStringLiteral("backup/export_failed")}));
        } else {
            // The data folder as such is not forbidden: a free name directly in it is accepted,
            // and reading the file back must give as many tasks as the message claims.
            const qsizetype tasks = s.file().tasks.size();
            EXPECT_EQ(*s.backupMessage(), QStringLiteral("Exported %1 tasks to mine.json.").arg(tasks));
            const auto reader = std::make_shared<veltrum::BackupFiles>();
            EXPECT_EQ(reader->read(QUrl::fromLocalFile(destination)).result().tasks.size(), tasks);
        }
        // Checked for accepted and refused rows alike. For the link row it also shows that nothing
        // was written through the link.
        EXPECT_EQ(veltrum::Files::read(s.dataPath()), database);
    }
}

TEST(AppStateBackupExport, WritesTheDataAsItWasWhenTheFileWasChosen)
{
    RealStoreState r(StoreKind::database);
    AppState& s = r.load();
    // Counted before the export starts. The task added below makes the open list one longer, so a
    // file written from the later data would hold one task too many.
    const qsizetype tasks = s.file().tasks.size();
    const QString destination = r.h.folder.file(QStringLiteral("export.json"));
    ScriptedDialogs dialogs;
    dialogs.answerSavePanel(destination);
    s.exportBackup();
    // The write runs on the backup worker; an edit made meanwhile is not part of it.
    ASSERT_TRUE(s.addTask(QStringLiteral("added while writing"), r.h.clock->now()));
    ASSERT_TRUE(waitForMessage(s));
    EXPECT_EQ(*s.backupMessage(), QStringLiteral("Exported %1 tasks to export.json.").arg(tasks));
    const auto reader = std::make_shared<veltrum::BackupFiles>();
    // The file is read back instead of trusting the message, which could show the old count even
    // if the new task had been written.
    EXPECT_EQ(reader->read(QUrl::fromLocalFile(destination)).result().tasks.size(), tasks);
    EXPECT_EQ(r.h.log.events(QStringLiteral("backup")), QStringList({QStringLiteral("backup/exported")}));
}

TEST(AppStateBackupImport, AnInvalidOrDeclinedBackupChangesNothing)
{
    const ListsFixture f;
    const QString kept = QStringLiteral("Import failed. Your current tasks have been kept. ");
    struct Row {
        const char* name;
        QByteArray bytes;
        // The index of the chosen button: 0 is Cancel, 1 is Replace tasks, and -1 stands for an
        // alert closed without choosing a button.
        std::optional<int> alertAnswer; // none: no alert comes
        // While the alert is open, a quit is prepared (and so editing ends).
        bool quitWhileAlertOpen;
        // The whole message, or its beginning; none: no message.
        std::optional<QString> message;
        // The complete list of backup events. The quit row expects a message but no event, unlike
        // the unreadable file, which logs a failed import.
        QStringList backupEvents;
    };
    const Row rows[] = {
        {"not a backup",
         QByteArray("{\"version\": 2, \"tasks\": 3}"),
         std::nullopt,
         false,
         kept,
         {QStringLiteral("backup/import_failed")}},
        {"the alert cancelled (Return chooses Cancel)", f.file.encode(), 0, false, std::nullopt, {}},
        {"the alert closed", f.file.encode(), -1, false, std::nullopt, {}},
        {"a quit prepared while the alert is open, then Replace tasks",
         f.file.encode(),
         1,
         true,
         kept + QStringLiteral("Pelmora is quitting."),
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadedState l(currentFile());
        l.s.setSelection(ListSelection::inbox());
        l.s.selectTask(fixedId(500));
        // Leaves one open task, a deletion to undo and its notice, so the checks at the end can
        // see whether an import that did not happen touched any of them.
        l.s.deleteTask(fixedId(501));
        // Writes the deletion now; otherwise its delayed save would be counted against the import.
        l.settle();
        const TodoFile before = l.s.file();
        const qsizetype saves = l.saveCount();
        const QString path = l.h.folder.write(QStringLiteral("backup.json"), row.bytes);
        ScriptedDialogs dialogs;
        dialogs.answerOpenPanel(path);
        if (row.alertAnswer)
            dialogs.answerAlert(*row.alertAnswer);
        if (row.quitWhileAlertOpen)
            dialogs.held();

        l.s.importBackup();
        if (row.quitWhileAlertOpen) {
            // The alert's answer is held back until release, so the quit falls between the
            // question and the confirmation.
            ASSERT_TRUE(pumpUntil([&] { return dialogs.heldCount() == 1; }));
            Started<bool> quitting(l.s.prepareToQuit());
            ASSERT_TRUE(pumpUntil([&] { return quitting.done(); }));
            // Quitting is allowed at this point because no data is being replaced yet. The
            // confirmation that arrives afterwards is then turned down with the quitting message.
            ASSERT_TRUE(quitting.value());
            dialogs.release();
        }
        ASSERT_TRUE(waitForDialogs(dialogs, l.s));
        if (row.message) {
            ASSERT_TRUE(waitForMessage(l.s));
            EXPECT_TRUE(l.s.backupMessage()->startsWith(*row.message)) << l.s.backupMessage()->toStdString();
        } else {
            // The open panel was called first, so the last call is the alert. Its text counts 1
            // task, because one of the two was deleted, against the fixture's 8.
            const Alert& alert = dialogs.calls().last().alert;
            EXPECT_EQ(alert.message, QStringLiteral("Replace current tasks with this backup?"));
            EXPECT_EQ(alert.informativeText,
                      QStringLiteral("This replaces 1 tasks and 0 projects with 8 tasks and 2 projects. The current "
                                     "saved data will be kept as tasks.backup.json."));
            EXPECT_EQ(alert.buttons, QStringList({QStringLiteral("Cancel"), QStringLiteral("Replace tasks")}));
            // Return and Escape both lead to button 0, Cancel, so no single key press on these two
            // can replace the data.
            EXPECT_EQ(alert.returnButton, 0);
            EXPECT_EQ(alert.escapeButton, 0);
            EXPECT_EQ(l.s.backupMessage(), std::nullopt);
        }
        EXPECT_EQ(l.h.log.events(QStringLiteral("backup")), row.backupEvents);
        EXPECT_EQ(l.s.file(), before);
        // A declined or failed import must leave the screen as it was: the selected task, the undo
        // entry and the notice stay, not just the file.
        EXPECT_EQ(l.s.selectedID(), fixedId(500));
        EXPECT_TRUE(l.s.canUndoDeletion());
        EXPECT_TRUE(l.s.deletionNotice().has_value());
        EXPECT_EQ(l.saveCount(), saves);
        EXPECT_FALSE(l.s.isImporting());
    }
}

TEST(AppStateBackupImport, AConfirmedBackupReplacesTheDataAndResetsTheViews)
{
    const ListsFixture f;
    LoadedState l(currentFile());
    l.s.selectTask(fixedId(500));
    l.s.setSelection(ListSelection::today());
    // With Today on screen and a deletion that could be undone, the checks after the import can
    // tell a real reset from a state that was never touched.
    l.s.deleteTask(fixedId(501));
    l.s.toggleTagFilter(f.context, f.contextHome);
    const QString path = l.h.folder.write(QStringLiteral("week.json"), f.file.encode());
    ScriptedDialogs dialogs;
    // The answers are queued in the order in which the import asks: first the file, then button 1,
    // Replace tasks.
    dialogs.answerOpenPanel(path).answerAlert(1);
    const qint64 synchronisations = l.h.reminders->synchronizations().size();

    l.s.importBackup();
    ASSERT_TRUE(waitForMessage(l.s));
    EXPECT_EQ(*l.s.backupMessage(), QStringLiteral("Imported 8 tasks from week.json."));
    EXPECT_EQ(l.s.file(), f.file);
    EXPECT_EQ(l.s.selection(), ListSelection::inbox());
    EXPECT_EQ(l.s.selectedID(), std::nullopt);
    EXPECT_TRUE(l.s.tagFilters().isEmpty());
    // Deletion records belong to the old data. If they outlived the import, an undo could put task
    // 501 into the imported list.
    EXPECT_FALSE(l.s.canUndoDeletion());
    EXPECT_FALSE(l.s.canRedoDeletion());
    EXPECT_EQ(l.s.deletionNotice(), std::nullopt);
    // The replacement has already been stored when the message appears, so no save is left
    // waiting.
    EXPECT_TRUE(l.s.pendingSaveState().isIdle());
    EXPECT_FALSE(l.s.isImporting());
    // Today's open tasks of the new data, overdue one first by priority order rules.
    EXPECT_EQ(QSet<Uuid>(l.s.simpleQueue().ids().cbegin(), l.s.simpleQueue().ids().cend()),
              QSet<Uuid>({f.openToday, f.overdue}));
    // The backup itself was stored, under a newer revision than anything before.
    const auto& saves = l.h.store->saves();
    ASSERT_FALSE(saves.isEmpty());
    // The store receives the backup's content as the newest save, and its revision must be higher
    // than that of the save before it.
    EXPECT_EQ(saves.last().file, f.file);
    EXPECT_GT(saves.last().revision, saves.at(saves.size() - 2).revision);
    EXPECT_GT(l.h.reminders->synchronizations().size(), synchronisations);
    // The reminders are handed the imported tasks; without this they would still follow the list
    // that was replaced.
    EXPECT_EQ(l.h.reminders->synchronizations().last().tasks, f.file.tasks);
    EXPECT_EQ(l.h.log.events(QStringLiteral("backup")), QStringList({QStringLiteral("backup/imported")}));
    // Nothing further is written for the replacement.
    const qsizetype written = l.saveCount();
    // Settling lets a delayed save run if one was scheduled. The unchanged count shows that
    // opening the new data does not count as an edit to be saved again.
    l.settle();
    EXPECT_EQ(l.saveCount(), written);
}

TEST(AppStateBackupImport, AFailingSaveIsRetriedFirstAndItsReasonShown)
{
    const ListsFixture f;
    LoadedState l(currentFile());
    // From here a save stays pending until the test completes or fails it.
    l.h.store->setAutomaticSaves(false);
    l.s.deleteTask(fixedId(501));
    // The deletion is saved only after a delay, and the test's timers move only when advanced, so
    // this step starts the save that is to fail.
    l.h.timers->advance(l.s.saveDelay().count());
    pump();
    ASSERT_EQ(l.h.store->pendingSaves(), 1);
    l.h.store->failSave(std::make_exception_ptr(veltrum::StoreError::changedOnDisk()));
    pump();
    ASSERT_EQ(l.s.pendingSaveState().kind(), PendingSaveState::Kind::failed);
    // Kept before the import starts, because the import's message must end with this same text
    // after the second failure.
    const QString reason = l.s.pendingSaveState().message();
    const TodoFile before = l.s.file();
    const qsizetype saves = l.h.store->saves().size();

    ScriptedDialogs dialogs;
    dialogs.answerOpenPanel(l.h.folder.write(QStringLiteral("b.json"), f.file.encode())).answerAlert(1);
    l.s.importBackup();
    // One save is pending again: the import has been confirmed but must first get the open data
    // stored.
    ASSERT_TRUE(pumpUntil([&] { return l.h.store->pendingSaves() == 1; }));
    // The retry writes the open data, not the backup.
    EXPECT_EQ(l.h.store->saves().size(), saves + 1);
    EXPECT_EQ(l.h.store->saves().last().file, before);
    // The retry is already part of the import, so the state counts as importing while it waits.
    EXPECT_TRUE(l.s.isImporting());
    l.h.store->failSave(std::make_exception_ptr(veltrum::StoreError::changedOnDisk()));
    ASSERT_TRUE(waitForMessage(l.s));
    EXPECT_EQ(*l.s.backupMessage(), QStringLiteral("Import failed. Your current tasks have been kept. ") + reason);
    EXPECT_EQ(l.s.file(), before);
    // The count has not moved since the retry. The backup was never handed to the store, because
    // the open data could not be saved first.
    EXPECT_EQ(l.h.store->saves().size(), saves + 1);
    EXPECT_FALSE(l.s.isImporting());
    EXPECT_TRUE(l.s.canUndoDeletion());
}

TEST(AppStateBackupImport, ABackupTheStoreWouldRefuseIsRepairedFirst)
{
    RealStoreState r(StoreKind::database);
    AppState& s = r.load();
    TodoFile backup = ListsFixture().file;
    // A title of three spaces and notes of 70000 characters are the two defects. The import must
    // mend them and keep all 8 tasks at their places, which is why indexes 4 and 5 are read again
    // below.
    backup.tasks[4].title = QStringLiteral("   ");
    backup.tasks[5].notes = QString(70000, QLatin1Char('n'));
    const QString path = r.h.folder.write(QStringLiteral("blank.json"), backup.encode());
    ScriptedDialogs dialogs;
    dialogs.answerOpenPanel(path).answerAlert(1);

    s.importBackup();
    ASSERT_TRUE(waitForMessage(s));
    EXPECT_EQ(*s.backupMessage(), QStringLiteral("Imported 8 tasks from blank.json."));
    EXPECT_EQ(s.file().tasks.at(4).title, QStringLiteral("Untitled"));
    EXPECT_LT(s.file().tasks.at(5).notes.size(), 70000);
    // What the store holds is what is open.
    auto store = TaskStore::over(veltrum::Store::forRoot(s.dataFolder(), r.h.clock));
    // A second store over the same folder reads what was written, so a repair made only in memory
    // or only on disk would show up here.
    EXPECT_EQ(store->load().result(), s.file());
}

TEST(AppStateBackupImport, InAnAccountSpaceTheBackupGoesToTheSyncController)
{
    const ListsFixture f;
    LoadedState l(currentFile(), LoadedState::Source::synced);
    // The answer has 7 tasks and the backup 8, so the checks can tell which of the two ended up
    // open.
    TodoFile asSaved = f.file;
    asSaved.tasks.removeLast();
    l.h.sync->setViewAfterSave(asSaved);
    const qsizetype storeSaves = l.h.store->saves().size();
    ScriptedDialogs dialogs;
    dialogs.answerOpenPanel(l.h.folder.write(QStringLiteral("b.json"), f.file.encode())).answerAlert(1);

    l.s.importBackup();
    ASSERT_TRUE(waitForMessage(l.s));
    ASSERT_FALSE(l.h.sync->saves().isEmpty());
    // The whole backup of 8 tasks is sent, although the answer that comes back is shorter.
    EXPECT_EQ(l.h.sync->saves().last(), f.file);
    // The space's answer is the new file and the basis of the next save.
    EXPECT_EQ(l.s.file(), asSaved);
    EXPECT_EQ(l.h.sync->bases().last(), asSaved);
    // The local store gets no save of its own; in an account space the controller is the only
    // receiver.
    EXPECT_EQ(l.h.store->saves().size(), storeSaves);
}

TEST(AppStateBackupImport, QuittingIsRefusedWhileTheDataIsReplaced)
{
    const ListsFixture f;
    LoadedState l(currentFile());
    // Holding the save stops the import in its last stage, after the confirmation and before the
    // new data is open.
    l.h.store->setAutomaticSaves(false);
    ScriptedDialogs dialogs;
    dialogs.answerOpenPanel(l.h.folder.write(QStringLiteral("b.json"), f.file.encode())).answerAlert(1);
    l.s.importBackup();
    ASSERT_TRUE(pumpUntil([&] { return l.h.store->pendingSaves() == 1; }));
    ASSERT_TRUE(l.s.isImporting());
    // An edit made now would be lost when the backup takes the place of the data, so editing and
    // exporting are both locked.
    EXPECT_FALSE(l.s.canEdit());
    EXPECT_FALSE(l.s.canExportBackup());

    Started<bool> quitting(l.s.prepareToQuit());
    pump();
    // One pump is enough: the refusal comes at once and does not wait for the held save.
    ASSERT_TRUE(quitting.done());
    EXPECT_FALSE(quitting.value());
    // A refused quit must not leave the state marked as terminating, or the import could not
    // finish normally.
    EXPECT_FALSE(l.s.isTerminating());

    l.h.store->completeSave();
    ASSERT_TRUE(waitForMessage(l.s));
    EXPECT_FALSE(l.s.isImporting());
    EXPECT_EQ(l.s.file(), f.file);
}
