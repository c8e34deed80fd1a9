/*
 * Checks the size limits that an edited space must meet: encoded bytes per record, elements per
 * list and tag stamps per task. The helpers build a space of one record, and passes() turns the
 * outcome of validateEdits into a bool. Given an earlier space, validation looks only at current
 * records that are new or changed; without one it looks at them all. The fixtures for one limit
 * stay below the others, so a refusal points to the limit under test.
 */
#include "sync/WireLimits.h"

#include "SyncTestPrint.h"
#include "sync/SyncEngine.h"
#include "sync/SyncValidationError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veltrum;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString stampTime = u"2026-03-01T10:00:00Z"_s;

RecordData taskData(const QString& notes = QString())
{
    return RecordData{
        {u"id"_s, JSON(u"8C3B2A10-0000-4000-8000-000000000001"_s)},
        {u"title"_s, JSON(u"Plan"_s)},
        {u"notes"_s, JSON(notes)},
        {u"subtasks"_s, JSON(JSON::Array{})},
        {u"tags"_s, JSON(JSON::Array{})},
        {u"edited"_s, JSON(RecordData{{u"title"_s, JSON(stampTime)}})},
    };
}

// Each element takes about 25 bytes as compact JSON, so even 500 of them need only some 12,500
// bytes and can't reach the record's byte limit.
JSON::Array elements(int count)
{
    JSON::Array list;
    for (int i = 0; i < count; ++i)
        list.append(JSON(RecordData{{u"id"_s, JSON(u"E%1"_s.arg(i))}, {u"name"_s, JSON(u"n"_s)}}));
    return list;
}

// Two spaces built with the same id stand for the same record before and after an edit, which is
// why the id has a default.
SavedSpace spaceWith(RecordKind kind, const RecordData& data, const QString& id = u"R1"_s)
{
    SavedSpace space;
    space.state.current.insert(id, SyncEntry{kind, data});
    return space;
}

// Leaving out the earlier space makes every current record count as new. A SyncValidationError
// other than limitExceeded() records a failure of its own.
bool passes(const SavedSpace& to, const std::optional<SavedSpace>& from = std::nullopt)
{
    try {
        WireLimits::validateEdits(from, to);
        return true;
    } catch (const SyncValidationError& error) {
        EXPECT_EQ(error, SyncValidationError::limitExceeded());
        return false;
    }
}

// Adds to the stamps already present, so the title stamp of taskData stays beside the new ones and
// must not count as a tag stamp.
RecordData withTagStamps(RecordData data, int count, int otherStamps = 0)
{
    RecordData stamps = *data.value(u"edited"_s).object();
    // The number is padded with zeros to 36 digits, giving distinct keys of equal length. A stamp
    // then takes 66 bytes with its quotes and separators, so 500 need about 33,000 bytes and stay
    // below the byte limit.
    for (int i = 0; i < count; ++i)
        stamps.insert(u"tag:%1"_s.arg(i, 36, 10, QLatin1Char('0')), JSON(stampTime));
    for (int i = 0; i < otherStamps; ++i)
        stamps.insert(u"field%1"_s.arg(i), JSON(stampTime));
    data.insert(u"edited"_s, JSON(stamps));
    return data;
}

} // namespace

TEST(WireLimitsTest, ARecordMayEncodeToExactly65536Bytes)
{
    const qsizetype empty = JSON(taskData()).data().size();
    // Each ASCII letter in the notes adds one byte to the encoding, so this many letters fill the
    // record exactly and one more exceeds it.
    const qsizetype room = WireLimits::maxRecordBytes - empty;
    EXPECT_TRUE(passes(spaceWith(RecordKind::task, taskData(QString(room, QLatin1Char('x'))))));
    EXPECT_FALSE(passes(spaceWith(RecordKind::task, taskData(QString(room + 1, QLatin1Char('x'))))));
    // A slash counts one byte although the default writer escapes it.
    EXPECT_TRUE(passes(spaceWith(RecordKind::task, taskData(u"a/b"_s + QString(room - 3, QLatin1Char('x'))))));
    // Bytes, not characters: "é" is two bytes in UTF-8.
    EXPECT_FALSE(passes(spaceWith(RecordKind::task, taskData(u"é"_s + QString(room - 1, QLatin1Char('x'))))));
    // Every kind is measured.
    RecordData project{{u"name"_s, JSON(QString(WireLimits::maxRecordBytes, QLatin1Char('x')))}};
    // The name alone is as long as the whole allowance, so the braces, quotes and key around it
    // push the record over.
    EXPECT_FALSE(passes(spaceWith(RecordKind::project, project)));
}

