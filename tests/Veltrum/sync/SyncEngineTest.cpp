/*
 * Pins down what syncing a record rests on: turning milliseconds into UTC text and back, finding
 * an edit time from the device and service clocks, stamping the changed parts of a record, and
 * comparing and reading values of odd shape. A stamp is a time text held under a field's name in
 * the "edited" map of a record or of one of its children. Several stamping tests run in two steps:
 * a call with T1 and no previous version gives a fully stamped record, then a call with T2 shows
 * which stamps move.
 */
#include "sync/SyncEngine.h"
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veltrum;
using namespace veltrum::test;

namespace {

const QString T1 = QStringLiteral("2024-01-01T00:00:00Z");
const QString T2 = QStringLiteral("2024-06-01T12:00:00Z");

// The record must hold an object under "edited". The results of stamp() do, as it adds the map
// even when no field was stamped.
JSON::Object stamps(const RecordData& data)
{
    return *data.value(q("edited")).object();
}

// A task before its first stamping: no "edited" map, and no projectId, due, dueTime, remindAt or
// doneAt. A first stamping is expected to stamp those absent fields too.
RecordData task()
{
    return object(R"({
      "id": "T", "title": "Buy milk", "notes": "", "priority": "medium", "done": false,
      "createdAt": "2024-01-01T00:00:00Z",
      "subtasks": [{"id": "S1", "title": "a", "done": false}, {"id": "S2", "title": "b", "done": true}],
      "tags": [{"tagId": "G1", "valueId": "V1"}, {"tagId": "G2", "valueId": "V2"}]
    })");
}

} // namespace

// Rounding goes towards the past, also before 1970: -1 ms falls in second -1, so 23:59:59, and
// -1001 ms in second -2. Cutting towards zero would put -1 into 1970.
TEST(SyncEngineTime, FormatsWholeSecondsRoundingDown)
{
    const std::pair<double, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},     {999.9, "1970-01-01T00:00:00Z"},         {1999, "1970-01-01T00:00:01Z"},
        {-1, "1969-12-31T23:59:59Z"},    {-500, "1969-12-31T23:59:59Z"},          {-1000, "1969-12-31T23:59:59Z"},
        {-1001, "1969-12-31T23:59:58Z"}, {1714558830999, "2024-05-01T10:20:30Z"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(SyncEngine::formatTime(ms), q(text)) << ms;
    // Values no text can hold still give a readable time instead of undefined behaviour.
    for (double odd : {std::nan(""), std::numeric_limits<double>::infinity(), -1e300})
        EXPECT_TRUE(SyncEngine::parseTime(SyncEngine::formatTime(odd))) << odd;
}

TEST(SyncEngineTime, ParsesWithAndWithoutAFraction)
{
    // The zone offset is taken off to reach UTC: 01:00:01.5+01:00 is 00:00:01.5, so 1500. Text
    // that is not quite right is refused and not repaired: no time, no zone, a space or lower-case
    // letters, a day the month does not have, a dot without digits.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1970-01-01T00:00:01Z", 1000},
        {"1970-01-01T00:00:01.5Z", 1500},
        {"1970-01-01T01:00:01.5+01:00", 1500},
        {"1969-12-31T23:00:00-01:00", 0},
        {"2024-05-01T10:20:30Z", 1714558830000},
        {"", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"2024-05-01 10:20:30Z", std::nullopt},
        {"2024-05-01T10:20:30", std::nullopt},
        {"2024-05-01t10:20:30z", std::nullopt},
        {"2024-02-30T10:20:30Z", std::nullopt},
        {"2024-05-01T10:20:30.Z", std::nullopt},
    };
    for (const auto& [text, ms] : cases)
        EXPECT_EQ(SyncEngine::parseTime(q(text)), ms) << text;
    EXPECT_FALSE(SyncEngine::parseTime(std::nullopt));
}

TEST(SyncEngineTime, FormatAndParseRoundTripWholeSeconds)
{
    // The trip loses just the part below a second: 1500.5 comes back as 1000 and -1 as -1000.
    for (double ms : {0.0, 1.0, 999.0, 1000.0, 1500.5, -1.0, -999.0, -1000.0, -1500.0, 1714558830123.0})
        EXPECT_EQ(SyncEngine::parseTime(SyncEngine::formatTime(ms)), std::floor(ms / 1000) * 1000) << ms;
}

