/*
 * Runs AppState's recovery and export commands against files in a test folder, with scripted
 * answers in place of panels and alerts. Most tests load a state, queue the dialog answers, start
 * the command, wait for its message and then compare message, log events and bytes on disk. The
 * recovery tests pin that data is replaced only after a confirmation and only if it has not
 * changed meanwhile. The export tests pin that a copy is complete and is refused where it would
 * land among the data in use. The account export is awaited directly, with a scripted requester in
 * place of the service.
 */
#include "ListsFixture.h"
#include "LoadedState.h"
#include "RealStoreState.h"
#include "ScriptedDialogs.h"
#include "ScriptedRequester.h"
#include "StateTestSupport.h"
#include "support/Clock.h"

#include "storage/SQLite.h"
#include "storage/Store.h"
#include "storage/StoreError.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::TodoFile;
using veltrum::test::ScriptedRequester;

namespace {

// runTask needs a value to hand back.
QCoro::Task<bool> exportAccount(AppState* s)
{
    // An AccountFailure thrown in here passes through this co_await and through runTask, so a test
    // can catch it around the runTask call.
    co_await s->exportAccountData();
    co_return true;
}

// The message is the same whatever went wrong; the reason is found only in the log record's
// detail, which is why the tests look there too.
const QString recoveryFailed = QStringLiteral("Recovery failed. Original data has been preserved.");

} // namespace

// A failed load locks editing. Restoring the backup has to lift the lock, clear the load error and
// leave a store that accepts further writes.
TEST(AppStateRecovery, TheRollingBackupRestoresAfterAFailedLoad)
{
    const ListsFixture f;
    RealStoreState r(StoreKind::singleFile);
    // The task file is gone but its backup is there: the store refuses to start empty.
    r.h.folder.write(QStringLiteral("data/tasks.backup.json"), f.file.encode());
    // The backup has to be in the folder before this call, since the load is what finds it without
    // its task file and fails.
    AppState& s = r.load();
    ASSERT_TRUE(s.loadError().has_value());
    ASSERT_FALSE(s.canEdit());
    ASSERT_EQ(s.rollingBackupURL(), r.backupFile());
    ScriptedDialogs dialogs;
    // An index into the alert's buttons: 0 is Cancel and 1 is Restore.
    dialogs.answerAlert(1);

    // True takes the rolling backup without asking for a file; false brings up an open panel
    // first.
    s.recoverData(true);
    ASSERT_TRUE(waitForMessage(s));
    EXPECT_EQ(*s.backupMessage(), QStringLiteral("Data restored."));
    const Alert& alert = dialogs.calls().at(0).alert;
    EXPECT_EQ(alert.message, QStringLiteral("Restore this backup?"));
    EXPECT_EQ(alert.informativeText,
              QStringLiteral("8 tasks · 2 projects. The original file will be preserved before replacement."));
    EXPECT_EQ(alert.buttons, QStringList({QStringLiteral("Cancel"), QStringLiteral("Restore")}));
    // The Return key picks button 0, Cancel, so replacing the data takes a deliberate choice.
    EXPECT_EQ(alert.returnButton, 0);
    EXPECT_EQ(s.loadError(), std::nullopt);
    EXPECT_TRUE(s.canEdit());
    EXPECT_FALSE(s.isImporting());
    EXPECT_EQ(s.file(), f.file);
    EXPECT_EQ(s.selection(), ListSelection::inbox());
    EXPECT_TRUE(s.pendingSaveState().isIdle());
    // Compares bytes on disk, so the main file must be back in place and not only the tasks in
    // memory.
    EXPECT_EQ(veltrum::Files::read(r.taskFile()), f.file.encode());
    // The next edit is written over the restored data, not refused as stale.
    ASSERT_TRUE(s.addTask(QStringLiteral("after the restore"), r.h.clock->now()));
    Started<bool> flushed(s.flush());
    ASSERT_TRUE(pumpUntil([&] { return flushed.done(); }));
    EXPECT_TRUE(flushed.value());
}

