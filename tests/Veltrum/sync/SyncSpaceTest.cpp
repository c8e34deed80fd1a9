/*
 * Checks how a task file and a flat map of sync entries turn into each other. Edits between two
 * files are keyed by the record's id in upper case, applied to the saved current entries with a
 * time for each changed field, and a view of those entries rebuilds the file. The tests pin what
 * must survive that circle: field values, order, keys unknown to the model and the times of
 * untouched fields. They share constants and small builders but no changing state, so they can run
 * in any order.
 */
#include "sync/SyncSpace.h"
#include "SyncTestSupport.h"
#include "support/Iso8601.h"
#include "sync/SyncEngine.h"

#include <gtest/gtest.h>

using namespace veltrum;
using namespace veltrum::test;

namespace {

// The time given to apply in most tests. It is later than the January and May times used for older
// data, so a field stamped with it was touched by that very call.
const QString AT = QStringLiteral("2024-06-01T12:00:00Z");

// The parse result is dereferenced without a check, so the text has to be a valid id. The same
// holds for times passed to at().
Uuid id(const char* text)
{
    return *Uuid::parse(q(text));
}

Instant at(const char* text)
{
    return *Iso8601::parse(q(text));
}

// The leading characters matter because ties in order are broken by id text: P1 starts with a
// digit and P2 with a letter, so P1 sorts first.
const Uuid P1 = id("1AAAAAAA-0000-4000-8000-000000000001");
const Uuid P2 = id("AAAAAAAA-0000-4000-8000-000000000002");
const Uuid G1 = id("20000000-0000-4000-8000-000000000001");
const Uuid V1 = id("20000000-0000-4000-8000-0000000000A1");
const Uuid V2 = id("20000000-0000-4000-8000-0000000000A2");
// T1 sorts after T2 by id text, yet sampleFile() creates it a day earlier. A view that ordered
// tasks by id alone would therefore swap them and fail the round trips.
const Uuid T1 = id("B0000000-0000-4000-8000-000000000001");
const Uuid T2 = id("30000000-0000-4000-8000-000000000002");
const Uuid S1 = id("50000000-0000-4000-8000-000000000001");

Project project(Uuid projectId, qint64 order, const char* name = "Home")
{
    return Project{projectId, q(name), q("#FF8800"), order};
}

Tag tag()
{
    return Tag{G1, q("Energy"), q("#00AA00"), 0, {TagValue{V1, q("low")}, TagValue{V2, q("high")}}};
}

// Tasks built without a time share one creation second, which leaves the id text to decide their
// order. Optional fields stay unset until a test fills them.
TodoTask task(Uuid taskId, const char* created = "2024-01-01T08:00:00Z")
{
    TodoTask t;
    t.id = taskId;
    t.title = q("Write report");
    t.createdAt = at(created);
    return t;
}

// The lists are already in the order a view produces, so a view can be compared with this file
// directly. The first task fills the optional fields except doneAt; the second has only doneAt, so
// both the present and the absent form of each key get covered.
TodoFile sampleFile()
{
    TodoFile file;
    file.projects = {project(P1, 0), project(P2, 1, "Work")};
    file.tags = {tag()};
    TodoTask first = task(T1);
    first.projectId = P2;
    first.due = q("2024-02-01");
    first.dueTime = q("09:30");
    first.remindAt = at("2024-02-01T09:00:00Z");
    first.priority = Priority::high;
    first.subtasks = {Subtask{S1, q("outline"), true}};
    first.tags = {TaskTag{G1, V2}};
    TodoTask second = task(T2, "2024-01-02T08:00:00Z");
    second.done = true;
    second.doneAt = at("2024-01-03T08:00:00Z");
    file.tasks = {first, second};
    return file;
}

// The entries a whole file becomes, the way storage builds them: every record as an edit with only `after`.
QMap<QString, SyncEntry> entriesOf(const TodoFile& file)
{
    SyncSpace::Edits edits;
    SyncSpace::compare(RecordKind::project, {}, file.projects, edits);
    SyncSpace::compare(RecordKind::tag, {}, file.tags, edits);
    SyncSpace::compare(RecordKind::task, {}, file.tasks, edits);
    QMap<QString, SyncEntry> entries;
    // Dereferencing `after` is sound here because the old lists above are empty: nothing can count
    // as removed, and a removal is the case that has no `after`.
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        entries.insert(it.key(), SyncEntry{it->kind, *it->after});
    return entries;
}

SyncEntry entry(RecordKind kind, const char* data)
{
    return SyncEntry{kind, object(data)};
}

} // namespace

