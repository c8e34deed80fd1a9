/*
 * Checks the three-way merge of one record from the base, the local version and the service's
 * version, called remote. The helpers build records stamped at second 0, and Edit functions that
 * change a copy of such a record and move the matching stamp, where the part has one, to a chosen
 * second. Each merge test applies edits to one or both sides, then looks at values, stamps and
 * order. The rules they fix: a change on one side comes through, competing changes go by stamp,
 * and lists follow the service's order unless this device alone reordered them.
 */
#include "sync/SyncMerge.h"

#include "SyncTestPrint.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>

using namespace veltrum;
using namespace Qt::Literals::StringLiterals;

namespace {

using Object = JSON::Object;
using Edit = std::function<void(Object&)>;

// Second 5 gives 2026-03-01T10:00:05Z. The padding keeps the text a valid time for 0 to 59, and a
// larger number means a later edit.
QString at(int second)
{
    return u"2026-03-01T10:00:%1Z"_s.arg(second, 2, 10, QLatin1Char('0'));
}

JSON str(const QString& text)
{
    return JSON(text);
}

Object stamps(const QStringList& keys, int second)
{
    Object map;
    for (const QString& key : keys)
        map.insert(key, str(at(second)));
    return map;
}

// Builds a subtask or a tag value, which differ in the key of their text and in done. Without
// done, as for a tag value, neither the field nor its stamp is written.
Object child(const QString& id, const QString& name, const QString& nameKey, std::optional<bool> done, int second)
{
    Object object{{u"id"_s, str(id)}, {nameKey, str(name)}};
    QStringList stamped{nameKey};
    if (done) {
        object.insert(u"done"_s, JSON(*done));
        stamped.append(u"done"_s);
    }
    object.insert(u"edited"_s, JSON(stamps(stamped, second)));
    return object;
}

Object subtask(const QString& id, const QString& title, bool done = false, int second = 0)
{
    return child(id, title, u"title"_s, done, second);
}

// Unlike a subtask, a task tag has no map of its own. The task holds its time under tag: plus the
// tagId, so the stamp can outlive the tag.
JSON taskTag(const QString& tagId, const QString& valueId)
{
    return JSON(Object{{u"tagId"_s, str(tagId)}, {u"valueId"_s, str(valueId)}});
}

// A stamped task as the device writes it: every field, subtask and task tag stamped at second 0.
Object baseTask()
{
    Object task{
        {u"id"_s, str(u"T1"_s)},
        {u"title"_s, str(u"Buy milk"_s)},
        {u"notes"_s, str(u"two litres"_s)},
        {u"due"_s, str(u"2026-03-02"_s)},
        {u"priority"_s, str(u"medium"_s)},
        {u"done"_s, JSON(false)},
        {u"createdAt"_s, str(u"2026-02-01T08:00:00Z"_s)},
        {u"subtasks"_s, JSON(JSON::Array{JSON(subtask(u"S1"_s, u"shop"_s)), JSON(subtask(u"S2"_s, u"pay"_s)),
                                         JSON(subtask(u"S3"_s, u"carry"_s))})},
        {u"tags"_s, JSON(JSON::Array{taskTag(u"G1"_s, u"V1"_s), taskTag(u"G2"_s, u"W1"_s)})},
    };
    // projectId, dueTime, remindAt and doneAt are stamped although the task has no such values,
    // because a first stamping covers absent fields too. createdAt has a value but no stamp.
    task.insert(u"edited"_s, JSON(stamps({u"title"_s, u"notes"_s, u"projectId"_s, u"due"_s, u"dueTime"_s, u"remindAt"_s,
                                          u"priority"_s, u"done"_s, u"doneAt"_s, u"tag:G1"_s, u"tag:G2"_s},
                                         0)));
    return task;
}

// The tag's map covers its three own fields; each value holds the stamp of its name itself.
Object baseTag()
{
    Object tag{
        {u"id"_s, str(u"G1"_s)},
        {u"name"_s, str(u"Place"_s)},
        {u"color"_s, str(u"#112233"_s)},
        {u"order"_s, JSON(1)},
        {u"values"_s, JSON(JSON::Array{JSON(child(u"V1"_s, u"home"_s, u"name"_s, std::nullopt, 0)),
                                       JSON(child(u"V2"_s, u"work"_s, u"name"_s, std::nullopt, 0))})},
    };
    tag.insert(u"edited"_s, JSON(stamps({u"name"_s, u"color"_s, u"order"_s}, 0)));
    return tag;
}

Object baseProject()
{
    Object project{
        {u"id"_s, str(u"P1"_s)},
        {u"name"_s, str(u"Home"_s)},
        {u"color"_s, str(u"#445566"_s)},
        {u"order"_s, JSON(0)},
    };
    project.insert(u"edited"_s, JSON(stamps({u"name"_s, u"color"_s, u"order"_s}, 0)));
    return project;
}

// Takes the record by value, so the base passed in stays as it was and can serve both sides. Calls
// can be nested to apply two edits in turn.
Object edited(Object record, const Edit& edit)
{
    edit(record);
    return record;
}

// The record must already have an "edited" map, which is copied, changed and put back.
void stamp(Object& record, const QString& key, int second)
{
    Object map = *record.value(u"edited"_s).object();
    map.insert(key, str(at(second)));
    record.insert(u"edited"_s, JSON(map));
}

// Captures by value, since the Edit runs after the arguments are gone. The stamp moves with the
// value, because competing changes are settled by it.
Edit setField(const QString& key, JSON value, int second)
{
    return [=](Object& record) {
        record.insert(key, value);
        stamp(record, key, second);
    };
}

// The stamp stays behind for the removed field; it is what lets a removal win against an edit.
Edit removeField(const QString& key, int second)
{
    return [=](Object& record) {
        record.remove(key);
        stamp(record, key, second);
    };
}

// For keys that carry no stamp, so a merge has just the base to tell which side changed them.
Edit setUnstamped(const QString& key, JSON value)
{
    return [=](Object& record) { record.insert(key, value); };
}

// Returns a reference into the record, so changes made through it edit the record itself. The key
// must already hold an array.
JSON::Array& listOf(Object& record, const QString& key)
{
    return *record[key].array();
}

// Moves the stamp in the child's own map and leaves the record's map alone. An id that is not in
// the list changes nothing.
Edit editChild(const QString& key, const QString& id, const QString& field, JSON value, int second)
{
    return [=](Object& record) {
        for (JSON& element : listOf(record, key)) {
            Object& object = *element.object();
            if (object.value(u"id"_s) == str(id)) {
                object.insert(field, value);
                Object map = *object.value(u"edited"_s).object();
                map.insert(field, str(at(second)));
                object.insert(u"edited"_s, JSON(map));
            }
        }
    };
}

Edit appendChild(const QString& key, Object element)
{
    return [=](Object& record) { listOf(record, key).append(JSON(element)); };
}

// Leaves no stamp for the removal, so a merge can recognise it only by a child that the base has
// and this side lacks. For task tags idKey is tagId.
Edit removeChild(const QString& key, const QString& id, const QString& idKey = u"id"_s)
{
    return [=](Object& record) {
        JSON::Array& list = listOf(record, key);
        list.removeIf([&](const JSON& element) { return element.object()->value(idKey) == str(id); });
    };
}

Edit reverseList(const QString& key)
{
    return [=](Object& record) { std::reverse(listOf(record, key).begin(), listOf(record, key).end()); };
}

// A tag already on the task gets the new value in its old place, another one goes to the end. Both
// set the same stamp key.
Edit setTaskTag(const QString& tagId, const QString& valueId, int second)
{
    return [=](Object& record) {
        JSON::Array& tags = listOf(record, u"tags"_s);
        bool found = false;
        for (JSON& element : tags) {
            Object& object = *element.object();
            if (object.value(u"tagId"_s) == str(tagId)) {
                object.insert(u"valueId"_s, str(valueId));
                found = true;
            }
        }
        if (!found)
            tags.append(taskTag(tagId, valueId));
        stamp(record, u"tag:"_s + tagId, second);
    };
}

// Unlike removeChild() alone, this also records when the tag was taken off.
Edit removeTaskTag(const QString& tagId, int second)
{
    return [=](Object& record) {
        removeChild(u"tags"_s, tagId, u"tagId"_s)(record);
        stamp(record, u"tag:"_s + tagId, second);
    };
}

// Runs a before b, which matters when one reverses a list and the other appends to it.
Edit both(Edit a, Edit b)
{
    return [=](Object& record) {
        a(record);
        b(record);
    };
}

QStringList idsIn(const Object& record, const QString& key, const QString& idKey = u"id"_s)
{
    QStringList ids;
    // The named copy keeps the array alive while the loop runs over it.
    const JSON list = record.value(key);
    for (const JSON& element : *list.array())
        ids.append(*element.object()->value(idKey).string());
    return ids;
}

// An empty optional stands for a record that does not exist: no base, or missing on that side. As
// a result it means the record is gone.
std::optional<Object> merge(RecordKind kind, const std::optional<Object>& base, const std::optional<Object>& local,
                            const std::optional<Object>& remote)
{
    return SyncEngine::merge(kind, base, local, remote);
}

// One edit on one kind of record. The base is a function, so each case starts from a fresh
// fixture.
struct AlgebraCase {
    const char* name;
    RecordKind kind;
    Object (*base)();
    Edit edit;
};

// The stamped edits use second 5, after the 0 of the fixtures. createdAt, color on a task, child
// additions and removals, and reorderings put no stamp in the record's map, so these cases show
// that a difference from the base is enough for a change to be kept.
std::vector<AlgebraCase> algebraCases()
{
    return {
        {"task title", RecordKind::task, baseTask, setField(u"title"_s, str(u"Buy oat milk"_s), 5)},
        {"task done", RecordKind::task, baseTask, setField(u"done"_s, JSON(true), 5)},
        {"task optional field added", RecordKind::task, baseTask, setField(u"dueTime"_s, str(u"09:30"_s), 5)},
        {"task optional field removed", RecordKind::task, baseTask, removeField(u"due"_s, 5)},
        {"task unstamped key", RecordKind::task, baseTask,
         setUnstamped(u"createdAt"_s, str(u"2026-02-02T08:00:00Z"_s))},
        {"task key from the service", RecordKind::task, baseTask, setUnstamped(u"color"_s, str(u"#000000"_s))},
        {"subtask title", RecordKind::task, baseTask,
         editChild(u"subtasks"_s, u"S2"_s, u"title"_s, str(u"pay cash"_s), 5)},
        {"subtask added", RecordKind::task, baseTask,
         appendChild(u"subtasks"_s, subtask(u"S4"_s, u"rest"_s, false, 5))},
        {"subtask removed", RecordKind::task, baseTask, removeChild(u"subtasks"_s, u"S2"_s)},
        {"subtasks reordered", RecordKind::task, baseTask, reverseList(u"subtasks"_s)},
        {"task tag value", RecordKind::task, baseTask, setTaskTag(u"G1"_s, u"V2"_s, 5)},
        {"task tag added", RecordKind::task, baseTask, setTaskTag(u"G3"_s, u"X1"_s, 5)},
        {"task tag removed", RecordKind::task, baseTask, removeTaskTag(u"G2"_s, 5)},
        {"task tags reordered", RecordKind::task, baseTask, reverseList(u"tags"_s)},
        {"tag name", RecordKind::tag, baseTag, setField(u"name"_s, str(u"Where"_s), 5)},
        {"tag value renamed", RecordKind::tag, baseTag, editChild(u"values"_s, u"V1"_s, u"name"_s, str(u"house"_s), 5)},
        {"tag value added", RecordKind::tag, baseTag,
         appendChild(u"values"_s, child(u"V3"_s, u"gym"_s, u"name"_s, std::nullopt, 5))},
        {"tag value removed", RecordKind::tag, baseTag, removeChild(u"values"_s, u"V1"_s)},
        {"project order", RecordKind::project, baseProject, setField(u"order"_s, JSON(3), 5)},
        {"project colour", RecordKind::project, baseProject, setField(u"color"_s, str(u"#abcdef"_s), 5)},
    };
}

} // namespace