// The selection, the undo entry, the deletion notice and the tag filters refer to the data being
// replaced, so none of them may survive it.
TEST(AppStateRecovery, AChosenFileReplacesLoadedDataAndResetsTheViews)
{
    const ListsFixture f;
    RealStoreState r(StoreKind::database);
    AppState& s = r.load();
    r.write();
    const auto added = s.addTask(QStringLiteral("selected"), r.h.clock->now());
    ASSERT_TRUE(added);
    s.setSelection(ListSelection::inbox());
    s.selectTask(*added);
    // This deletion and the selection above give the recovery something to clear; on an untouched
    // state the checks for no selection and no undo would prove nothing.
    s.deleteTask(s.file().tasks.first().id);
    ScriptedDialogs dialogs;
    // Queued in the order in which the dialogs come: first the panel with the chosen file, then
    // the alert confirmed with Restore.
    dialogs.answerOpenPanel(r.h.folder.write(QStringLiteral("chosen.json"), f.file.encode())).answerAlert(1);

    s.recoverData(false);
    ASSERT_TRUE(waitForMessage(s));
    EXPECT_EQ(*s.backupMessage(), QStringLiteral("Data restored."));
    EXPECT_EQ(s.file().tasks.size(), f.file.tasks.size());
    EXPECT_EQ(s.selectedID(), std::nullopt);
    EXPECT_FALSE(s.canUndoDeletion());
    EXPECT_EQ(s.deletionNotice(), std::nullopt);
    EXPECT_TRUE(s.tagFilters().isEmpty());
    EXPECT_FALSE(s.isImporting());
    // The pending edits were written before the replacement, and the store holds the restored data now.
    auto store = TaskStore::over(veltrum::Store::forRoot(s.dataFolder(), r.h.clock));
    // Loaded through a second store over the same folder, so this counts what is stored and not
    // what s holds.
    EXPECT_EQ(store->load().result().tasks.size(), f.file.tasks.size());
}

