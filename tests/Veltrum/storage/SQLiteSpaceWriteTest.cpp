#include "RandomStates.h"
#include "SpaceFixtures.h"
#include "StorageTestSupport.h"
#include "TestEnvironment.h"

#include "storage/DatabaseError.h"
#include "storage/SQLiteSpace.h"
#include "storage/SpaceValidation.h"
#include "support/Clock.h"
#include "sync/SyncApply.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSpace.h"

#include <gtest/gtest.h>

#include <QMap>
#include <cmath>
#include <limits>

using namespace veltrum;
using pelmora::test::accountIdentity;
using pelmora::test::errorOf;
using pelmora::test::fixedId;
using pelmora::test::RandomStates;
using pelmora::test::sampleFile;
using pelmora::test::TempDir;

namespace {

// A fixed whole second: nowMs() gives exactly 1750000000000 until a test calls tick().
const Instant startTime = Instant::fromSecondsSince1970(1750000000);

// GoogleTest builds a new fixture for each test, so no test sees the files or the clock of
// another. The spaces are locals of the test bodies and are therefore destroyed before dir.
class SpaceWriteTest : public ::testing::Test {
protected:
    TempDir dir;
    // Shared with the opened spaces, so a tick() after open() also changes the time that an
    // already open space writes.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(startTime);

    // Calling this again with the same name gives a second handle on the same file. Tests use that
    // to see what the database itself holds, apart from what the first handle remembers.
    std::unique_ptr<SQLiteSpace> open(const SpaceIdentity& identity = SpaceIdentity::local(),
                                      const QString& name = QStringLiteral("space.sqlite3"))
    {
        return std::make_unique<SQLiteSpace>(dir.file(name), identity, clock);
    }

    static void saveFile(SQLiteSpace& space, const TodoFile& file)
    {
        // The transaction makes a save all or nothing: an exception thrown inside passes through
        // to the test, which can then expect the earlier state to be intact.
        space.db().transaction([&] { space.writeFile(file); });
    }
    // Leaving order out saves the records without a file order, and that also drops an order
    // stored by an earlier saveFile().
    static void save(SQLiteSpace& space, const SavedSpace& saved, const std::optional<TodoFile>& order = std::nullopt)
    {
        space.db().transaction([&] { space.write(saved, order); });
    }
    qint64 nowMs() const { return clock->now().msSince1970(); }
    // Needed between two saves whenever times are compared; at a standing clock a rewritten row
    // would look the same as an untouched one.
    void tick() { clock->advance(60); }