TEST(SyncSpaceView, TypedKeys)
{
    // The lists are compared in sequence, so a new model field must be added here at the same
    // position as in the code.
    const auto& keys = SyncSpace::typedKeys();
    EXPECT_EQ(keys.value(RecordKind::project), (QStringList{q("id"), q("name"), q("color"), q("order")}));
    EXPECT_EQ(keys.value(RecordKind::tag), (QStringList{q("id"), q("name"), q("color"), q("order"), q("values")}));
    EXPECT_EQ(keys.value(RecordKind::task),
              (QStringList{q("id"), q("title"), q("notes"), q("projectId"), q("due"), q("dueTime"), q("remindAt"),
                           q("priority"), q("done"), q("doneAt"), q("createdAt"), q("subtasks"), q("tags")}));
}

TEST(SyncSpaceView, RecordsCarryTheTaskFileForm)
{
    const QMap<QString, SyncEntry> entries = entriesOf(sampleFile());
    // The map sorts by key text across all kinds, digits before letters: 1A…, 20…, 30…, AA…, B0….
    // That is why a tag and a task stand between the two projects.
    EXPECT_EQ(entries.keys(), (QStringList{P1.upper(), G1.upper(), T2.upper(), P2.upper(), T1.upper()}));
    EXPECT_EQ(JSON(entries[T1.upper()].data), parse(R"({
      "id": "B0000000-0000-4000-8000-000000000001", "title": "Write report", "notes": "",
      "projectId": "AAAAAAAA-0000-4000-8000-000000000002", "due": "2024-02-01", "dueTime": "09:30",
      "remindAt": "2024-02-01T09:00:00Z", "priority": "high", "done": false, "createdAt": "2024-01-01T08:00:00Z",
      "subtasks": [{"id": "50000000-0000-4000-8000-000000000001", "title": "outline", "done": true}],
      "tags": [{"tagId": "20000000-0000-4000-8000-000000000001", "valueId": "20000000-0000-4000-8000-0000000000A2"}]
    })"));
    // Optional keys without a value are left out, never null.
    EXPECT_EQ(entries[T2.upper()].data.object().keys(),
              (QStringList{q("createdAt"), q("done"), q("doneAt"), q("id"), q("notes"), q("priority"), q("subtasks"),
                           q("tags"), q("title")}));
    EXPECT_EQ(SyncSpace::view(entries), sampleFile());
}

TEST(SyncSpaceView, EmptyEntriesGiveAnEmptyFile)
{
    const TodoFile file = SyncSpace::view({});
    // The version comes from the view itself, since entries carry records only.
    EXPECT_EQ(file.version, 2);
    EXPECT_TRUE(file.projects.isEmpty());
    EXPECT_TRUE(file.tasks.isEmpty());
    EXPECT_TRUE(file.tags.isEmpty());
}