TEST(WireLimitsTest, ListsHoldAtMost200Elements)
{
    struct Case {
        const char* name;
        RecordKind kind;
        const char* member;
        int count;
        bool passes;
    };
    // A limit belongs to a pair of kind and member: subtasks and tags on a task, values on a tag.
    // The last three rows put a long list under a pair without a limit.
    const std::vector<Case> cases = {
        {"subtasks at the limit", RecordKind::task, "subtasks", 200, true},
        {"subtasks over it", RecordKind::task, "subtasks", 201, false},
        {"task tags at the limit", RecordKind::task, "tags", 200, true},
        {"task tags over it", RecordKind::task, "tags", 201, false},
        {"tag values at the limit", RecordKind::tag, "values", 200, true},
        {"tag values over it", RecordKind::tag, "values", 201, false},
        {"a project has no list limit", RecordKind::project, "subtasks", 500, true},
        {"a tag's subtasks are not counted", RecordKind::tag, "subtasks", 300, true},
        {"a task's values are not counted", RecordKind::task, "values", 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordData data = taskData();
        data.insert(QString::fromLatin1(c.member), JSON(elements(c.count)));
        EXPECT_EQ(passes(spaceWith(c.kind, data)), c.passes);
    }
    RecordData notAList = taskData();
    // A text of 500 characters is not a list, so its length isn't held against the limit of 200.
    notAList.insert(u"subtasks"_s, JSON(QString(500, QLatin1Char('x'))));
    EXPECT_TRUE(passes(spaceWith(RecordKind::task, notAList)));
}

TEST(WireLimitsTest, ATaskCarriesAtMost400TagStamps)
{
    // There are 451 stamps here, 400 for tags, 50 for other fields and one for the title, but only
    // the tag stamps are counted.
    EXPECT_TRUE(passes(spaceWith(RecordKind::task, withTagStamps(taskData(), 400, 50))));
    EXPECT_FALSE(passes(spaceWith(RecordKind::task, withTagStamps(taskData(), 401))));
    EXPECT_TRUE(passes(spaceWith(RecordKind::tag, withTagStamps(taskData(), 500))));
    EXPECT_TRUE(passes(spaceWith(RecordKind::project, withTagStamps(taskData(), 500))));
    RecordData upperCase = withTagStamps(taskData(), 400);
    RecordData stamps = *upperCase.value(u"edited"_s).object();
    // The prefix is matched with its case: counted as a tag stamp, this key would be the 401st and
    // the record would be refused.
    stamps.insert(u"TAG:extra"_s, JSON(stampTime));
    upperCase.insert(u"edited"_s, JSON(stamps));
    EXPECT_TRUE(passes(spaceWith(RecordKind::task, upperCase)));
}

TEST(WireLimitsTest, TagStampsOfRemovedTagsStillCount)
{
    // A tag taken off a task keeps the stamp of its removal, so a task that has carried 400 tags over its
    // life cannot be given another one although its list is empty.
    const RecordData previous = withTagStamps(taskData(), 400);
    RecordData next = previous;
    next.insert(u"tags"_s,
                JSON(JSON::Array{JSON(RecordData{{u"tagId"_s, JSON(u"NEW"_s)}, {u"valueId"_s, JSON(u"V"_s)}})}));
    // Stamping the edit keeps the 400 old stamps and adds one for the new tag, making 401. The tag
    // list itself holds one element, so the list limit plays no part.
    next = SyncEngine::stamp(RecordKind::task, previous, next, stampTime);
    EXPECT_FALSE(passes(spaceWith(RecordKind::task, next), spaceWith(RecordKind::task, previous)));
}

TEST(WireLimitsTest, OnlyNewAndChangedRecordsAreChecked)
{
    // 70,000 letters exceed 65,536 bytes before the rest of the record is counted, so this record
    // fails whenever it is checked.
    const RecordData huge = taskData(QString(70000, QLatin1Char('x')));
    SavedSpace before = spaceWith(RecordKind::task, huge);
    SavedSpace after = before;
    after.state.current.insert(u"R2"_s, SyncEntry{RecordKind::task, taskData(u"small"_s)});
    EXPECT_TRUE(passes(after, before)) << "an old oversized record does not block other edits";

    RecordData nulled = huge;
    nulled.insert(u"dueTime"_s, JSON());
    after.state.current.insert(u"R1"_s, SyncEntry{RecordKind::project, nulled});
    EXPECT_TRUE(passes(after, before)) << "null against missing, and the kind, do not count as a change";

    // One more letter is a real change, so the whole record is measured again, not just the part
    // that was added.
    after.state.current.insert(u"R1"_s, SyncEntry{RecordKind::task, taskData(QString(70001, QLatin1Char('x')))});
    EXPECT_FALSE(passes(after, before));
    EXPECT_FALSE(passes(before)) << "without a previous state every record is checked";

    // Base entries, removed records and the rejected list are not looked at.
    SavedSpace other;
    // The current records stay empty here, so the oversized data sits only in places that
    // validation passes over.
    other.state.base.insert(u"R1"_s, BaseEntry{RecordKind::task, u"r1"_s, huge});
    other.rejected.append(RejectedChange{u"R1"_s, RecordKind::task, u"rejected"_s, huge});
    EXPECT_TRUE(passes(other, before));
    EXPECT_TRUE(passes(SavedSpace()));
}

TEST(WireLimitsTest, ANumberThatCannotBeWrittenIsReportedAsSuch)
{
    RecordData data = taskData();
    // JSON has no form for infinity, so the record can't be encoded and measured. The encoding
    // error must come through instead of a message about size.
    data.insert(u"order"_s, JSON(std::numeric_limits<double>::infinity()));
    EXPECT_THROW(WireLimits::validateEdits(std::nullopt, spaceWith(RecordKind::task, data)), JSONError);
}

TEST(WireLimitsTest, TheErrorCarriesTheFixedMessage)
{
    EXPECT_EQ(SyncValidationError::limitExceeded().description(),
              u"Some items exceed sync limits. Shorten notes or split large lists, then retry."_s);
    EXPECT_EQ(SyncValidationError::message, SyncValidationError::limitExceeded().description());
}
