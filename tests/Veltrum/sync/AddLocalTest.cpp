/*
 * Merges a local to-do file into the entries of a sync space and checks which ids, references and
 * stamps come out. localFile gives the local side, entriesOf turns a file into space entries
 * stamped at SPACE_AT, and addLocal stamps at AT, so the two times tell kept entries from added
 * ones. A record whose id is free keeps it, one equal to the entry already there is left alone,
 * and one whose id is taken by other content goes in under a new id, with references to it
 * rewritten. IdSource records the new ids for the checks.
 */
#include "sync/AddLocal.h"
#include "SyncTestPrint.h"
#include "SyncTestSupport.h"
#include "support/Iso8601.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSpace.h"

#include <gtest/gtest.h>

using namespace veltrum;
using namespace veltrum::test;

namespace {

const QString SPACE_AT = QStringLiteral("2024-05-01T09:00:00Z");
const QString AT = QStringLiteral("2024-06-01T12:00:00Z");

// Dereferences the parsed value without a check, so the text has to be a valid 36-character id.
Uuid id(const char* text)
{
    return *Uuid::parse(q(text));
}

const Uuid P1 = id("10000000-0000-4000-8000-000000000001");
const Uuid P2 = id("10000000-0000-4000-8000-000000000002");
const Uuid G1 = id("20000000-0000-4000-8000-000000000001");
const Uuid V1 = id("20000000-0000-4000-8000-0000000000A1");
const Uuid V2 = id("20000000-0000-4000-8000-0000000000A2");
const Uuid T1 = id("30000000-0000-4000-8000-000000000001");
const Uuid T2 = id("30000000-0000-4000-8000-000000000002");
const Uuid T3 = id("30000000-0000-4000-8000-000000000003");
const Uuid ELSEWHERE = id("40000000-0000-4000-8000-000000000001");

// T1 points at project P1 and at value V2 of tag G1, while T2 has neither a project nor a tag.
// Tests rely on this: moving P1 or G1 to a new id has to change T1 and leave T2 as it is.
TodoFile localFile()
{
    TodoFile file;
    file.projects = {Project{P1, q("Home"), q("#FF8800"), 0}, Project{P2, q("Work"), q("#0088FF"), 1}};
    file.tags = {Tag{G1, q("Energy"), q("#00AA00"), 0, {TagValue{V1, q("low")}, TagValue{V2, q("high")}}}};
    TodoTask first;
    first.id = T1;
    first.title = q("Write report");
    first.projectId = P1;
    first.tags = {TaskTag{G1, V2}};
    first.createdAt = *Iso8601::parse(q("2024-01-01T08:00:00Z"));
    TodoTask second;
    second.id = T2;
    second.title = q("Call the bank");
    second.due = q("2024-02-01");
    second.createdAt = *Iso8601::parse(q("2024-01-02T08:00:00Z"));
    file.tasks = {first, second};
    return file;
}

// A space's entries as the storage layer builds them from a file: every record new, stamped at SPACE_AT.
QMap<QString, SyncEntry> entriesOf(const TodoFile& file)
{
    // Comparing against an empty list makes each record an addition. The edits of the three kinds
    // gather in one object and are applied together to an empty saved space.
    SyncSpace::Edits edits;
    SyncSpace::compare(RecordKind::project, {}, file.projects, edits);
    SyncSpace::compare(RecordKind::tag, {}, file.tags, edits);
    SyncSpace::compare(RecordKind::task, {}, file.tasks, edits);
    return SyncSpace::apply(edits, SavedSpace(), SPACE_AT).state.current;
}

// Predictable new ids, in the order they are asked for.
struct IdSource {
    int next = 0;
    QStringList given;
    // The returned function holds a pointer to this object, so the IdSource has to outlive the
    // addLocal call that uses it. The first id ends in 000000000001, and given keeps them in order
    // for the checks.
    SyncSpace::NewID function()
    {
        return [this] {
            given.append(QStringLiteral("F0000000-0000-4000-8000-%1").arg(++next, 12, 10, QLatin1Char('0')));
            return given.last();
        };
    }
};

// A missing member and one that is not a string both come back as an empty string, so a failed
// comparison does not tell them apart.
QString str(const RecordData& data, const char* key)
{
    return data.value(q(key)).string().value_or(QString());
}

} // namespace

TEST(AddLocal, IdenticalLocalDataAddsNothingAndLeavesEveryEntryAsItWas)
{
    const TodoFile local = localFile();
    const QMap<QString, SyncEntry> space = entriesOf(local);
    IdSource ids;

    // The space entries carry stamps and the local records are plain, so finding them equal means
    // that the stamps are left out of the comparison.
    const SyncSpace::AddLocalResult result = SyncSpace::addLocal(local, space, AT, ids.function());

    EXPECT_EQ(result.current, space); // same ids, same stamps
    EXPECT_EQ(result.added, 0);
    // The counts cover tasks only: the two projects and the tag were matched as well, yet skipped
    // is 2.
    EXPECT_EQ(result.skipped, 2);
    EXPECT_TRUE(ids.given.isEmpty());
}