TEST(SyncEngineClock, ObservesTheServiceTime)
{
    // The offset is device time minus service time, so a device 2500 ms ahead gives +2500.
    const SyncClock clock = SyncEngine::observeServer(q("2024-05-01T10:20:30Z"), 1714558830000 + 2500);
    EXPECT_EQ(clock.offsetMs, 2500);
    EXPECT_EQ(clock.lastServerTime, q("2024-05-01T10:20:30Z"));

    // With no readable time there is nothing to subtract, and 123456 must not end up as an offset.
    // The text of the reply is still kept.
    const SyncClock unreadable = SyncEngine::observeServer(q("yesterday"), 123456);
    EXPECT_EQ(unreadable.offsetMs, 0);
    EXPECT_EQ(unreadable.lastServerTime, q("yesterday"));
}

// The edit time is the device time less the offset, raised to the last service time if that is
// later. An offset of -60000 means a device one minute slow, so 10:20:30 becomes 10:21:30.
TEST(SyncEngineClock, EditTimeNeverGoesBeforeTheLastServiceTime)
{
    const double device = 1714558830000; // 2024-05-01T10:20:30Z
    struct Case {
        SyncClock clock;
        double deviceMs;
        const char* expected;
    };
    // Fractions are dropped from either source: device + 999 stays at 10:20:30. An unreadable last
    // time sets no lower bound.
    const Case cases[] = {
        {{0, std::nullopt}, device + 999, "2024-05-01T10:20:30Z"},
        {{-60000, std::nullopt}, device, "2024-05-01T10:21:30Z"},
        {{0, q("2024-05-01T11:20:30Z")}, device, "2024-05-01T11:20:30Z"},
        {{0, q("2024-05-01T11:20:30.750Z")}, device, "2024-05-01T11:20:30Z"},
        {{0, q("2024-05-01T09:20:30Z")}, device, "2024-05-01T10:20:30Z"},
        {{0, q("not a time")}, device, "2024-05-01T10:20:30Z"},
        // The device clock was set back a day after the last reply.
        {{0, q("2024-05-01T10:20:30Z")}, device - 86400000, "2024-05-01T10:20:30Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SyncEngine::editTime(c.clock, c.deviceMs), q(c.expected)) << c.expected;
}

TEST(SyncEngineStamps, Tables)
{
    // Lists compare in order, so a moved field fails here as well as a new one. A task's id,
    // createdAt, subtasks and tags are not in its table; tags get their own tag: keys instead.
    const auto& fields = SyncEngine::fields();
    EXPECT_EQ(fields.value(RecordKind::project), (QStringList{q("name"), q("color"), q("order")}));
    EXPECT_EQ(fields.value(RecordKind::tag), (QStringList{q("name"), q("color"), q("order")}));
    EXPECT_EQ(fields.value(RecordKind::task),
              (QStringList{q("title"), q("notes"), q("projectId"), q("due"), q("dueTime"), q("remindAt"), q("priority"),
                           q("done"), q("doneAt")}));
    EXPECT_EQ(fields.size(), 3);

    ASSERT_TRUE(SyncEngine::children(RecordKind::task));
    EXPECT_EQ(SyncEngine::children(RecordKind::task)->key, q("subtasks"));
    EXPECT_EQ(SyncEngine::children(RecordKind::task)->fields, (QStringList{q("title"), q("done")}));
    ASSERT_TRUE(SyncEngine::children(RecordKind::tag));
    EXPECT_EQ(SyncEngine::children(RecordKind::tag)->key, q("values"));
    EXPECT_EQ(SyncEngine::children(RecordKind::tag)->fields, QStringList{q("name")});
    EXPECT_FALSE(SyncEngine::children(RecordKind::project));
}

TEST(SyncEngineStamps, ANewTaskStampsEveryFieldChildAndTag)
{
    const RecordData stamped = SyncEngine::stamp(RecordKind::task, std::nullopt, task(), T1);
    // The keys of the map come back sorted, while the table starts with title, so the expected
    // list is sorted too.
    QStringList expected = SyncEngine::fields().value(RecordKind::task);
    expected << q("tag:G1") << q("tag:G2");
    expected.sort();
    EXPECT_EQ(stamps(stamped).keys(), expected);
    for (const JSON& stamp : stamps(stamped))
        EXPECT_EQ(stamp, JSON(T1));
    // A child has a map of its own for title and done. Its id gets no stamp.
    for (const JSON::Object& subtask : SyncEngine::childList(stamped, q("subtasks")))
        EXPECT_EQ(JSON(subtask.value(q("edited"))),
                  parse(R"({"title":"2024-01-01T00:00:00Z","done":"2024-01-01T00:00:00Z"})"));
    // Model keys are untouched.
    RecordData unstamped = stamped;
    unstamped.remove(q("edited"));
    EXPECT_EQ(SyncEngine::childList(unstamped, q("tags")).size(), 2);
    EXPECT_EQ(unstamped.value(q("title")), JSON(q("Buy milk")));
}

TEST(SyncEngineStamps, AnEditStampsOnlyWhatChanged)
{
    const RecordData before = SyncEngine::stamp(RecordKind::task, std::nullopt, task(), T1);

    // The copy brings the T1 map along, so a field that did not change keeps its old time.
    RecordData next = before;
    next.insert(q("title"), JSON(q("Buy oat milk")));
    const RecordData after = SyncEngine::stamp(RecordKind::task, before, next, T2);
    for (auto it = stamps(after).cbegin(); it != stamps(after).cend(); ++it)
        EXPECT_EQ(it.value(), JSON(it.key() == q("title") ? T2 : T1)) << it.key().toStdString();
    for (const JSON::Object& subtask : SyncEngine::childList(after, q("subtasks")))
        EXPECT_EQ(*subtask.value(q("edited")).object()->value(q("title")).string(), T1);
}

TEST(SyncEngineStamps, AbsentAndNullAreOneValue)
{
    // title is equal on both sides and has no stamp, so a key in the result could come only from
    // due.
    RecordData previous = object(R"({"title":"x","edited":{}})");
    RecordData next = previous;
    next.insert(q("due"), JSON());
    EXPECT_TRUE(stamps(SyncEngine::stamp(RecordKind::task, previous, next, T2)).isEmpty());

    previous = next;
    next.insert(q("due"), JSON(false));
    EXPECT_EQ(stamps(SyncEngine::stamp(RecordKind::task, previous, next, T2)).keys(), QStringList{q("due")});
}

TEST(SyncEngineStamps, TaskTagsAreStampedByValueNotPosition)
{
    const RecordData before = SyncEngine::stamp(RecordKind::task, std::nullopt, task(), T1);
    // Returns the keys that moved to T2. The others keep T1 from before, so an empty list means no
    // change was seen.
    const auto tagStamps = [&](const char* tagsJSON) {
        RecordData next = before;
        next.insert(q("tags"), parse(tagsJSON));
        JSON::Object changed;
        const JSON::Object all = stamps(SyncEngine::stamp(RecordKind::task, before, next, T2));
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (it.value() == JSON(T2))
                changed.insert(it.key(), it.value());
        }
        return changed.keys();
    };
    // Tags are matched by tagId: swapping them changes nothing, while dropping G2, giving G1
    // another value or adding G3 stamps that one key.
    EXPECT_EQ(tagStamps(R"([{"tagId":"G2","valueId":"V2"},{"tagId":"G1","valueId":"V1"}])"), QStringList());
    EXPECT_EQ(tagStamps(R"([{"tagId":"G1","valueId":"V1"}])"), QStringList{q("tag:G2")});
    EXPECT_EQ(tagStamps(R"([{"tagId":"G1","valueId":"V9"},{"tagId":"G2","valueId":"V2"}])"), QStringList{q("tag:G1")});
    EXPECT_EQ(
        tagStamps(R"([{"tagId":"G1","valueId":"V1"},{"tagId":"G2","valueId":"V2"},{"tagId":"G3","valueId":"V3"}])"),
        QStringList{q("tag:G3")});
    // A removed tag's stamp stays in the map.
    RecordData removed = before;
    removed.insert(q("tags"), JSON(JSON::Array{}));
    // The removal is stamped with T2. A merge needs that time to weigh it against an edit of the
    // same tag on the other side.
    const RecordData after = SyncEngine::stamp(RecordKind::task, before, removed, T2);
    EXPECT_EQ(SyncEngine::timeOf(after, q("tag:G1")), T2);
}

TEST(SyncEngineStamps, ChildListsAndOddShapes)
{
    // No child list in next: children untouched, the record still gets its stamp map.
    RecordData noList = object(R"({"title":"x"})");
    // Both versions are the same, so no field changed; the map is created all the same.
    RecordData stamped = SyncEngine::stamp(RecordKind::task, noList, noList, T1);
    EXPECT_FALSE(stamped.contains(q("subtasks")));
    EXPECT_TRUE(stamped.value(q("edited")).object());

    // A child list that is not an array is left alone.
    RecordData notArray = object(R"({"subtasks":"none"})");
    EXPECT_EQ(SyncEngine::stamp(RecordKind::task, std::nullopt, notArray, T1).value(q("subtasks")), JSON(q("none")));

    // Children without "id" match each other; non-objects are copied unchanged.
    const RecordData previous =
        object(R"({"subtasks":[{"title":"a","done":false,"edited":{"title":"2024-01-01T00:00:00Z"}}]})");
    // Neither subtask has an id and they still pair up, so this is an edit and not a new child:
    // title keeps its time and done gets T2.
    const RecordData next = object(R"({"subtasks":[{"title":"a","done":true},"loose"]})");
    stamped = SyncEngine::stamp(RecordKind::task, previous, next, T2);
    const JSON::Array list = *stamped.value(q("subtasks")).array();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].object()->value(q("edited")),
              parse(R"({"title":"2024-01-01T00:00:00Z","done":"2024-06-01T12:00:00Z"})"));
    EXPECT_EQ(list[1], JSON(q("loose")));

    // A tag's values are its children; a project has none.
    const RecordData tag =
        SyncEngine::stamp(RecordKind::tag, std::nullopt, object(R"({"values":[{"id":"V","name":"n"}]})"), T1);
    EXPECT_EQ(SyncEngine::childList(tag, q("values"))[0].value(q("edited")),
              parse(R"({"name":"2024-01-01T00:00:00Z"})"));
    // The same list as for the tag, but for a project "values" is plain data.
    const RecordData project =
        SyncEngine::stamp(RecordKind::project, std::nullopt, object(R"({"values":[{"id":"V","name":"n"}]})"), T1);
    EXPECT_FALSE(SyncEngine::childList(project, q("values"))[0].contains(q("edited")));
}