TEST(SyncSpaceView, LeavesOutRecordsThatDoNotRead)
{
    QMap<QString, SyncEntry> entries = entriesOf(sampleFile());
    // Works on a copy of the map, so the damage of one case does not leak into the next.
    const auto broken = [&](const char* key, const std::function<void(RecordData&)>& change) {
        QMap<QString, SyncEntry> copy = entries;
        RecordData data = copy[q(key)].data;
        change(data);
        copy[q(key)].data = data;
        return SyncSpace::view(copy);
    };
    const char* t2 = "30000000-0000-4000-8000-000000000002";
    // Each change spoils one field of an otherwise good task. A key that must be present may be
    // neither missing nor null, and a time must be text in whole seconds: "08:00:00.5Z" is refused
    // although an Instant can hold the fraction.
    const std::pair<const char*, std::function<void(RecordData&)>> cases[] = {
        {"no tags", [](RecordData& d) { d.remove(q("tags")); }},
        {"unknown priority", [](RecordData& d) { d.insert(q("priority"), JSON(q("urgent"))); }},
        {"null title", [](RecordData& d) { d.insert(q("title"), JSON()); }},
        {"date with fraction", [](RecordData& d) { d.insert(q("createdAt"), JSON(q("2024-01-02T08:00:00.5Z"))); }},
        {"date as number", [](RecordData& d) { d.insert(q("createdAt"), JSON(0)); }},
        {"id not a uuid", [](RecordData& d) { d.insert(q("id"), JSON(q("T2"))); }},
    };
    for (const auto& [name, change] : cases) {
        const TodoFile file = broken(t2, change);
        // One unreadable record costs only itself: T1 and both projects are still there.
        ASSERT_EQ(file.tasks.size(), 1) << name;
        EXPECT_EQ(file.tasks[0].id, T1) << name;
        EXPECT_EQ(file.projects.size(), 2) << name;
    }
    // A project whose order is not an integer, and a tag entry holding task data.
    QMap<QString, SyncEntry> copy = entries;
    copy[P1.upper()].data.edit().insert(q("order"), JSON(1.5));
    EXPECT_EQ(SyncSpace::view(copy).projects.size(), 1);
    copy = entries;
    // The task data has an id but none of the tag's "name", "color" or "values", so it cannot be
    // read as a tag.
    copy[G1.upper()] = SyncEntry{RecordKind::tag, entries[T1.upper()].data};
    EXPECT_TRUE(SyncSpace::view(copy).tags.isEmpty());
}

// A caller that keeps the tasks it decoded asks whether the view changed any of them.
TEST(SyncSpaceView, SaysWhetherItCleanedAnyTask)
{
    const Uuid gone = id("EEEEEEEE-0000-4000-8000-00000000000E");
    // All the damaging cases change the second task, T2, which the check at the end of the loop
    // relies on.
    const std::pair<const char*, std::function<void(TodoFile&)>> cases[] = {
        {"as stored", [](TodoFile&) {}},
        {"missing project", [&](TodoFile& f) { f.tasks[1].projectId = gone; }},
        {"missing tag value",
         [&](TodoFile& f) {
             f.tasks[1].tags = {TaskTag{G1, gone}};
         }},
        {"missing tag",
         [&](TodoFile& f) {
             f.tasks[1].tags = {TaskTag{gone, V1}};
         }},
        {"one tag twice",
         [](TodoFile& f) {
             f.tasks[1].tags = {TaskTag{G1, V1}, TaskTag{G1, V2}};
         }},
        {"many references to one value",
         [](TodoFile& f) {
             f.tasks[1].tags = QList<TaskTag>(20, TaskTag{G1, V1});
         }},
        {"a tag listed twice", [](TodoFile& f) { f.tags.append(f.tags.first()); }},
    };
    // Runs parallel to the cases by index, so a new case needs its answer at the same position.
    // The last one is false because a doubled tag definition collapses to one tag without altering
    // any task's references.
    const bool cleaned[] = {false, true, true, true, true, true, false};
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(cases[c].first);
        TodoFile file = sampleFile();
        cases[c].second(file);
        // Starts as the opposite of the expected answer, so a view that never writes the flag
        // fails in both directions.
        bool tasksCleaned = !cleaned[c];
        const TodoFile view = SyncSpace::view(file.projects, file.tags, file.tasks, &tasksCleaned);
        EXPECT_EQ(tasksCleaned, cleaned[c]);
        // Viewing the lists directly must give the same file as going through entries, also when
        // the lists hold duplicates.
        EXPECT_EQ(view, SyncSpace::view(entriesOf(file)));
        // Where nothing was cleaned, each task is the one given.
        for (const TodoTask& task : view.tasks) {
            const bool given = std::find(file.tasks.cbegin(), file.tasks.cend(), task) != file.tasks.cend();
            // Without cleaning, both tasks must be found unchanged in the input. With cleaning, T1
            // must still be found and T2 must not, because its project or tags were altered.
            EXPECT_EQ(given, !cleaned[c] || task.id != T2);
        }
    }
}