TEST(AddLocal, EmptyLocalFileReturnsTheEntriesUnchanged)
{
    const QMap<QString, SyncEntry> space = entriesOf(localFile());
    const SyncSpace::AddLocalResult result = SyncSpace::addLocal(TodoFile{}, space, AT);
    EXPECT_EQ(result, (SyncSpace::AddLocalResult{space, 0, 0}));
}

TEST(AddLocal, IntoAnEmptySpaceEveryRecordKeepsItsIdAndIsStampedAsNew)
{
    const TodoFile local = localFile();
    const SyncSpace::AddLocalResult result = SyncSpace::addLocal(local, {}, AT);

    // Two projects, one tag and two tasks make five entries, of which only the tasks show up in
    // added.
    ASSERT_EQ(result.current.size(), 5);
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.skipped, 0);
    for (const SyncEntry& entry : result.current) {
        const JSON edited = entry.data.object().value(q("edited"));
        ASSERT_TRUE(edited.object());
        // The list of stamped fields depends on the kind, so it is looked up for the entry at
        // hand.
        for (const QString& field : SyncEngine::fields()[entry.kind])
            EXPECT_EQ(edited.object()->value(field), JSON(AT)) << field.toStdString();
    }
    // Tag stamps on the task, and every subtask or value gets its own stamp map.
    const RecordData first = result.current[T1.upper()].data;
    EXPECT_EQ(first.value(q("edited")).object()->value(q("tag:") + G1.upper()), JSON(AT));
    // The two sides carry different stamps, AT against SPACE_AT, so this holds only because the
    // view leaves stamps out.
    EXPECT_EQ(SyncSpace::view(result.current), SyncSpace::view(entriesOf(local)));
}

TEST(AddLocal, TakenProjectIdGoesInUnderANewIdAndItsTasksFollowIt)
{
    const TodoFile local = localFile();
    TodoFile cloud = local;
    cloud.projects[0].name = q("Cottage"); // P1 taken by other content
    cloud.tasks.removeLast();              // T1 is in the cloud with the same content, pointing at P1
    const QMap<QString, SyncEntry> space = entriesOf(cloud);
    IdSource ids;

    const SyncSpace::AddLocalResult result = SyncSpace::addLocal(local, space, AT, ids.function());

    // The order matters: projects get their ids before tasks, since a task can only be rewritten
    // once the new id of its project is known. So given[0] is the project and given[1] the task.
    ASSERT_EQ(ids.given.size(), 2); // the project, then T1 whose project moved
    const QString newProject = ids.given[0];
    const QString newTask = ids.given[1];
    EXPECT_EQ(result.current[P1.upper()], space[P1.upper()]);
    EXPECT_EQ(str(result.current[newProject].data, "name"), q("Home"));
    EXPECT_EQ(str(result.current[newProject].data, "id"), newProject);
    EXPECT_EQ(result.current[P2.upper()], space[P2.upper()]); // equal: kept with its stamps

    // T1 was identical, but its project is now the new one, so it no longer is.
    EXPECT_EQ(result.current[T1.upper()], space[T1.upper()]);
    EXPECT_EQ(str(result.current[newTask].data, "id"), newTask);
    EXPECT_EQ(str(result.current[newTask].data, "projectId"), newProject);
    EXPECT_EQ(str(result.current[newTask].data, "title"), q("Write report"));
    // T2 has no project, and the member is left out of its record instead of being written empty.
    EXPECT_FALSE(result.current[T2.upper()].data.object().contains(q("projectId")));
    // The two added tasks are the copy of T1 and T2, which the cloud lacked. Nothing counts as
    // skipped, because T1 stopped being equal once its project moved.
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.skipped, 0);

    const TodoFile view = SyncSpace::view(result.current);
    // Cottage, Work and the moved Home make three projects; the cloud's T1, its copy and T2 make
    // three tasks.
    EXPECT_EQ(view.projects.size(), 3);
    EXPECT_EQ(view.tasks.size(), 3);
}