    // table|key → updated_at_ms of every business row, live or not.
    static QMap<QString, qint64> updateTimes(SQLiteSpace& space)
    {
        // Child rows are named by parent and own id, giving map keys such as "subtasks|<task
        // id>|<subtask id>". With the child id alone, equal ids under two parents would overwrite
        // each other in the map.
        const QList<std::pair<QString, QString>> tables = {
            {QStringLiteral("projects"), QStringLiteral("id")},
            {QStringLiteral("tags"), QStringLiteral("id")},
            {QStringLiteral("tasks"), QStringLiteral("id")},
            {QStringLiteral("subtasks"), QStringLiteral("task_id||'|'||id")},
            {QStringLiteral("tag_values"), QStringLiteral("tag_id||'|'||id")},
            {QStringLiteral("task_tag_values"), QStringLiteral("task_id||'|'||tag_id")},
        };
        QMap<QString, qint64> times;
        for (const auto& [table, key] : tables) {
            for (const SQLRow& row :
                 space.db().rows(QStringLiteral("SELECT %1 AS k, updated_at_ms AS t FROM %2").arg(key, table)))
                times.insert(table + QLatin1Char('|') + *row.value(QStringLiteral("k")).asText(),
                             *row.value(QStringLiteral("t")).asInteger());
        }
        return times;
    }
    // Keyed by id in its stored, lower-case form, without the kind. If one id has rows of several
    // kinds, the last row read wins.
    static QMap<QString, qint64> localVersions(SQLiteSpace& space)
    {
        QMap<QString, qint64> versions;
        for (const SQLRow& row : space.db().rows(QStringLiteral("SELECT id, local_version FROM aggregate_metadata")))
            versions.insert(*row.value(QStringLiteral("id")).asText(),
                            *row.value(QStringLiteral("local_version")).asInteger());
        return versions;
    }
    // Holds one entry for each id, so its size counts ids that have something queued. The value is
    // the local version the queued row carries.
    static QMap<QString, qint64> outbox(SQLiteSpace& space)
    {
        QMap<QString, qint64> rows;
        for (const SQLRow& row : space.db().rows(QStringLiteral("SELECT id, local_version FROM sync_outbox")))
            rows.insert(*row.value(QStringLiteral("id")).asText(),
                        *row.value(QStringLiteral("local_version")).asInteger());
        return rows;
    }
    // Expects the id in lower case, as stored. Gives an empty row when there is none, and the
    // first one found when several kinds share the id.
    static SQLRow metadata(SQLiteSpace& space, const QString& id)
    {
        const auto rows =
            space.db().rows(QStringLiteral("SELECT * FROM aggregate_metadata WHERE id=?"), {SQLValue::text(id)});
        return rows.isEmpty() ? SQLRow() : rows.first();
    }
    // The table name is pasted into the statement because SQL parameters can stand only for
    // values, while the id is bound. Works for tables with an id column, and finds rows marked as
    // deleted too.
    static SQLRow row(SQLiteSpace& space, const QString& table, const QString& id)
    {
        const auto rows =
            space.db().rows(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(table), {SQLValue::text(id)});
        return rows.isEmpty() ? SQLRow() : rows.first();
    }
};

// The saved state an account space holds after the service confirmed every record of the file.
SavedSpace syncedState(const TodoFile& file)
{
    // The base gets the same data as the current records, so nothing is pending. A test then
    // changes one side to produce exactly the difference it is about.
    SyncState state;
    state.since = QStringLiteral("41");
    state.current = SpaceValidation::typedRecords(file);
    for (auto it = state.current.cbegin(); it != state.current.cend(); ++it)
        state.base.insert(it.key(), BaseEntry{it->kind, QStringLiteral("7"), it->data});
    return SavedSpace(state);
}

TEST_F(SpaceWriteTest, WrittenFileReadsBackWithUpperCaseKeysAndLowerCaseRows)
{
    TodoFile file = sampleFile(4);
    std::swap(file.tasks[0], file.tasks[3]); // an order the view would not give
    auto space = open();
    saveFile(*space, file);

    const std::optional<SavedSpace> saved = space->read();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->version, 1);
    EXPECT_EQ(saved->state.since, QStringLiteral("0"));
    EXPECT_TRUE(saved->state.base.isEmpty());
    EXPECT_TRUE(saved->state.merged.isEmpty());
    EXPECT_EQ(saved->clock.offsetMs, 0.0);
    EXPECT_EQ(saved->state.current, SpaceValidation::typedRecords(file));
    EXPECT_TRUE(saved->state.current.contains(file.tasks[0].id.upper()));
    // The file comes back equal only if the order of its tasks was stored, since tasks 0 and 3
    // were swapped above.
    EXPECT_EQ(space->file(), file);

    // Read afresh, every record is its typed form down to the representation of its numbers: a save
    // after loading finds unchanged records unchanged.
    const std::optional<SavedSpace> fresh = open()->read();
    ASSERT_TRUE(fresh);
    const QMap<QString, SyncEntry> typed = SpaceValidation::typedRecords(file);
    // The keys are compared first because value() in the loop gives a default entry for a key that
    // is absent.
    ASSERT_EQ(fresh->state.current.keys(), typed.keys());
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        EXPECT_TRUE(JSON::identical(fresh->state.current.value(it.key()).data, it->data)) << qPrintable(it.key());

    const SQLRow task = row(*space, QStringLiteral("tasks"), file.tasks[0].id.lower());
    ASSERT_FALSE(task.isEmpty());
    EXPECT_EQ(task.value(QStringLiteral("project_id")), SQLValue::text(file.tasks[0].projectId->lower()));
    EXPECT_EQ(task.value(QStringLiteral("owner_account_id")), SQLValue::null());
    // A single row anywhere in the table with an upper-case letter in its id makes this fail, not
    // only the task looked up above.
    EXPECT_TRUE(space->db().rows(QStringLiteral("SELECT 1 FROM tasks WHERE id<>lower(id)")).isEmpty());
    EXPECT_TRUE(space->db().rows(QStringLiteral("SELECT 1 FROM aggregate_metadata WHERE id<>lower(id)")).isEmpty());
}

// A person opens the app and ticks one task: the save must not make the record of every other task.
TEST_F(SpaceWriteTest, FirstSaveAfterLoadingMakesOnlyTheRecordsThatChanged)
{
    const TodoFile file = sampleFile(12);
    // The handle is a temporary that is gone at the end of this statement, so the space opened
    // next has nothing remembered from the write.
    saveFile(*open(), file);

    auto space = open();
    const std::optional<TodoFile> loaded = space->file();
    ASSERT_TRUE(loaded);
    TodoFile edited = *loaded;
    edited.tasks[4].done = true;
    edited.tasks[4].doneAt = startTime;
    saveFile(*space, edited);

    const std::optional<SavedSpace> saved = space->read();
    ASSERT_TRUE(saved);
    // An entry is deferred while its data has not been made. After the save only the edited task,
    // index 4 of the 12, may have left that state; a save that compared every task by its data
    // would list them all.
    QStringList made;
    for (auto it = saved->state.current.cbegin(); it != saved->state.current.cend(); ++it)
        if (it->kind == RecordKind::task && !it->data.deferred())
            made.append(it.key());
    EXPECT_EQ(made, QStringList{edited.tasks[4].id.upper()});
    // What was saved is what a fresh handle reads, record for record.
    const std::optional<SavedSpace> fresh = open()->read();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(saved->state.current, fresh->state.current);
    EXPECT_EQ(open()->file(), edited);
}