TEST(SyncSpaceView, KindsStaySeparateAndExtraKeysAreIgnored)
{
    QMap<QString, SyncEntry> entries = entriesOf(sampleFile());
    // Stamps and keys the service added do not stop a record from reading.
    for (SyncEntry& e : entries) {
        e.data = SyncEngine::stamp(e.kind, std::nullopt, e.data, AT);
        e.data.edit().insert(q("serverOnly"), JSON(q("x")));
    }
    EXPECT_EQ(SyncSpace::view(entries), sampleFile());
    // A project record filed as a task is no task and no project.
    entries[P1.upper()].kind = RecordKind::task;
    // The entry's kind decides how its data is read. Project data has no "title", so it fails as a
    // task, and it is not tried again as a project; P2 and the two tasks remain.
    const TodoFile file = SyncSpace::view(entries);
    EXPECT_EQ(file.projects.size(), 1);
    EXPECT_EQ(file.tasks.size(), 2);
}

TEST(SyncSpaceView, OrdersByOrderOrCreationThenIdText)
{
    // The entry map hands the projects over by key as 1A…, AA…, FF…, while the view must give FF…
    // first for its order of -1. Walking the map in key order would not be enough.
    TodoFile file;
    // Equal orders: the id starting with a digit comes before the one starting with a letter.
    file.projects = {project(P2, 5), project(P1, 5), project(id("FFFFFFFF-0000-4000-8000-000000000009"), -1)};
    Tag low = tag();
    low.id = id("A0000000-0000-4000-8000-000000000001");
    low.order = 0;
    Tag high = tag();
    high.order = 0;
    file.tags = {low, high};
    // Same second: by id text; an earlier task comes first whatever its id.
    file.tasks = {task(T1), task(T2), task(id("F0000000-0000-4000-8000-000000000003"), "2023-12-31T23:59:59Z")};
    // Expected tasks: F0… first, created before the other two, then T2 (30…) before T1 (B0…),
    // which share a creation second.
    const TodoFile view = SyncSpace::view(entriesOf(file));
    ASSERT_EQ(view.projects.size(), 3);
    EXPECT_EQ(view.projects[0].order, -1);
    EXPECT_EQ(view.projects[1].id, P1);
    EXPECT_EQ(view.projects[2].id, P2);
    EXPECT_EQ(view.tags[0].id, G1);
    EXPECT_EQ(view.tags[1].id, low.id);
    ASSERT_EQ(view.tasks.size(), 3);
    EXPECT_EQ(view.tasks[0].id.upper(), q("F0000000-0000-4000-8000-000000000003"));
    EXPECT_EQ(view.tasks[1].id, T2);
    EXPECT_EQ(view.tasks[2].id, T1);
}

TEST(SyncSpaceView, DropsDanglingReferencesFromTheViewOnly)
{
    TodoFile file = sampleFile();
    file.projects.removeAt(1); // P2, the project of T1
    const Uuid G9 = id("90000000-0000-4000-8000-000000000009");
    // Traced in order: G9 is no known tag, so it goes; the value ending in FF is not in G1, so it
    // goes; V1 is kept; V2 goes because G1 already has a value. An invalid reference does not use
    // up the tag's one place.
    file.tasks[0].tags = {TaskTag{G9, V1}, TaskTag{G1, id("20000000-0000-4000-8000-0000000000FF")}, TaskTag{G1, V1},
                          TaskTag{G1, V2}};
    const QMap<QString, SyncEntry> entries = entriesOf(file);
    const TodoFile view = SyncSpace::view(entries);
    const TodoTask& viewed = view.tasks[view.tasks[0].id == T1 ? 0 : 1];
    // The task stays in the view without its project instead of vanishing along with it.
    EXPECT_FALSE(viewed.projectId);
    EXPECT_EQ(viewed.tags, (QList<TaskTag>{TaskTag{G1, V1}}));
    // The entry itself keeps what the view dropped.
    EXPECT_EQ(entries[T1.upper()].data.object().value(q("projectId")), JSON(P2.upper()));
    EXPECT_EQ(entries[T1.upper()].data.object().value(q("tags")).array()->size(), 4);
}