TEST(SyncMergeTest, AnEditOnOneSideOrTheSameEditOnBothComesThroughUnchanged)
{
    for (const AlgebraCase& c : algebraCases()) {
        SCOPED_TRACE(c.name);
        const Object base = c.base();
        const Object x = edited(base, c.edit);
        // An edit without effect, say through a wrong id, would let the checks below pass without
        // testing a thing.
        ASSERT_NE(x, base);
        EXPECT_EQ(merge(c.kind, base, base, x), x) << "only the service changed it";
        EXPECT_EQ(merge(c.kind, base, x, base), x) << "only this device changed it";
        EXPECT_EQ(merge(c.kind, base, x, x), x) << "both made the same change";
        EXPECT_EQ(merge(c.kind, base, base, base), base);
    }
}

TEST(SyncMergeTest, EditsOfDifferentPartsBothSurvive)
{
    struct Case {
        const char* name;
        RecordKind kind;
        Object (*base)();
        Edit local;
        Edit remote;
    };
    // The later stamp is on the remote side in some cases and on the local side in others. It must
    // not matter, since no part is changed twice.
    const std::vector<Case> cases = {
        {"title here, notes there", RecordKind::task, baseTask, setField(u"title"_s, str(u"Buy oat milk"_s), 5),
         setField(u"notes"_s, str(u"one litre"_s), 6)},
        {"field here, subtask there", RecordKind::task, baseTask, setField(u"priority"_s, str(u"high"_s), 6),
         editChild(u"subtasks"_s, u"S1"_s, u"done"_s, JSON(true), 5)},
        {"two fields of one subtask", RecordKind::task, baseTask,
         editChild(u"subtasks"_s, u"S1"_s, u"title"_s, str(u"shop early"_s), 5),
         editChild(u"subtasks"_s, u"S1"_s, u"done"_s, JSON(true), 6)},
        {"one tag here, another there", RecordKind::task, baseTask, setTaskTag(u"G1"_s, u"V2"_s, 5),
         removeTaskTag(u"G2"_s, 6)},
        {"tag name here, value name there", RecordKind::tag, baseTag, setField(u"name"_s, str(u"Where"_s), 7),
         editChild(u"values"_s, u"V2"_s, u"name"_s, str(u"office"_s), 5)},
        {"project name here, colour there", RecordKind::project, baseProject, setField(u"name"_s, str(u"House"_s), 5),
         setField(u"color"_s, str(u"#000000"_s), 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Object base = c.base();
        // Applying both edits to one record in turn gives the wanted result, because they touch
        // different parts and neither overwrites the other.
        const Object expected = edited(edited(base, c.local), c.remote);
        EXPECT_EQ(merge(c.kind, base, edited(base, c.local), edited(base, c.remote)), expected);
        // The merge does not depend on which side is which when the edits do not compete.
        EXPECT_EQ(merge(c.kind, base, edited(base, c.remote), edited(base, c.local)), expected);
    }
}

TEST(SyncMergeTest, CompetingEditsOfOneFieldGoToTheLaterStampAndATieToThisDevice)
{
    const Object base = baseTask();
    struct Case {
        const char* name;
        int localSecond;
        int remoteSecond;
        const char* winner;
    };
    for (const Case& c : {Case{"remote later", 5, 6, "remote"}, Case{"local later", 7, 6, "local"},
                          Case{"same second", 6, 6, "local"}}) {
        SCOPED_TRACE(c.name);
        // Both titles differ from the base, so the comparison cannot settle it and the stamps
        // must: 6 beats 5, 7 beats 6, and at 6 against 6 local stays.
        const Object local = edited(base, setField(u"title"_s, str(u"local"_s), c.localSecond));
        const Object remote = edited(base, setField(u"title"_s, str(u"remote"_s), c.remoteSecond));
        const Object result = *merge(RecordKind::task, base, local, remote);
        EXPECT_EQ(result[u"title"_s], str(QString::fromLatin1(c.winner)));
        // The stamp has to come from the same side as the value, or later merges would weigh the
        // value by a wrong time.
        EXPECT_EQ(result.value(u"edited"_s).object()->value(u"title"_s),
                  str(at(QLatin1String(c.winner) == u"local"_s ? c.localSecond : c.remoteSecond)));
    }

    // A side without a stamp loses to any stamp, even an older one.
    Object local = edited(base, setField(u"due"_s, str(u"2026-03-05"_s), 1));
    Object remote = edited(base, setField(u"due"_s, str(u"2026-03-09"_s), 9));
    // The remote date still differs from the base and just its stamp is taken out, so both sides
    // count as changed and the local stamp of second 1 decides.
    Object unstampedRemote = remote;
    Object remoteStamps = *remote.value(u"edited"_s).object();
    remoteStamps.remove(u"due"_s);
    unstampedRemote.insert(u"edited"_s, JSON(remoteStamps));
    EXPECT_EQ((*merge(RecordKind::task, base, local, unstampedRemote))[u"due"_s], str(u"2026-03-05"_s));

    // A later removal of an optional field wins over an edit, and keeps its stamp.
    remote = edited(base, removeField(u"due"_s, 9));
    // Local still holds the due date set at second 1, against the removal at second 9.
    const Object result = *merge(RecordKind::task, base, local, remote);
    EXPECT_FALSE(result.contains(u"due"_s));
    EXPECT_EQ(result.value(u"edited"_s).object()->value(u"due"_s), str(at(9)));
}

TEST(SyncMergeTest, DeletionsAgainstEditsOfTheWholeRecord)
{
    const Object base = baseTask();
    const Object changed = edited(base, setField(u"title"_s, str(u"Buy oat milk"_s), 5));
    const std::nullopt_t gone = std::nullopt;
    struct Case {
        const char* name;
        std::optional<Object> base;
        std::optional<Object> local;
        std::optional<Object> remote;
        std::optional<Object> expected;
    };
    // The base tells a deletion from a new record. A record found on one side only is dropped if
    // it equals the base, kept if it differs from it, and kept as new when there is no base.
    const std::vector<Case> cases = {
        {"deleted here, unchanged there", base, gone, base, gone},
        {"deleted here, edited there: the edit survives", base, gone, changed, changed},
        {"deleted on both sides", base, gone, gone, gone},
        {"deleted there, unchanged here", base, base, gone, gone},
        {"deleted there, edited here: the edit survives", base, changed, gone, changed},
        {"new there, never seen here", gone, gone, changed, changed},
        {"new here, unknown there", gone, changed, gone, changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merge(RecordKind::task, c.base, c.local, c.remote), c.expected);
    }
}

TEST(SyncMergeTest, WithoutABaseEveryFieldIsMergedAgainstNothing)
{
    Object local = baseTask();
    Object remote = baseTask();
    // Both due stamps are still at second 0, and a tie would go to this device and lose the date.
    // It stays because a missing value equals a missing base: local counts as unchanged and remote
    // as changed.
    local.remove(u"due"_s);
    remote.insert(u"dueTime"_s, str(u"10:00"_s));
    // Both sides have a title and there is no base to compare with, so both count as changed and
    // second 9 beats second 0.
    local.insert(u"title"_s, str(u"late"_s));
    stamp(local, u"title"_s, 9);
    const Object result = *merge(RecordKind::task, std::nullopt, local, remote);
    EXPECT_EQ(result[u"due"_s], str(u"2026-03-02"_s)) << "present on one side only";
    EXPECT_EQ(result[u"dueTime"_s], str(u"10:00"_s));
    EXPECT_EQ(result[u"title"_s], str(u"late"_s)) << "the later stamp";
}

TEST(SyncMergeTest, ChildrenAreMergedByIdAndOrdered)
{
    const Object base = baseTask();
    const Object addedHere = edited(base, appendChild(u"subtasks"_s, subtask(u"S4"_s, u"here"_s, false, 5)));
    // Remote reads S3, S2, S1, S5 and local S1, S2, S3, S4. The service alone reordered the common
    // three, so its list leads and S4 follows.
    const Object addedThere = edited(
        base, both(reverseList(u"subtasks"_s), appendChild(u"subtasks"_s, subtask(u"S5"_s, u"there"_s, false, 6))));
    EXPECT_EQ(idsIn(*merge(RecordKind::task, base, addedHere, addedThere), u"subtasks"_s),
              (QStringList{u"S3"_s, u"S2"_s, u"S1"_s, u"S5"_s, u"S4"_s}))
        << "the service's order, children new here at the end";

    // Here the service keeps S1, S2, S3 in base order and just adds S5, so the reversed local
    // order applies.
    const Object reorderedHere = edited(base, reverseList(u"subtasks"_s));
    const Object editedThere = edited(base, appendChild(u"subtasks"_s, subtask(u"S5"_s, u"there"_s, false, 6)));
    EXPECT_EQ(idsIn(*merge(RecordKind::task, base, reorderedHere, editedThere), u"subtasks"_s),
              (QStringList{u"S3"_s, u"S2"_s, u"S1"_s, u"S5"_s}))
        << "only this device reordered: its order, new children of the service at the end";

    Object swapped = base;
    // Swapping through the reference turns swapped into S2, S1, S3, a different reorder from the
    // local S3, S2, S1.
    JSON::Array& list = listOf(swapped, u"subtasks"_s);
    list.swapItemsAt(0, 1);
    EXPECT_EQ(idsIn(*merge(RecordKind::task, base, reorderedHere, swapped), u"subtasks"_s),
              (QStringList{u"S2"_s, u"S1"_s, u"S3"_s}))
        << "both reordered: the service's order";

    // A child inserted in the middle on this device goes to the end: only the order of common children
    // counts as a reorder.
    Object inserted = base;
    // The local list reads S1, S4, S2, S3. Without S4 that is the base order, so no reorder is
    // seen.
    listOf(inserted, u"subtasks"_s).insert(1, JSON(subtask(u"S4"_s, u"middle"_s, false, 5)));
    EXPECT_EQ(idsIn(*merge(RecordKind::task, base, inserted, base), u"subtasks"_s),
              (QStringList{u"S1"_s, u"S2"_s, u"S3"_s, u"S4"_s}));
}

TEST(SyncMergeTest, AChildDeletedOnOneSideSurvivesOnlyWhenTheOtherSideChangedIt)
{
    const Object base = baseTask();
    // The removal carries no time, so stamps cannot settle this. The child survives if the side
    // that still has it changed it since the base.
    const Object removedThere = edited(base, removeChild(u"subtasks"_s, u"S2"_s));
    const Object retitledHere = edited(base, editChild(u"subtasks"_s, u"S2"_s, u"title"_s, str(u"pay now"_s), 9));
    // An edit of the task itself does not rescue S2, whose own content still equals the base.
    const Object otherEditHere = edited(base, setField(u"title"_s, str(u"Buy tea"_s), 9));

    EXPECT_EQ(idsIn(*merge(RecordKind::task, base, otherEditHere, removedThere), u"subtasks"_s),
              (QStringList{u"S1"_s, u"S3"_s}));
    // S2 ends up behind S3 because the service's list no longer has a place for it.
    const Object kept = *merge(RecordKind::task, base, retitledHere, removedThere);
    EXPECT_EQ(idsIn(kept, u"subtasks"_s), (QStringList{u"S1"_s, u"S3"_s, u"S2"_s}));
    EXPECT_EQ(*kept.value(u"subtasks"_s).array()->last().object(),
              *retitledHere.value(u"subtasks"_s).array()->at(1).object())
        << "the local child, unchanged";
    EXPECT_EQ(idsIn(*merge(RecordKind::task, base, removedThere, retitledHere), u"subtasks"_s),
              (QStringList{u"S1"_s, u"S2"_s, u"S3"_s}))
        << "and the other way round, in the service's order";

    // Tag values of a tag record follow the same rule.
    const Object tagBase = baseTag();
    const Object valueGone = edited(tagBase, removeChild(u"values"_s, u"V2"_s));
    const Object valueRenamed = edited(tagBase, editChild(u"values"_s, u"V2"_s, u"name"_s, str(u"desk"_s), 4));
    EXPECT_EQ(idsIn(*merge(RecordKind::tag, tagBase, valueRenamed, valueGone), u"values"_s),
              (QStringList{u"V1"_s, u"V2"_s}));
    EXPECT_EQ(idsIn(*merge(RecordKind::tag, tagBase, tagBase, valueGone), u"values"_s), (QStringList{u"V1"_s}));
}

TEST(SyncMergeTest, TaskTagsAreDecidedByTheirStamps)
{
    // An edit alone does not save a task tag as it does a subtask: the removal is stamped as well,
    // so the later of the two wins.
    const Object base = baseTask();
    // Taken off on the service later than the local change of its value: gone, with the remote stamp.
    Object local = edited(base, setTaskTag(u"G1"_s, u"V2"_s, 5));
    Object remote = edited(base, removeTaskTag(u"G1"_s, 7));
    Object result = *merge(RecordKind::task, base, local, remote);
    EXPECT_EQ(idsIn(result, u"tags"_s, u"tagId"_s), QStringList{u"G2"_s});
    EXPECT_EQ(result.value(u"edited"_s).object()->value(u"tag:G1"_s), str(at(7)));

    // The value change is later: the tag stays with the local value, after the service's tags.
    remote = edited(base, removeTaskTag(u"G1"_s, 3));
    result = *merge(RecordKind::task, base, local, remote);
    EXPECT_EQ(idsIn(result, u"tags"_s, u"tagId"_s), (QStringList{u"G2"_s, u"G1"_s}));
    EXPECT_EQ(result.value(u"tags"_s).array()->at(1).object()->value(u"valueId"_s), str(u"V2"_s));
    EXPECT_EQ(result.value(u"edited"_s).object()->value(u"tag:G1"_s), str(at(5)));

    // A tag added on each side: both, the service's first.
    local = edited(base, setTaskTag(u"G3"_s, u"X1"_s, 5));
    remote = edited(base, setTaskTag(u"G4"_s, u"Y1"_s, 6));
    result = *merge(RecordKind::task, base, local, remote);
    EXPECT_EQ(idsIn(result, u"tags"_s, u"tagId"_s), (QStringList{u"G1"_s, u"G2"_s, u"G4"_s, u"G3"_s}));

    // A tag known only from a stamp: no tag, the stamp stays.
    Object stampOnly = base;
    stamp(stampOnly, u"tag:G9"_s, 4);
    result = *merge(RecordKind::task, base, stampOnly, base);
    EXPECT_EQ(idsIn(result, u"tags"_s, u"tagId"_s), (QStringList{u"G1"_s, u"G2"_s}));
    EXPECT_EQ(result.value(u"edited"_s).object()->value(u"tag:G9"_s), str(at(4)));
}

TEST(SyncMergeTest, OnlyModelledStampsAndKeysOfTheSidesReachTheResult)
{
    Object base = baseProject();
    // Both sides lack this key, so they agree that it is gone and the base does not bring it back.
    base.insert(u"legacy"_s, str(u"only in the base"_s));
    Object local = baseProject();
    // nickname is not a project field, so its stamp is dropped. A value under an unmodelled key,
    // such as color on a task in the cases above, is carried through.
    stamp(local, u"nickname"_s, 3);
    local.insert(u"tags"_s, JSON(JSON::Array{}));
    const Object remote = edited(baseProject(), setField(u"name"_s, str(u"House"_s), 5));
    const Object result = *merge(RecordKind::project, base, local, remote);
    EXPECT_FALSE(result.contains(u"legacy"_s));
    EXPECT_FALSE(result.contains(u"tags"_s)) << "a project loses a tags member";
    EXPECT_FALSE(result.value(u"edited"_s).object()->contains(u"nickname"_s));
    EXPECT_EQ(result[u"name"_s], str(u"House"_s));
}

TEST(SyncMergeTest, OrderKeepsTheServicesOrderUnlessOnlyThisDeviceReordered)
{
    const QStringList base{u"a"_s, u"b"_s, u"c"_s};
    struct Case {
        QStringList local;
        QStringList remote;
        QStringList expected;
    };
    // In the second case the service dropped b, but a and c are still in base order, so the local
    // order c, b, a applies and y follows. b stays in the result: ordering places the ids of both
    // lists and does not decide on deletions. In the last case c, a is a reorder by the service,
    // and b comes behind it.
    for (const Case& c : {
             Case{{u"a"_s, u"b"_s, u"c"_s, u"x"_s},
                  {u"a"_s, u"b"_s, u"c"_s, u"y"_s},
                  {u"a"_s, u"b"_s, u"c"_s, u"y"_s, u"x"_s}},
             Case{{u"c"_s, u"b"_s, u"a"_s}, {u"a"_s, u"c"_s, u"y"_s}, {u"c"_s, u"b"_s, u"a"_s, u"y"_s}},
             Case{{u"c"_s, u"b"_s, u"a"_s}, {u"b"_s, u"a"_s, u"c"_s}, {u"b"_s, u"a"_s, u"c"_s}},
             Case{{u"b"_s}, {u"c"_s, u"a"_s}, {u"c"_s, u"a"_s, u"b"_s}},
         }) {
        EXPECT_EQ(SyncEngine::order(base, c.local, c.remote), c.expected) << c.local.join(u',').toStdString();
    }
}

TEST(SyncMergeTest, TheSameValueOnBothSidesKeepsTheLaterStamp)
{
    // Local set the value the service already has, later than the service did: the value was last set
    // at the local time, whichever side the field rule picks.
    struct Case {
        const char* name;
        RecordKind kind;
        Object (*base)();
        // Takes the second, so that the same change can be made at two different times.
        std::function<Edit(int)> edit;
        QString stampKey;
        QString childList; // empty: a record stamp
    };
    const std::vector<Case> cases = {
        {"field", RecordKind::task, baseTask, [](int s) { return setField(u"title"_s, str(u"Buy tea"_s), s); },
         u"title"_s, QString()},
        {"removed field", RecordKind::task, baseTask, [](int s) { return removeField(u"due"_s, s); }, u"due"_s,
         QString()},
        {"task tag", RecordKind::task, baseTask, [](int s) { return setTaskTag(u"G1"_s, u"V7"_s, s); }, u"tag:G1"_s,
         QString()},
        {"removed task tag", RecordKind::task, baseTask, [](int s) { return removeTaskTag(u"G2"_s, s); }, u"tag:G2"_s,
         QString()},
        {"child field", RecordKind::tag, baseTag,
         [](int s) { return editChild(u"values"_s, u"V1"_s, u"name"_s, str(u"house"_s), s); }, u"name"_s, u"values"_s},
    };
    // A child case reads the first child, V1, which is the one its edit renames.
    auto stampIn = [](const Object& record, const Case& c) {
        if (c.childList.isEmpty())
            return record.value(u"edited"_s).object()->value(c.stampKey);
        return record.value(c.childList).array()->at(0).object()->value(u"edited"_s).object()->value(c.stampKey);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Object base = c.base();
        const Object early = edited(base, c.edit(4));
        const Object late = edited(base, c.edit(8));
        // Against an older base both sides changed; against the service's own version only the stamp differs.
        EXPECT_EQ(stampIn(*merge(c.kind, base, late, early), c), str(at(8)));
        // With the sides swapped, a merge that took the stamp from one fixed side would fail one
        // of the two checks.
        EXPECT_EQ(stampIn(*merge(c.kind, base, early, late), c), str(at(8)));
        // With the service's own version as the base, remote is unchanged and the values match.
        // Local differs by its stamp alone, and that must be enough to carry second 8 over.
        EXPECT_EQ(stampIn(*merge(c.kind, early, late, early), c), str(at(8)));
        EXPECT_EQ(*merge(c.kind, early, late, early), late);
    }
}