TEST(AddLocal, TakenTagIdGoesInUnderANewIdKeepingValueIdsAndTaskTagsFollowIt)
{
    const TodoFile local = localFile();
    TodoFile cloud;
    // The cloud tag shares both the tag id G1 and the value id V1 with the local one but differs
    // in content, so only the tag id has to give way.
    cloud.tags = {Tag{G1, q("Mood"), q("#AA0000"), 3, {TagValue{V1, q("calm")}}}};
    const QMap<QString, SyncEntry> space = entriesOf(cloud);
    IdSource ids;

    const SyncSpace::AddLocalResult result = SyncSpace::addLocal(local, space, AT, ids.function());

    // T1 is rewritten but gets no new id, because the cloud holds no task under T1.
    ASSERT_EQ(ids.given.size(), 1);
    const QString newTag = ids.given[0];
    EXPECT_EQ(result.current[G1.upper()], space[G1.upper()]);
    const Tag added = Tag::fromJSON(JSON(result.current[newTag].data));
    EXPECT_EQ(added.id.upper(), newTag);
    EXPECT_EQ(added.values, local.tags[0].values);

    const JSON::Array tags = *result.current[T1.upper()].data.object().value(q("tags")).array();
    ASSERT_EQ(tags.size(), 1);
    // Only tagId changes. The valueId can stay V2 because the added tag kept its value ids.
    EXPECT_EQ(tags[0], JSON(JSON::Object{{q("tagId"), JSON(newTag)}, {q("valueId"), JSON(V2.upper())}}));
    // The stamp names the tag id the task now holds.
    const JSON::Object edited = *result.current[T1.upper()].data.object().value(q("edited")).object();
    EXPECT_TRUE(edited.contains(q("tag:") + newTag));
    EXPECT_FALSE(edited.contains(q("tag:") + G1.upper()));
}

TEST(AddLocal, TakenTaskIdGoesInUnderANewIdAndReferencesOutsideTheFileStay)
{
    TodoFile local = localFile();
    local.tasks[1].projectId = ELSEWHERE; // a project the local file does not hold
    TodoFile cloud = localFile();
    // With projects and tags cleared, P1, P2 and G1 are free and go in under their own ids, which
    // leaves T2 as the one clash.
    cloud.projects.clear();
    cloud.tags.clear();
    cloud.tasks = {cloud.tasks[1]};
    cloud.tasks[0].title = q("Call the bank about the loan");
    const QMap<QString, SyncEntry> space = entriesOf(cloud);
    IdSource ids;

    const SyncSpace::AddLocalResult result = SyncSpace::addLocal(local, space, AT, ids.function());

    ASSERT_EQ(ids.given.size(), 1);
    EXPECT_EQ(result.current[T2.upper()], space[T2.upper()]);
    const RecordData moved = result.current[ids.given[0]].data;
    EXPECT_EQ(str(moved, "title"), q("Call the bank"));
    // ELSEWHERE was not renamed in this merge, so the reference is carried over as it stands.
    EXPECT_EQ(str(moved, "projectId"), ELSEWHERE.upper());
    // T1 under its own id and the moved T2 are the two added tasks.
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.skipped, 0);
}

TEST(AddLocal, AnEntryOfAnotherKindOrThatDoesNotReadCountsAsTaken)
{
    struct Case {
        const char* name;
        SyncEntry occupant;
    };
    const TodoFile local = localFile();
    RecordData broken = entriesOf(local)[P1.upper()].data;
    // Without its color the record no longer decodes as a project, so it cannot be compared with
    // the local one.
    broken.remove(q("color"));
    const Case cases[] = {
        {"a task under the project's id", SyncEntry{RecordKind::task, entriesOf(local)[T2.upper()].data}},
        {"a project that does not read", SyncEntry{RecordKind::project, broken}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, SyncEntry> space;
        space.insert(P1.upper(), c.occupant);
        IdSource ids;

        const SyncSpace::AddLocalResult result = SyncSpace::addLocal(local, space, AT, ids.function());

        ASSERT_FALSE(ids.given.isEmpty());
        EXPECT_EQ(result.current[P1.upper()], c.occupant);
        EXPECT_EQ(result.current[ids.given[0]].kind, RecordKind::project);
        // T1 has to follow the project to its new id here too, just as when readable content holds
        // the old one.
        EXPECT_EQ(str(result.current[T1.upper()].data, "projectId"), ids.given[0]);
    }
}

TEST(AddLocal, DefaultIdsAreFreshUpperCaseUuids)
{
    TodoFile cloud = localFile();
    // Only P2 clashes, and no local task points at it, so exactly one entry is added and no task
    // has to move.
    cloud.projects[1].name = q("Office");
    const QMap<QString, SyncEntry> space = entriesOf(cloud);

    const SyncSpace::AddLocalResult result = SyncSpace::addLocal(localFile(), space, AT);

    EXPECT_EQ(result.current.size(), space.size() + 1);
    for (auto it = result.current.cbegin(); it != result.current.cend(); ++it) {
        // Keys the space already had are passed over, which leaves the single new entry to check.
        if (space.contains(it.key()))
            continue;
        ASSERT_TRUE(Uuid::parse(it.key()));
        EXPECT_EQ(it.key(), it.key().toUpper());
        EXPECT_EQ(str(it->data, "name"), q("Work"));
    }
}