TEST(SyncSpaceView, TwoTagEntriesWithOneIdGiveOneTag)
{
    QMap<QString, SyncEntry> entries = entriesOf(sampleFile());
    // The same tag under a second key. The view goes by the id inside the data, and the duplicate
    // must not disturb the task's reference to V2.
    entries.insert(q("OTHER-KEY"), entries[G1.upper()]);
    const TodoFile view = SyncSpace::view(entries);
    ASSERT_EQ(view.tags.size(), 1);
    EXPECT_EQ(view.tasks[0].tags, (QList<TaskTag>{TaskTag{G1, V2}}));
}

TEST(SyncSpaceEdits, ListsNewChangedAndRemovedRecords)
{
    const TodoFile from = sampleFile();
    EXPECT_TRUE(SyncSpace::edits(from, from).isEmpty());
    TodoFile other = from;
    other.version = 1;
    // A changed version alone is no edit, because edits describe records only.
    EXPECT_TRUE(SyncSpace::edits(from, other).isEmpty());

    TodoFile to = from;
    to.projects[0].name = q("House");
    to.projects.removeAt(1);
    const Project added = project(id("C0000000-0000-4000-8000-00000000000C"), 9, "New");
    to.projects.append(added);
    const SyncSpace::Edits edits = SyncSpace::edits(from, to);
    // One rename, one addition and one removal. T1 still refers to the removed P2 but gets no
    // edit: dangling references are left for the view to handle.
    ASSERT_EQ(edits.size(), 3);

    const SyncSpace::Edit renamed = edits[P1.upper()];
    EXPECT_EQ(renamed.kind, RecordKind::project);
    EXPECT_EQ(renamed.before->value(q("name")), JSON(q("Home")));
    EXPECT_EQ(renamed.after->value(q("name")), JSON(q("House")));
    // A missing `before` marks a new record and a missing `after` a deleted one.
    EXPECT_FALSE(edits[added.id.upper()].before);
    EXPECT_EQ(JSON(*edits[added.id.upper()].after), added.toJSON());
    EXPECT_TRUE(edits[P2.upper()].before);
    EXPECT_FALSE(edits[P2.upper()].after);
}

TEST(SyncSpaceEdits, ComparesByTheModelNotTheRecordText)
{
    const TodoFile from = sampleFile();
    TodoFile to = from;
    // A quarter of a second makes the models differ, yet both are written as
    // "2024-01-02T08:00:00Z". The edit is therefore listed with equal `before` and `after`.
    to.tasks[1].createdAt = to.tasks[1].createdAt.addingSeconds(0.25);
    const SyncSpace::Edits edits = SyncSpace::edits(from, to);
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[T2.upper()].before, edits[T2.upper()].after);
}

TEST(SyncSpaceEdits, TheFirstOfTwoRecordsWithOneIdCounts)
{
    const TodoFile from = sampleFile();
    TodoFile to = from;
    TodoTask twin = to.tasks[0];
    twin.title = q("ignored");
    to.tasks.append(twin);
    // The twin comes after the original with the same id, so its title does not count.
    EXPECT_TRUE(SyncSpace::edits(from, to).isEmpty());
    // Now a twin stands first, and the original behind it is the one passed over.
    to.tasks.prepend(twin);
    const SyncSpace::Edits edits = SyncSpace::edits(from, to);
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[T1.upper()].after->value(q("title")), JSON(q("ignored")));
}

TEST(SyncSpaceEdits, AConversionErrorEndsWithNothing)
{
    TodoFile to = sampleFile();
    to.tasks[1].createdAt = Instant::fromSecondsSince1970(4e11); // beyond the year 9999
    EXPECT_THROW(SyncSpace::edits(TodoFile{}, to), JSONError);
    // The first task converts and only the second throws, so a compare that wrote as it went would
    // leave T1 behind. The caller's map must come out as it went in.
    SyncSpace::Edits edits{{q("kept"), SyncSpace::Edit{}}};
    EXPECT_THROW(SyncSpace::compare(RecordKind::task, {}, to.tasks, edits), JSONError);
    EXPECT_EQ(edits.keys(), QStringList{q("kept")});
}