// Failures leave a message and a log event, while a cancelled alert leaves neither. In all rows
// the file and the undo entry stay as they were.
TEST(AppStateRecovery, RefusedAndCancelledRecoveriesChangeNothing)
{
    const ListsFixture f;
    struct Row {
        const char* name;
        bool accountActive;
        // Contents of the chosen file. They are valid in the account row, so the refusal there can
        // only come from the bound account.
        QByteArray bytes;
        std::optional<int> alertAnswer; // none: no alert comes
        std::optional<QString> message;
        QStringList events;
        // What the failure record says went wrong; none: any description, as long as there is one.
        std::optional<QString> detail;
    };
    const Row rows[] = {
        {"an account space is bound",
         true,
         f.file.encode(),
         std::nullopt,
         recoveryFailed,
         {QStringLiteral("backup/invalid_recovery")},
         veltrum::StoreError::notLoaded().description()},
        {"not a task file",
         false,
         QByteArray("[1, 2]"),
         std::nullopt,
         recoveryFailed,
         {QStringLiteral("backup/invalid_recovery")},
         std::nullopt},
        {"the alert cancelled", false, f.file.encode(), 0, std::nullopt, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StateHarness::Options options;
        options.withSync = true;
        RealStoreState r(StoreKind::database, options);
        AppState& s = r.load();
        r.write();
        // Bound after the load, so loading itself is not affected and the recovery is what meets
        // the account id.
        if (row.accountActive)
            r.h.sync->setActiveID(QStringLiteral("account-1"));
        // Creates an undo entry that a recovery without a replacement must not clear. The snapshot
        // below is taken after it, so the deletion itself does not count as a change.
        s.deleteTask(s.file().tasks.first().id);
        const TodoFile before = s.file();
        ScriptedDialogs dialogs;
        dialogs.answerOpenPanel(r.h.folder.write(QStringLiteral("r.json"), row.bytes));
        // Rows without an answer must end before the alert, so none is queued for them.
        if (row.alertAnswer)
            dialogs.answerAlert(*row.alertAnswer);

        s.recoverData(false);
        // The cancelled row brings no message to wait for, so the dialogs are waited for on their
        // own.
        ASSERT_TRUE(waitForDialogs(dialogs, s));
        if (row.message) {
            ASSERT_TRUE(waitForMessage(s));
        }
        EXPECT_EQ(s.backupMessage(), row.message);
        // The whole list is compared: an additional backup event fails the row, and after a
        // cancelled alert the list has to be empty.
        EXPECT_EQ(r.h.log.events(QStringLiteral("backup")), row.events);
        // A failure that can be diagnosed from the log: every one carries the error's description.
        for (const veltrum::LogRecord& record :
             r.h.log.records(QStringLiteral("backup"), QStringLiteral("invalid_recovery"))) {
            ASSERT_TRUE(record.detail.has_value());
            EXPECT_FALSE(record.detail->isEmpty());
            if (row.detail) {
                EXPECT_EQ(*record.detail, *row.detail);
            }
        }
        EXPECT_EQ(s.file(), before);
        EXPECT_TRUE(s.canUndoDeletion());
        EXPECT_FALSE(s.isImporting());
    }
}

// The question can stay open for a long time, so the disk has to be compared again after the
// answer. A file written meanwhile wins over the restore.
TEST(AppStateRecovery, DataThatChangedBeforeTheConfirmationIsNotReplaced)
{
    const ListsFixture f;
    RealStoreState r(StoreKind::singleFile);
    r.h.folder.write(QStringLiteral("data/tasks.backup.json"), f.file.encode());
    AppState& s = r.load();
    ASSERT_TRUE(s.loadError().has_value());
    ScriptedDialogs dialogs;
    // The confirming answer is queued but kept back until release(), which opens the gap the test
    // needs.
    dialogs.answerAlert(1).held();

    s.recoverData(true);
    // Waits until the question is really up; a file written earlier would be there before the
    // recovery had looked at the disk.
    ASSERT_TRUE(pumpUntil([&] { return dialogs.heldCount() == 1; }));
    // Another program writes the task file while the question is up.
    const QByteArray theirs = ListsFixture().file.encode();
    // There was no task file when the recovery began, so its mere appearance counts as a change
    // and gives changedOnDisk.
    r.h.folder.write(QStringLiteral("data/tasks.json"), theirs);
    dialogs.release();
    ASSERT_TRUE(waitForMessage(s));
    EXPECT_EQ(*s.backupMessage(), recoveryFailed);
    // Logged under storage and not as backup/invalid_recovery: the backup was readable, and it was
    // the replacement that failed.
    EXPECT_EQ(r.h.log.events(QStringLiteral("storage")).last(), QStringLiteral("storage/recovery_failed"));
    EXPECT_EQ(r.h.log.records(QStringLiteral("storage"), QStringLiteral("recovery_failed")).last().detail,
              veltrum::StoreError::changedOnDisk().description());
    // The other program's bytes must survive, and the load error stays because nothing was
    // restored.
    EXPECT_EQ(veltrum::Files::read(r.taskFile()), theirs);
    EXPECT_TRUE(s.loadError().has_value());
    EXPECT_FALSE(s.isImporting());
}

TEST(AppStateOriginalExport, CopiesTheOriginalFileExactly)
{
    RealStoreState r(StoreKind::singleFile);
    r.h.folder.write(QStringLiteral("data/tasks.json"), ListsFixture().file.encode());
    AppState& s = r.load();
    r.write();
    // Read after the last write and before the export, so these are the bytes the export finds.
    const QByteArray original = veltrum::Files::read(r.taskFile());
    const QString destination = r.h.folder.file(QStringLiteral("elsewhere/Pelmora-original.json"));
    // Creates the target folder next to the data folder and not inside it, where an export would
    // be refused.
    QDir(r.h.folder.path()).mkpath(QStringLiteral("elsewhere"));
    ScriptedDialogs dialogs;
    dialogs.answerSavePanel(destination);

    s.exportOriginalData();
    ASSERT_TRUE(waitForMessage(s));
    EXPECT_EQ(*s.backupMessage(), QStringLiteral("Original data exported."));
    EXPECT_EQ(dialogs.calls().at(0).proposedName, QStringLiteral("Pelmora-original.json"));
    EXPECT_EQ(veltrum::Files::read(destination), original);
    EXPECT_EQ(r.h.log.events(QStringLiteral("backup")), QStringList({QStringLiteral("backup/original_exported")}));
}

TEST(AppStateOriginalExport, ADatabaseIsExportedAsACompleteCopy)
{
    RealStoreState r(StoreKind::database);
    AppState& s = r.load();
    r.write();
    QDir(r.h.folder.path()).mkpath(QStringLiteral("elsewhere"));
    // The destination already exists and is not a database, so the export has to replace it
    // instead of opening it or adding to it.
    const QString destination = r.h.folder.write(QStringLiteral("elsewhere/copy.sqlite3"), "an older export");
    ScriptedDialogs dialogs;
    dialogs.answerSavePanel(destination);

    s.exportOriginalData();
    ASSERT_TRUE(waitForMessage(s));
    EXPECT_EQ(*s.backupMessage(), QStringLiteral("Original data exported."));
    EXPECT_EQ(dialogs.calls().at(0).proposedName, QStringLiteral("Pelmora-original.sqlite3"));
    // Nothing is left beside it but the copy, which holds everything in its main file.
    EXPECT_EQ(QDir(r.h.folder.file(QStringLiteral("elsewhere"))).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("copy.sqlite3")}));
    // Opened only after the folder was listed, because SQLite can create files of its own beside a
    // database it opens.
    veltrum::SQLite copy(destination, veltrum::Clock::system());
    const QList<veltrum::SQLRow> check = copy.rows(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_EQ(check.size(), 1);
    EXPECT_EQ(check.first().value(QStringLiteral("integrity_check")).asText(), QStringLiteral("ok"));
    // Deleted tasks keep their row with deleted_at_ms set, so they are left out to match the tasks
    // in memory.
    EXPECT_EQ(copy.rows(QStringLiteral("SELECT id FROM tasks WHERE deleted_at_ms IS NULL")).size(),
              s.file().tasks.size());
}