TEST_F(SpaceWriteTest, InvalidFileWritesNothing)
{
    TodoFile file = sampleFile(2);
    // Blanks only, so the name is not empty as a string but must still be refused.
    file.projects[0].name = QStringLiteral("   ");
    auto space = open();
    EXPECT_EQ(errorOf<DatabaseError>([&] { saveFile(*space, file); }), DatabaseError::invalidData());
    // A space that has never completed a write reads as no value at all, not as an empty state.
    EXPECT_EQ(space->read(), std::nullopt);
    EXPECT_TRUE(space->db().rows(QStringLiteral("SELECT 1 FROM projects")).isEmpty());
}

TEST_F(SpaceWriteTest, BrokenPreconditionsFailBeforeAnythingIsRead)
{
    struct Case {
        const char* name;
        std::function<void(SavedSpace&)> change;
    };
    // Each case spoils one field of a state that is otherwise valid, so the error can come only
    // from that field. U+0661 is a decimal digit to Unicode and to QChar::isDigit, so its case
    // holds the check to the ASCII digits 0 to 9.
    const QList<Case> cases = {
        {"empty since", [](SavedSpace& s) { s.state.since = QString(); }},
        {"since 12a", [](SavedSpace& s) { s.state.since = QStringLiteral("12a"); }},
        {"since -1", [](SavedSpace& s) { s.state.since = QStringLiteral("-1"); }},
        {"since with Arabic-Indic digits", [](SavedSpace& s) { s.state.since = QStringLiteral("\u0661"); }},
        {"version 2", [](SavedSpace& s) { s.version = 2; }},
        {"infinite offset", [](SavedSpace& s) { s.clock.offsetMs = std::numeric_limits<double>::infinity(); }},
        {"NaN offset", [](SavedSpace& s) { s.clock.offsetMs = std::nan(""); }},
    };
    auto space = open();
    // A schema version the reader refuses: a precondition failure must come first.
    space->db().rows(QStringLiteral("PRAGMA user_version=3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that the change of one case does not carry over into the
        // next.
        SavedSpace saved = syncedState(sampleFile(1));
        c.change(saved);
        EXPECT_EQ(errorOf<DatabaseError>([&] { save(*space, saved); }), DatabaseError::invalidData());
    }
}

TEST_F(SpaceWriteTest, SameStateTwiceChangesNoBusinessRow)
{
    const TodoFile file = sampleFile(6);
    auto space = open(accountIdentity());
    SavedSpace saved = syncedState(file);
    // Changes the current record but not its base, which leaves one record pending. Without it the
    // outbox would be empty and the check of the queued time at the end would have no row to look
    // at.
    saved.state.current[file.tasks[1].id.upper()].data.edit()[QStringLiteral("title")] = JSON(QStringLiteral("Edited"));
    save(*space, saved);
    const auto times = updateTimes(*space);
    const auto versions = localVersions(*space);
    const auto metadataRows = space->db().rows(QStringLiteral("SELECT * FROM aggregate_metadata ORDER BY kind,id"));
    const auto cursor = space->db().rows(QStringLiteral("SELECT * FROM sync_cursor"));
    ASSERT_EQ(outbox(*space).keys(), QList<QString>{file.tasks[1].id.lower()});

    // Moves the time on, so that equal update times after the second save prove the rows were left
    // alone and not written again with the same values.
    tick();
    save(*space, saved);
    EXPECT_EQ(updateTimes(*space), times);
    EXPECT_EQ(localVersions(*space), versions);
    EXPECT_EQ(space->db().rows(QStringLiteral("SELECT * FROM aggregate_metadata ORDER BY kind,id")), metadataRows);
    EXPECT_EQ(space->db().rows(QStringLiteral("SELECT * FROM sync_cursor")), cursor);
    // Only the outbox row takes the new write's time.
    EXPECT_EQ(space->db()
                  .rows(QStringLiteral("SELECT queued_at_ms FROM sync_outbox"))
                  .first()
                  .value(QStringLiteral("queued_at_ms")),
              SQLValue::integer(nowMs()));
}

TEST_F(SpaceWriteTest, OneTitleEditTouchesOneRow)
{
    const TodoFile file = sampleFile(6);
    auto space = open(accountIdentity());
    const qint64 firstWrite = nowMs();
    SavedSpace saved = syncedState(file);
    save(*space, saved);
    EXPECT_TRUE(outbox(*space).isEmpty());
    const auto times = updateTimes(*space);
    const auto versions = localVersions(*space);
    // Makes sure of the starting point: all business rows carry the time of the first save, so a
    // later time can come only from the second.
    for (qint64 time : times)
        EXPECT_EQ(time, firstWrite);

    tick();
    const QString key = file.tasks[2].id.upper();
    const QString id = file.tasks[2].id.lower();
    saved.state.current[key].data.edit()[QStringLiteral("title")] = JSON(QStringLiteral("Renamed"));
    save(*space, saved);

    // The whole maps are compared with just one entry changed. A save that also touched a subtask,
    // a tag value or another task would fail here, even if the title itself were right.
    auto expectedTimes = times;
    expectedTimes[QStringLiteral("tasks|") + id] = nowMs();
    EXPECT_EQ(updateTimes(*space), expectedTimes);
    auto expectedVersions = versions;
    expectedVersions[id] += 1;
    EXPECT_EQ(localVersions(*space), expectedVersions);
    // The queued row carries the version the edit produced: if the first save left the task at
    // version 1, both the metadata and the outbox now say 2.
    EXPECT_EQ(outbox(*space), (QMap<QString, qint64>{{id, versions[id] + 1}}));
    EXPECT_EQ(row(*space, QStringLiteral("tasks"), id).value(QStringLiteral("title")),
              SQLValue::text(QStringLiteral("Renamed")));

    // The service accepts the change: the base catches up and the outbox row goes.
    saved.state.base[key].data = saved.state.current[key].data;
    save(*space, saved);
    EXPECT_TRUE(outbox(*space).isEmpty());
}

TEST_F(SpaceWriteTest, RemovalSoftDeletesAndRevivalRestoresInPlace)
{
    const TodoFile file = sampleFile(3);
    auto space = open();
    saveFile(*space, file);
    const QString projectId = file.projects[1].id.lower();
    const QString taskId = file.tasks[1].id.lower();
    const qint64 versionBefore = localVersions(*space).value(taskId);

    tick();
    TodoFile smaller = file;
    smaller.tasks.removeAt(1);
    smaller.projects.removeAt(1);
    // The tasks that stay must let go of the removed project, so that the smaller file refers only
    // to projects it holds. The id is taken from the original file, because index 1 of the smaller
    // one no longer names the removed project.
    for (TodoTask& task : smaller.tasks) {
        if (task.projectId == file.projects[1].id)
            task.projectId.reset();
    }
    saveFile(*space, smaller);
    const qint64 removedAt = nowMs();

    const SQLRow project = row(*space, QStringLiteral("projects"), projectId);
    // The row stays in the table and is only marked. Marking counts as a change, so the update
    // time moves along with the deletion time.
    EXPECT_EQ(project.value(QStringLiteral("deleted_at_ms")), SQLValue::integer(removedAt));
    EXPECT_EQ(project.value(QStringLiteral("updated_at_ms")), SQLValue::integer(removedAt));
    for (const QString& table : {QStringLiteral("subtasks"), QStringLiteral("task_tag_values")}) {
        SCOPED_TRACE(table.toStdString());
        const auto children = space->db().rows(
            QStringLiteral("SELECT deleted_at_ms FROM %1 WHERE task_id=?").arg(table), {SQLValue::text(taskId)});
        // The removed task must have had children of both sorts, or the loop below would pass
        // without checking anything.
        ASSERT_FALSE(children.isEmpty());
        for (const SQLRow& child : children)
            EXPECT_EQ(child.value(QStringLiteral("deleted_at_ms")), SQLValue::integer(removedAt));
    }
    const SQLRow meta = metadata(*space, taskId);
    // The metadata row also stays, as a tombstone with a version one higher, so the removal counts
    // as a change of the record. Its JSON columns go back to empty objects and keep nothing of the
    // removed task.
    EXPECT_EQ(meta.value(QStringLiteral("tombstone")), SQLValue::integer(1));
    EXPECT_EQ(meta.value(QStringLiteral("local_version")), SQLValue::integer(versionBefore + 1));
    for (const char* column : {"edited_json", "child_edited_json", "extensions_json"})
        EXPECT_EQ(meta.value(QString::fromLatin1(column)), SQLValue::text(QStringLiteral("{}"))) << column;
    EXPECT_EQ(space->file(), smaller);

    // A later write keeps the time of the first marking.
    tick();
    saveFile(*space, smaller);
    EXPECT_EQ(row(*space, QStringLiteral("projects"), projectId).value(QStringLiteral("deleted_at_ms")),
              SQLValue::integer(removedAt));

    tick();
    saveFile(*space, file);
    // The count includes marked rows. The file has 3 tasks, so 3 means the revived task took its
    // old row again; a second row for it would make 4.
    EXPECT_EQ(space->db().rows(QStringLiteral("SELECT count(*) AS n FROM tasks")).first().value(QStringLiteral("n")),
              SQLValue::integer(file.tasks.size()));
    EXPECT_EQ(row(*space, QStringLiteral("tasks"), taskId).value(QStringLiteral("deleted_at_ms")), SQLValue::null());
    EXPECT_EQ(row(*space, QStringLiteral("projects"), projectId).value(QStringLiteral("deleted_at_ms")),
              SQLValue::null());
    EXPECT_EQ(metadata(*space, taskId).value(QStringLiteral("tombstone")), SQLValue::integer(0));
    EXPECT_EQ(space->file(), file);
}

TEST_F(SpaceWriteTest, OutboxListsExactlyThePendingRecords)
{
    const TodoFile file = sampleFile(5);
    SavedSpace saved = syncedState(file);
    // Edited here, deleted here, new here, deleted on the service and here, and unchanged up to a null.
    saved.state.current[file.tasks[0].id.upper()].data.edit()[QStringLiteral("notes")] =
        JSON(QStringLiteral("changed"));
    saved.state.current.remove(file.tasks[1].id.upper());
    saved.state.current.insert(QStringLiteral("SRV-1"),
                               SyncEntry{RecordKind::task, JSON::Object{{QStringLiteral("x"), JSON(1)}}});
    saved.state.base.insert(QStringLiteral("GONE"), BaseEntry{RecordKind::project, QStringLiteral("3"), std::nullopt});
    // Adds a field that the base lacks, with JSON null as its value. This must not count as a
    // change.
    saved.state.current[file.tasks[2].id.upper()].data.edit()[QStringLiteral("extra")] = JSON();

    QSet<QString> pendingIds;
    // Passed for both limits, so that neither cuts the list of changes short.
    const qint64 unlimited = std::numeric_limits<qint64>::max();
    for (const SyncChange& change : SyncEngine::pendingChanges(saved.state, unlimited, unlimited))
        pendingIds.insert(SQLiteSpace::keyForStoring(change.id));
    // Of the five differences three are pending: the edited notes, the removed task and the new
    // SRV-1. GONE is absent on both sides, and the extra null counts as no change.
    ASSERT_EQ(pendingIds.size(), 3);

    auto account = open(accountIdentity(), QStringLiteral("account.sqlite3"));
    save(*account, saved);
    const auto rows = outbox(*account);
    // The expected ids come from SyncEngine, so the outbox is held to the engine's own idea of
    // what is pending and the two cannot drift apart unnoticed.
    EXPECT_EQ(QSet<QString>(rows.keyBegin(), rows.keyEnd()), pendingIds);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        EXPECT_GE(it.value(), 1);
    EXPECT_EQ(account->read(), saved);

    // The same state in a local space queues nothing, yet must read back just as completely.
    auto local = open(SpaceIdentity::local(), QStringLiteral("local.sqlite3"));
    save(*local, saved);
    EXPECT_TRUE(outbox(*local).isEmpty());
    EXPECT_EQ(local->read(), saved);
}

TEST_F(SpaceWriteTest, LowerCaseUuidKeyFailsVerificationAndLeavesTheSpace)
{
    const TodoFile file = sampleFile(2);
    auto space = open();
    saveFile(*space, file);
    const std::optional<SavedSpace> before = space->read();

    SavedSpace saved = *before;
    const QString key = file.tasks[0].id.upper();
    // Rows hold ids in lower case and reading turns them into upper-case keys. A lower-case key
    // would thus come back as a different key, and the save has to notice this instead of silently
    // renaming the record.
    saved.state.current.insert(key.toLower(), saved.state.current.take(key));
    EXPECT_EQ(errorOf<DatabaseError>([&] { save(*space, saved); }), DatabaseError::verificationFailed());
    // The same handle is asked, so what it remembers must match the earlier state as well as the
    // tables.
    EXPECT_EQ(space->read(), before);
}

// After a remembered write, or after reading a state whole, only what changed is read back; that
// read-back must still catch a value the database did not keep as written. A trigger of this connection
// stands in for the fault: it leaves the handle's change mark alone, so the save takes the short way.
TEST_F(SpaceWriteTest, AValueChangedBehindAShortWriteFailsItsReadBack)
{
    for (const bool afterRead : {false, true}) {
        SCOPED_TRACE(afterRead ? "after a read" : "after a write");
        const QString name = afterRead ? QStringLiteral("read.sqlite3") : QStringLiteral("written.sqlite3");
        TodoFile file = sampleFile(6);
        auto space = open(SpaceIdentity::local(), name);
        saveFile(*space, file);
        // Saving a second time through one handle leaves it with a remembered write over an
        // existing state, the first of the two situations tested.
        file.tasks[1].title = QStringLiteral("Second save");
        saveFile(*space, file);
        if (afterRead) {
            // A new handle has remembered no write; reading the file on the next line is what
            // gives it a state to compare with. The old handle is destroyed only after the new one
            // has been opened.
            space = open(SpaceIdentity::local(), name);
            ASSERT_EQ(space->file(), file);
        }
        const std::optional<TodoFile> kept = space->file();

        // Turns the title "Third save" into "Third save!" right after it is written. Triggers are
        // not recursive by default in SQLite, so the trigger's own update does not fire it again.
        // Being temporary, it exists for this connection only.
        space->db().rows(QStringLiteral("CREATE TEMP TRIGGER garble AFTER UPDATE OF title ON main.tasks BEGIN "
                                        "UPDATE tasks SET title=NEW.title||'!' WHERE id=NEW.id; END"));
        TodoFile edited = file;
        edited.tasks[4].title = QStringLiteral("Third save");
        EXPECT_EQ(errorOf<DatabaseError>([&] { saveFile(*space, edited); }), DatabaseError::verificationFailed());

        space->db().rows(QStringLiteral("DROP TRIGGER temp.garble"));
        // Checked on this handle and then on a new one: neither the handle's memory nor the file
        // may keep any of the failed save.
        EXPECT_EQ(space->file(), kept);
        auto other = open(SpaceIdentity::local(), name);
        EXPECT_EQ(other->file(), kept);
    }
}

TEST_F(SpaceWriteTest, RecordsTheTypedTablesCannotHoldReadBackUnchanged)
{
    const TodoFile file = sampleFile(2);
    SavedSpace saved = syncedState(file);
    const QString taskKey = file.tasks[0].id.upper();
    // A reference into the state, so the edits below land in saved. Each gives the record
    // something that the columns of the typed tables cannot give back exactly.
    RecordData& task = saved.state.current[taskKey].data.edit();
    // The slash in the inner key and the fraction 0.1 must both survive being stored as JSON.
    task[QStringLiteral("serverOnly")] = JSON(JSON::Object{{QStringLiteral("a/b"), JSON(0.1)}});
    task[QStringLiteral("edited")] =
        JSON(JSON::Object{{QStringLiteral("title"), JSON(QStringLiteral("2025-01-01T00:00:00Z"))}});
    task[QStringLiteral("projectId")] = JSON(fixedId(77).upper()); // no such project
    // This is 22:13:20 UTC written with an offset. A stored point in time would give back the same
    // instant but not this spelling, so the text has to be kept as well.
    task[QStringLiteral("createdAt")] = JSON(QStringLiteral("2023-11-14T23:13:20+01:00"));
    // Array and object are copied out, changed and put back, since changes to the copies do not
    // reach the record by themselves.
    JSON::Array subtasks = *task[QStringLiteral("subtasks")].array();
    JSON::Object subtask = *subtasks[0].object();
    subtask[QStringLiteral("id")] = JSON(subtask[QStringLiteral("id")].string()->toLower());
    subtask[QStringLiteral("note")] = JSON(QStringLiteral("kept"));
    subtasks[0] = JSON(subtask);
    task[QStringLiteral("subtasks")] = JSON(subtasks);
    // A tag with only an id and an unknown field has no typed form. It must be kept whole without
    // getting a row in tags, as checked below.
    const QString opaqueKey = fixedId(90).upper();
    saved.state.current.insert(
        opaqueKey, SyncEntry{RecordKind::tag, JSON::Object{{QStringLiteral("id"), JSON(opaqueKey)},
                                                           {QStringLiteral("shape"), JSON(QStringLiteral("future"))}}});
    // The last key names no record at all and must still come back.
    saved.state.merged = {opaqueKey, taskKey, QStringLiteral("not-a-record")};
    // The offset has 17 significant digits, as many as a double can need to be read back
    // unchanged; storing it rounded would fail the comparison.
    saved.clock = SyncClock{-1234.5678901234567, QStringLiteral("2025-06-01T10:00:00+02:00")};
    saved.lastSyncedAt = QStringLiteral("2025-06-01T08:00:01Z");
    saved.rejected = {RejectedChange{taskKey, RecordKind::task, QStringLiteral("too big"), std::nullopt}};

    auto space = open(accountIdentity());
    save(*space, saved);
    EXPECT_EQ(space->read(), saved);

    const SQLRow tasks = row(*space, QStringLiteral("tasks"), file.tasks[0].id.lower());
    // The project does not exist, so the column stays null and the id is kept among the extras
    // instead.
    EXPECT_EQ(tasks.value(QStringLiteral("project_id")), SQLValue::null());
    EXPECT_TRUE(space->db()
                    .rows(QStringLiteral("SELECT 1 FROM tags WHERE id=?"), {SQLValue::text(fixedId(90).lower())})
                    .isEmpty());
    const JSON::Object extensions =
        SQLiteSpace::object(metadata(*space, file.tasks[0].id.lower()).value(QStringLiteral("extensions_json")));
    const JSON::Object extras = *extensions.value(QStringLiteral("extras")).object();
    // Known fields appear here too when their column cannot reproduce the value, as with createdAt
    // and projectId. The edit times and the subtasks are not among the extras.
    EXPECT_EQ(QStringList(extras.keyBegin(), extras.keyEnd()),
              (QStringList{QStringLiteral("createdAt"), QStringLiteral("projectId"), QStringLiteral("serverOnly")}));
    const SQLRow cursor = space->db().rows(QStringLiteral("SELECT * FROM sync_cursor")).first();
    // Both times are also kept as milliseconds in UTC: 10:00:00+02:00 is 08:00:00Z, or
    // 1748764800000, and the last sync one second later ends in 801000.
    EXPECT_EQ(cursor.value(QStringLiteral("last_server_time_ms")), SQLValue::integer(1748764800000));
    EXPECT_EQ(cursor.value(QStringLiteral("last_synced_at_ms")), SQLValue::integer(1748764801000));
}

TEST_F(SpaceWriteTest, TypedRecordWithABadChildIsRefused)
{
    // The typed form of key X comes from another record that carries X as its id, so the record under X
    // is typed although its own children do not decode.
    const TodoFile file = sampleFile(1);
    const QString key = file.tasks[0].id.upper();
    auto space = open();
    // Four children that cannot be decoded as subtasks: not an object, an empty object, an id that
    // is a number, and a title without an id.
    for (const JSON& child :
         {JSON(QStringLiteral("x")), JSON(JSON::Object{}), JSON(JSON::Object{{QStringLiteral("id"), JSON(3)}}),
          JSON(JSON::Object{{QStringLiteral("title"), JSON(QStringLiteral("no id"))}})}) {
        SavedSpace saved = syncedState(file);
        saved.state.base.clear();
        RecordData broken = saved.state.current[key].data;
        broken[QStringLiteral("subtasks")] = JSON(JSON::Array{child});
        // The carrier has to take the good record before the next line replaces the data under the
        // key; its id field still names that key.
        saved.state.current.insert(QStringLiteral("CARRIER"), saved.state.current[key]);
        saved.state.current[key].data = broken;
        EXPECT_EQ(errorOf<DatabaseError>([&] { save(*space, saved); }), DatabaseError::invalidData());
        // The space is shared by all four rounds, so this also shows that each one starts from a
        // space still unwritten.
        EXPECT_EQ(space->read(), std::nullopt);
    }
}

TEST_F(SpaceWriteTest, KindChangeLeavesNoLiveRowUnderTheOldKind)
{
    // A record whose kind changes under the same key, then goes: the row of its first kind must not
    // come back, or every later save would fail its read-back.
    const QString key = fixedId(1, 6).upper();
    auto space = open(accountIdentity());
    SyncState state;
    // The base stays empty, so the record is new to the service and pending under either kind.
    state.current.insert(key, SyncEntry{RecordKind::task, JSON::Object{{QStringLiteral("blob"), JSON(1)}}});
    save(*space, SavedSpace(state));
    state.current[key] = SyncEntry{RecordKind::tag, JSON::Object{{QStringLiteral("blob"), JSON(2)}}};
    save(*space, SavedSpace(state));
    EXPECT_EQ(outbox(*space).size(), 1);
    // The service never confirmed this record, so its removal leaves nothing to send and the
    // outbox must end up empty.
    state.current.remove(key);
    EXPECT_NO_THROW(save(*space, SavedSpace(state)));
    EXPECT_EQ(space->read(), SavedSpace(state));
    EXPECT_TRUE(space->db().rows(QStringLiteral("SELECT 1 FROM aggregate_metadata WHERE tombstone=0")).isEmpty());
    EXPECT_TRUE(outbox(*space).isEmpty());
}

TEST_F(SpaceWriteTest, RejectionsReplaceOnlyTheirOwnRows)
{
    auto space = open(accountIdentity());
    save(*space, syncedState(sampleFile(1)));
    // A recovery item that is not a rejection, but has the same id as the row of the first
    // rejection will get. Replacing rejections by id alone would destroy it.
    space->db().rows(QStringLiteral("INSERT INTO recovery_items (id,kind,entity_id,reason,payload_json,created_at_ms) "
                                    "VALUES ('00000000','task','x','user_copy','{}',5)"));
    SavedSpace saved = syncedState(sampleFile(1));
    for (int i = 0; i < 3; ++i)
        saved.rejected.append(RejectedChange{fixedId(i).upper(), RecordKind::task, QStringLiteral("r%1").arg(i),
                                             RecordData{{QStringLiteral("n"), JSON(i)}}});
    save(*space, saved);
    // Leaves r1 and r2, which move up from positions 1 and 2 to positions 0 and 1.
    saved.rejected.removeFirst();
    save(*space, saved);
    const auto rows = space->db().rows(
        QStringLiteral("SELECT id, entity_id, created_at_ms FROM recovery_items WHERE reason='server_rejected' "
                       "ORDER BY created_at_ms"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("id")), SQLValue::text(QStringLiteral("00000000")));
    // Ids are dealt out anew by position in the list: r2, about record 2, is now second and so
    // gets 00000001.
    EXPECT_EQ(rows[1].value(QStringLiteral("id")), SQLValue::text(QStringLiteral("00000001")));
    EXPECT_EQ(rows[1].value(QStringLiteral("entity_id")), SQLValue::text(fixedId(2).lower()));
    // For rejections this column holds the position in the list, not a time from the clock, which
    // is why sorting by it gives the list order.
    EXPECT_EQ(rows[1].value(QStringLiteral("created_at_ms")), SQLValue::integer(1));
    EXPECT_EQ(space->db().rows(QStringLiteral("SELECT 1 FROM recovery_items WHERE reason='user_copy'")).size(), 1);
    EXPECT_EQ(space->read()->rejected, saved.rejected);
}

TEST_F(SpaceWriteTest, FileOrderIsKeptOnlyWhenGiven)
{
    const TodoFile file = sampleFile(3);
    auto space = open();
    saveFile(*space, file);
    // Queries the database on each call, so the same lambda shows the envelope before and after
    // the second save.
    auto envelope = [&] {
        return SQLiteSpace::object(space->db()
                                       .rows(QStringLiteral("SELECT envelope_json FROM sync_cursor"))
                                       .first()
                                       .value(QStringLiteral("envelope_json")));
    };
    const JSON::Object order = *envelope().value(QStringLiteral("fileOrder")).object();
    EXPECT_EQ(order.value(QStringLiteral("tasks")),
              JSON(JSON::Array{JSON(file.tasks[0].id.upper()), JSON(file.tasks[1].id.upper()),
                               JSON(file.tasks[2].id.upper())}));

    // Saves what was just read but passes no order, so the order stored by the first save must go
    // and not linger beside records it may no longer match.
    save(*space, *space->read());
    EXPECT_FALSE(envelope().contains(QStringLiteral("fileOrder")));
}

TEST_F(SpaceWriteTest, AccountRowsCarryTheOwner)
{
    auto space = open(accountIdentity());
    save(*space, syncedState(sampleFile(2)));
    // The child tables are included: their rows carry the owner themselves and not only through
    // their parent.
    for (const char* table : {"projects", "tags", "tag_values", "tasks", "subtasks", "task_tag_values"}) {
        const auto owners = space->db().rows(
            QStringLiteral("SELECT DISTINCT owner_account_id AS o FROM %1").arg(QString::fromLatin1(table)));
        // DISTINCT counts null as a value of its own, so exactly one result means the table has
        // rows and none of them is without an owner or has a different one.
        ASSERT_EQ(owners.size(), 1) << table;
        EXPECT_EQ(owners.first().value(QStringLiteral("o")), SQLValue::text(QStringLiteral("acct-1"))) << table;
    }
}

TEST_F(SpaceWriteTest, RandomStatesReadBackEqual)
{
    // Odd seeds use an account space and even ones a local space, each in its own file. The seed
    // and round in the trace are enough to repeat a failure.
    for (quint32 seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        RandomStates states(seed);
        auto space =
            open(seed % 2 ? accountIdentity() : SpaceIdentity::local(), QStringLiteral("p%1.sqlite3").arg(seed));
        // The five states go through one handle in turn, so rounds after the first test the step
        // from one random state to another and not just a write into an empty space.
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            const SavedSpace saved = states.next();
            ASSERT_NO_THROW(save(*space, saved));
            EXPECT_EQ(space->read(), saved);
            tick();
        }
        EXPECT_NO_THROW(space->db().verify());
    }
}

} // namespace