TEST(SyncSpaceEdits, ALaterKindReplacesAnEarlierOneUnderOneKey)
{
    TodoFile to;
    // A project and a task on purpose share one id and so one key. Tasks are compared after
    // projects, so the task's edit is the one left.
    to.projects = {project(T1, 0)};
    to.tasks = {task(T1)};
    const SyncSpace::Edits edits = SyncSpace::edits(TodoFile{}, to);
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[T1.upper()].kind, RecordKind::task);
}

TEST(SyncSpaceApply, KeepsTheServiceValueOfFieldsTheUserDidNotTouch)
{
    const TodoFile file = sampleFile();
    // These values and lastSyncedAt are filled in so that the final comparison would notice if
    // apply lost or reset them.
    SavedSpace saved(SyncState{q("17"), {}, {}, {q("X")}});
    saved.lastSyncedAt = q("2024-05-01T00:00:00Z");
    saved.state.current = entriesOf(file);
    for (SyncEntry& e : saved.state.current)
        e.data = SyncEngine::stamp(e.kind, std::nullopt, e.data, q("2024-01-01T00:00:00Z"));
    // The service brought newer notes after the application last saw the file.
    RecordData& fromService = saved.state.current[T1.upper()].data.edit();
    // Inserted after stamping, so "notes" keeps its January time and any restamping by apply would
    // show.
    fromService.insert(q("notes"), JSON(q("from the other device")));
    fromService.insert(q("serverOnly"), JSON(1));

    TodoFile edited = file;
    edited.tasks[0].title = q("Write the report");
    edited.tasks[0].due.reset();
    // The edits come from the file the user saw, whose notes are still empty. As notes are equal
    // in both versions of that file, apply must leave the service's text alone.
    const SavedSpace result = SyncSpace::apply(SyncSpace::edits(file, edited), saved, AT);

    const RecordData data = result.state.current[T1.upper()].data;
    EXPECT_EQ(data.value(q("title")), JSON(q("Write the report")));
    EXPECT_EQ(data.value(q("notes")), JSON(q("from the other device")));
    // Clearing an optional field removes its key, but the time of the removal is still recorded,
    // as checked below.
    EXPECT_FALSE(data.contains(q("due")));
    EXPECT_EQ(data.value(q("serverOnly")), JSON(1));
    EXPECT_EQ(SyncEngine::timeOf(data, q("title")), AT);
    EXPECT_EQ(SyncEngine::timeOf(data, q("due")), AT);
    EXPECT_EQ(SyncEngine::timeOf(data, q("notes")), q("2024-01-01T00:00:00Z"));

    // Only the current entries change.
    SavedSpace rest = result;
    // With the old entries put back, the two states must be equal in full, which covers the fields
    // not checked one by one.
    rest.state.current = saved.state.current;
    EXPECT_EQ(rest, saved);
    EXPECT_EQ(result.state.current[T2.upper()], saved.state.current[T2.upper()]);
}

TEST(SyncSpaceApply, ANewRecordOverwritesModelKeysAndKeepsTheRest)
{
    SavedSpace saved;
    saved.state.current.insert(T1.upper(), entry(RecordKind::task, R"({
      "title": "old", "notes": "service notes", "due": "2024-03-03", "serverOnly": true,
      "edited": {"notes": "2024-01-01T00:00:00Z", "zzz": "kept"}
    })"));
    SyncSpace::Edits edits;
    // The edit has no `before`, though an entry already exists under its key. With no earlier
    // version to compare, the task's own keys win, even the empty notes over "service notes".
    SyncSpace::compare(RecordKind::task, {}, {task(T1)}, edits);
    const RecordData data = SyncSpace::apply(edits, saved, AT).state.current[T1.upper()].data;
    EXPECT_EQ(data.value(q("title")), JSON(q("Write report")));
    EXPECT_EQ(data.value(q("notes")), JSON(q("")));
    EXPECT_FALSE(data.contains(q("due")));
    EXPECT_EQ(data.value(q("serverOnly")), JSON(true));
    // Times of fields outside the model are carried over untouched, even when the text is not a
    // time.
    EXPECT_EQ(SyncEngine::timeOf(data, q("zzz")), q("kept"));
    // Stamped against the entry it replaced: "due" went away, "notes" changed.
    EXPECT_EQ(SyncEngine::timeOf(data, q("due")), AT);
    EXPECT_EQ(SyncEngine::timeOf(data, q("notes")), AT);
}