// A destination is refused when it lies in the data folder and also when it is another name for
// the live database elsewhere. The refusal must leave both files as they were.
TEST(AppStateOriginalExport, NeverWritesOverDataInUse)
{
    struct Row {
        const char* name;
        // Called once the state is loaded, because the paths depend on its data folder and on the
        // link folder of that round.
        std::function<QString(const AppState&, const QString& folder)> destination;
    };
    // Makes a row's function for a path below the data folder. Only the pointer is captured, which
    // works because the arguments are string literals and live for the whole program.
    const auto inData = [](const char* relative) {
        return [relative](const AppState& s, const QString&) {
            return QDir(s.dataFolder()).filePath(QString::fromUtf8(relative));
        };
    };
    const Row rows[] = {
        {"the original itself", [](const AppState& s, const QString&) { return s.dataPath(); }},
        {"beside the original",
         [](const AppState& s, const QString&) {
             return QFileInfo(s.dataPath()).dir().filePath(QStringLiteral("copy.sqlite3"));
         }},
        {"the device database", inData("data-v3/device.sqlite3")},
        {"another space's database", inData("data-v3/spaces/0123abcd/space.sqlite3")},
        {"inside accounts", inData("accounts/account-1/sync.json")},
        {"the legacy task file", inData("tasks.json")},
        {"the rolling backup", [](const AppState& s, const QString&) { return s.rollingBackupURL(); }},
        {"a link to the live database",
         [](const AppState&, const QString& folder) { return QDir(folder).filePath(QStringLiteral("link.sqlite3")); }},
        {"a hard link to the live database",
         [](const AppState&, const QString& folder) { return QDir(folder).filePath(QStringLiteral("hard.sqlite3")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RealStoreState r(StoreKind::database);
        AppState& s = r.load();
        r.write();
        const QString elsewhere = r.h.folder.file(QStringLiteral("elsewhere"));
        QDir(r.h.folder.path()).mkpath(QStringLiteral("elsewhere"));
        // On Unix this makes a symbolic link. Its path lies outside the data folder, so the path
        // text alone does not give it away and the link has to be followed.
        ASSERT_TRUE(QFile::link(s.dataPath(), QDir(elsewhere).filePath(QStringLiteral("link.sqlite3"))));
        // A hard link has no target to follow: even its resolved path differs from the database's,
        // and only the identity of the file on disk is shared. QFile::link makes symbolic links,
        // hence the POSIX call.
        ASSERT_EQ(::link(QFile::encodeName(s.dataPath()).constData(),
                         QFile::encodeName(QDir(elsewhere).filePath(QStringLiteral("hard.sqlite3"))).constData()),
                  0);
        r.h.folder.write(QStringLiteral("data/data-v3/spaces/0123abcd/space.sqlite3"), "another space");
        r.h.folder.write(QStringLiteral("data/accounts/account-1/sync.json"), "{}");
        const QString destination = row.destination(s, elsewhere);
        // None where the destination does not exist yet, such as copy.sqlite3 beside the original;
        // the comparison at the end then shows that no file was created.
        const std::optional<QByteArray> before = veltrum::Files::readIfExists(destination);
        // Kept besides the destination's bytes, because in several rows the destination is a
        // different file and would not show damage to the database.
        const QByteArray database = veltrum::Files::read(s.dataPath());
        ScriptedDialogs dialogs;
        dialogs.answerSavePanel(destination);

        s.exportOriginalData();
        ASSERT_TRUE(waitForMessage(s));
        EXPECT_EQ(*s.backupMessage(), QStringLiteral("Could not export original data."));
        EXPECT_EQ(r.h.log.events(QStringLiteral("backup")),
                  QStringList({QStringLiteral("backup/original_export_failed")}));
        // The refusal names the destination it refused.
        const auto failures = r.h.log.records(QStringLiteral("backup"), QStringLiteral("original_export_failed"));
        ASSERT_FALSE(failures.isEmpty());
        EXPECT_TRUE(failures.last().detail.value_or(QString()).contains(destination))
            << failures.last().detail.value_or(QStringLiteral("(none)")).toStdString();
        EXPECT_EQ(veltrum::Files::readIfExists(destination), before);
        EXPECT_EQ(veltrum::Files::read(s.dataPath()), database);
    }
}

// The missing account has to be noticed before the save panel, so that nobody picks a file for an
// export that cannot happen.
TEST(AppStateAccountExport, WithoutAnAccountNothingIsAsked)
{
    for (bool withSync : {false, true}) {
        SCOPED_TRACE(withSync ? "sync controller without an account" : "no sync controller");
        LoadedState l(ListsFixture().file, withSync ? LoadedState::Source::synced : LoadedState::Source::store);
        ScriptedDialogs dialogs; // any panel fails the test
        // Only AccountFailure is caught; an exception of another type leaves the test body and
        // fails the test.
        try {
            veltrum::test::runTask(exportAccount(&l.s));
            ADD_FAILURE() << "no error thrown";
        } catch (const AccountFailure& failure) {
            EXPECT_EQ(failure.code, QStringLiteral("unauthorized"));
        }
        EXPECT_TRUE(dialogs.calls().isEmpty());
    }
}

TEST(AppStateAccountExport, SavesTheServiceExportUnchanged)
{
    // The newline and spaces after the closing brace would be lost if the body were parsed and
    // written out again, so equal bytes show that it is passed through.
    const QByteArray body("{\"account\":{\"id\":\"account-1\"},\"tasks\":[1,2,3]}\n  ");
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "panel cancelled" : "file chosen");
        LoadedState l(ListsFixture().file, LoadedState::Source::synced);
        l.h.sync->setActiveID(QStringLiteral("account-1"));
        auto requester = std::make_shared<ScriptedRequester>([&](const ScriptedRequester::Call&) { return body; });
        l.h.account->setRequester(requester);
        const QString destination = l.h.folder.file(QStringLiteral("account.json"));
        ScriptedDialogs dialogs;
        // An empty answer stands for a cancelled panel.
        dialogs.answerSavePanel(cancelled ? std::nullopt : std::optional<QString>(destination));

        veltrum::test::runTask(exportAccount(&l.s));
        EXPECT_EQ(dialogs.calls().at(0).proposedName, QStringLiteral("Pelmora-account-2025-03-05.json"));
        // Holds for both rounds: the account is looked up even if the panel is then cancelled,
        // while the request goes out only once a file is chosen.
        EXPECT_EQ(l.h.account->requestedAccounts(), QStringList({QStringLiteral("account-1")}));
        if (cancelled) {
            EXPECT_TRUE(requester->calls().isEmpty());
            EXPECT_FALSE(QFileInfo::exists(destination));
            continue;
        }
        ASSERT_EQ(requester->calls().size(), 1);
        EXPECT_EQ(requester->calls().at(0).path, QStringLiteral("/account/export"));
        EXPECT_EQ(requester->calls().at(0).method, QStringLiteral("GET"));
        EXPECT_EQ(requester->calls().at(0).body, std::nullopt);
        EXPECT_EQ(veltrum::Files::read(destination), body);
        EXPECT_EQ(l.h.log.events(QStringLiteral("sync")).last(), QStringLiteral("sync/account_exported"));
        // Success goes to the sync log only; the message used by the backup commands stays empty.
        EXPECT_EQ(l.s.backupMessage(), std::nullopt);
    }
}