TEST(SyncEngineStamps, StartsFromPreviousStampsWhenNextHasNoMap)
{
    const RecordData previous = object(R"({"name":"a","edited":{"name":"2024-01-01T00:00:00Z","other":"x"}})");
    // The number under "edited" is no map, so stamping goes on from the previous one: name keeps
    // its time, and so does other, which is not a project field. color is new and gets T2.
    RecordData next = object(R"({"name":"a","color":"#000000","edited":5})");
    const JSON::Object result = stamps(SyncEngine::stamp(RecordKind::project, previous, next, T2));
    EXPECT_EQ(JSON(result), parse(R"({"name":"2024-01-01T00:00:00Z","other":"x","color":"2024-06-01T12:00:00Z"})"));
}

TEST(SyncEngineCompare, SameTreatsAbsentAsNull)
{
    struct Case {
        std::optional<JSON> a;
        std::optional<JSON> b;
        bool same;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Types are kept apart, so 0 is not false and empty text is not null. Composed and decomposed
    // forms of a letter are equal, but case counts. A null member of an object equals a missing
    // one, also when nested; in an array length counts, so [null] differs from [].
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {std::nullopt, JSON(), true},
        {JSON(), JSON(), true},
        {std::nullopt, JSON(false), false},
        {JSON(false), JSON(), false},
        {JSON(0), JSON(false), false},
        {JSON(q("")), JSON(), false},
        {JSON(1), JSON(1.0), true},
        {JSON(-0.0), JSON(0), true},
        {JSON(nan), JSON(nan), false},
        {JSON(QString::fromUtf16(u"\u00E9")), JSON(QString::fromUtf16(u"e\u0301")), true},
        {JSON(q("a")), JSON(q("A")), false},
        {parse(R"({"a":1,"b":null})"), parse(R"({"a":1})"), true},
        {parse(R"({"a":{"b":null}})"), parse(R"({"a":{}})"), true},
        {parse(R"({"a":1})"), parse(R"({"a":1,"c":false})"), false},
        {parse("[null]"), parse("[]"), false},
        {parse("[1,2]"), parse("[2,1]"), false},
        {parse("[{\"x\":null}]"), parse("[{}]"), true},
        {parse("{}"), parse("[]"), false},
    };
    for (const Case& c : cases) {
        const auto show = [](const std::optional<JSON>& v) { return v ? v->data().toStdString() : "absent"; };
        // JSON has no notation for NaN, so the failure message names it in words.
        const bool nanCase = c.a && c.a->number() && std::isnan(*c.a->number());
        EXPECT_EQ(SyncEngine::same(c.a, c.b), c.same)
            << (nanCase ? "nan" : show(c.a)) << " vs " << (nanCase ? "nan" : show(c.b));
        EXPECT_EQ(SyncEngine::same(c.b, c.a), c.same);
    }
}

TEST(SyncEngineReaders, TextOfEveryKindOfValue)
{
    // A string comes out without quotes, but inside an array it is encoded, slash included. Whole
    // numbers have no decimal point or exponent, and negative zero loses its sign.
    const std::pair<JSON, const char*> cases[] = {
        {JSON(q("ABC")), "ABC"},
        {JSON(3), "3"},
        {JSON(3.0), "3"},
        {JSON(-0.0), "0"},
        {JSON(2.5), "2.5"},
        {JSON(-1e15), "-1000000000000000"},
        {JSON(true), "true"},
        {JSON(false), "false"},
        {JSON(), "null"},
        {parse(R"(["a/b",1])"), R"(["a\/b",1])"},
        {parse(R"({"k":null})"), R"({"k":null})"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(SyncEngine::text(value), q(text)) << text;
    // Beyond 64 bits and fractions: a text that reads back as the same double.
    for (double n : {1e19, -1e300, 0.1, 1.0 / 3})
        EXPECT_EQ(SyncEngine::text(JSON(n)).toDouble(), n);
    // A bare NaN still gives some text, whereas an array holding infinity gives none.
    EXPECT_FALSE(SyncEngine::text(JSON(std::numeric_limits<double>::quiet_NaN())).isEmpty());
    EXPECT_TRUE(SyncEngine::text(JSON(JSON::Array{JSON(std::numeric_limits<double>::infinity())})).isEmpty());
}

TEST(SyncEngineReaders, ChildTagAndStampReaders)
{
    const RecordData record = object(R"({
      "subtasks": [{"id": "a"}, 3, {"id": "b"}],
      "tags": [{"tagId": "G1", "valueId": "V1"}, {"valueId": "V2"}, {"tagId": 7}],
      "edited": {"title": "2024-01-01T00:00:00Z", "done": 5}
    })");
    // The 3 is not an object and is skipped, so positions here can differ from those in the
    // record.
    EXPECT_EQ(SyncEngine::childList(record, q("subtasks")).size(), 2);
    EXPECT_TRUE(SyncEngine::childList(record, q("missing")).isEmpty());
    EXPECT_TRUE(SyncEngine::childList(std::nullopt, q("subtasks")).isEmpty());

    // Entries without a usable id are kept: a missing tagId gives an empty id, and the number 7
    // becomes text.
    const auto tags = SyncEngine::tagList(record);
    ASSERT_EQ(tags.size(), 3);
    EXPECT_EQ(tags[0].id, q("G1"));
    EXPECT_EQ(tags[1].id, QString());
    EXPECT_EQ(tags[2].id, q("7"));

    // Only a string counts as a stamp. A number, a missing key, an array in place of the map and a
    // missing record all read as no time.
    EXPECT_EQ(SyncEngine::timeOf(record, q("title")), q("2024-01-01T00:00:00Z"));
    EXPECT_EQ(SyncEngine::timeOf(record, q("done")), QString());
    EXPECT_EQ(SyncEngine::timeOf(record, q("notes")), QString());
    EXPECT_EQ(SyncEngine::timeOf(object(R"({"edited":[]})"), q("title")), QString());
    EXPECT_EQ(SyncEngine::timeOf(std::nullopt, q("title")), QString());
}