TEST(SyncSpaceApply, AnEntryOfAnotherKindIsReplacedWhole)
{
    SavedSpace saved;
    saved.state.current.insert(
        T1.upper(), entry(RecordKind::project, R"({"name": "p", "serverOnly": 1, "edited": {"name": "x"}})"));
    SyncSpace::Edits edits;
    SyncSpace::compare(RecordKind::task, {}, {task(T1)}, edits);
    const SyncEntry result = SyncSpace::apply(edits, saved, AT).state.current[T1.upper()];
    EXPECT_EQ(result.kind, RecordKind::task);
    const RecordData rebuilt = *task(T1).toJSON().object();
    // Equal to stamping a fresh record with no predecessor: neither "serverOnly" nor the old time
    // "x" of the project may come through.
    EXPECT_EQ(result.data, SyncEngine::stamp(RecordKind::task, std::nullopt, rebuilt, AT));
}

TEST(SyncSpaceApply, DeletionsRemoveEntriesWithoutATrace)
{
    SavedSpace saved;
    saved.state.current = entriesOf(sampleFile());
    // Only the missing `after` makes these deletions; `before` may be empty. A key that has no
    // entry is passed over without an error.
    const SyncSpace::Edits edits{{P1.upper(), SyncSpace::Edit{RecordKind::project, RecordData{}, std::nullopt}},
                                 {q("MISSING"), SyncSpace::Edit{RecordKind::task, RecordData{}, std::nullopt}}};
    const SavedSpace result = SyncSpace::apply(edits, saved, AT);
    EXPECT_FALSE(result.state.current.contains(P1.upper()));
    EXPECT_FALSE(result.state.current.contains(q("MISSING")));
    EXPECT_EQ(result.state.current.size(), saved.state.current.size() - 1);
    // A deletion leaves the base list as it was, here empty, and puts no marker in the current
    // entries.
    EXPECT_TRUE(result.state.base.isEmpty());
}

TEST(SyncSpaceApply, EditsThenViewGiveTheSavedFile)
{
    const TodoFile from = sampleFile();
    SavedSpace saved;
    saved = SyncSpace::apply(SyncSpace::edits(TodoFile{}, from), saved, q("2024-01-01T00:00:00Z"));
    EXPECT_EQ(SyncSpace::view(saved.state.current), from);

    TodoFile to = from;
    // P1 is the project no task refers to, and T1's tags are cleared below, so the view has
    // nothing to clean and can equal the edited file exactly.
    to.projects.removeAt(0);
    to.tags[0].values.removeAt(0);
    to.tags[0].name = q("Focus");
    to.tasks[0].subtasks.append(Subtask{id("50000000-0000-4000-8000-000000000002"), q("draft"), false});
    to.tasks[0].tags.clear();
    to.tasks[1].notes = q("done at last");
    saved = SyncSpace::apply(SyncSpace::edits(from, to), saved, AT);
    EXPECT_EQ(SyncSpace::view(saved.state.current), to);

    const RecordData& first = saved.state.current[T1.upper()].data.object();
    // Each tag reference has its own time under "tag:" plus the tag id. It remains after the
    // reference is gone and so dates the removal.
    EXPECT_EQ(SyncEngine::timeOf(first, q("tag:") + G1.upper()), AT);
    EXPECT_EQ(SyncEngine::timeOf(first, q("title")), q("2024-01-01T00:00:00Z"));
    const QList<JSON::Object> subtasks = SyncEngine::childList(first, q("subtasks"));
    ASSERT_EQ(subtasks.size(), 2);
    // Subtasks carry their own times: the outline from the first save keeps January, and only the
    // added draft gets the new time.
    EXPECT_EQ(SyncEngine::timeOf(subtasks[0], q("title")), q("2024-01-01T00:00:00Z"));
    EXPECT_EQ(SyncEngine::timeOf(subtasks[1], q("title")), AT);
}
