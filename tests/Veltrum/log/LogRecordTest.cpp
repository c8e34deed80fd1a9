/*
 * Pins down how log records, event codes and health figures look as text, and which records a
 * filter lets through. The tests work on values in memory and need no logger object, file or
 * clock. They start from one sample record with only its required fields set, then add optional
 * fields or damage its JSON to show what the writer, the decoder and the filter each make of it.
 * Writing is held to an exact text, while decoding accepts more than the writer produces.
 */
#include "log/LogRecord.h"
#include "log/AppLog.h"
#include "log/LogFilter.h"
#include "log/LogHealth.h"

#include <gtest/gtest.h>

#include <limits>

using namespace veltrum;

namespace {

// Sets the nine required fields and leaves the four optional ones unset. The filter cases depend
// on these values, above all on the timestamp's 250 milliseconds, so a change here moves their
// boundaries.
LogRecord sampleRecord()
{
    LogRecord r;
    r.schemaVersion = 1;
    r.timestamp = QStringLiteral("2026-03-01T12:00:00.250Z");
    r.id = QStringLiteral("6F1C2B8E-3D4A-4B5C-9D6E-7F8091A2B3C4");
    r.platform = QStringLiteral("linux");
    r.version = QStringLiteral("development");
    r.instanceID = QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
    r.level = QStringLiteral("info");
    r.module = QStringLiteral("storage");
    r.event = QStringLiteral("save_completed");
    return r;
}

QStringList keysOf(const JSON& json)
{
    // A value that is no object gives an empty list, so the size checks fail instead of following
    // a null pointer.
    return json.object() ? json.object()->keys() : QStringList();
}

} // namespace

TEST(AppLogCode, KeepsValidCodesAndReplacesTheRest)
{
    // Eighty characters is the longest code that is kept; the row with one more expects the
    // replacement.
    const QString eighty(80, u'a');
    struct Case {
        QString input;
        QString expected;
    };
    // The rows that survive use ASCII letters, digits, dot, hyphen and underscore. A bad code is
    // replaced as a whole and not repaired: a leading blank or a trailing newline is not trimmed,
    // and an accented letter is not accepted as a letter.
    const Case cases[] = {
        {QStringLiteral("storage"), QStringLiteral("storage")},
        {QStringLiteral("save_completed"), QStringLiteral("save_completed")},
        {QStringLiteral("Sync.v2-Retry_9"), QStringLiteral("Sync.v2-Retry_9")},
        {eighty, eighty},
        {eighty + u'a', QStringLiteral("unknown")},
        {QString(), QStringLiteral("unknown")},
        {QStringLiteral("save completed"), QStringLiteral("unknown")},
        {QStringLiteral("save/completed"), QStringLiteral("unknown")},
        {QStringLiteral("sav\u00e9"), QStringLiteral("unknown")},
        {QStringLiteral(" storage"), QStringLiteral("unknown")},
        {QStringLiteral("storage\n"), QStringLiteral("unknown")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppLog::code(c.input), c.expected) << c.input.toStdString();
}

TEST(LogRecordJSON, WritesOptionalKeysOnlyWhenPresent)
{
    LogRecord plain = sampleRecord();
    // An unset optional field leaves its key out altogether instead of writing null, which keeps
    // the count at nine.
    EXPECT_EQ(keysOf(plain.toJSON()).size(), 9);
    const QByteArray line = plain.line();
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    // This works because no value of the sample holds a blank, so a blank could only come from
    // spacing between the JSON parts.
    EXPECT_FALSE(line.contains(' ')) << "compact form";
    EXPECT_FALSE(line.contains("durationMs"));
    EXPECT_FALSE(line.contains("null"));

    LogRecord full = sampleRecord();
    full.operationID = QStringLiteral("a0b1c2d3-e4f5-4a6b-8c7d-8e9fa0b1c2d3");
    full.requestID = QStringLiteral("b0b1c2d3-e4f5-4a6b-8c7d-8e9fa0b1c2d3");
    full.durationMs = 42;
    full.detail = QStringLiteral("The database operation failed (SQLite 13).");
    // The nine required keys plus operationID, requestID, durationMs and detail.
    EXPECT_EQ(keysOf(full.toJSON()).size(), 13);
    // The newline belongs to the file format and not to the JSON, so it is cut off before parsing.
    EXPECT_EQ(LogRecord::fromJSON(JSON::parse(full.line().chopped(1))), full);
    EXPECT_EQ(LogRecord::fromJSON(JSON::parse(plain.line().chopped(1))), plain);
}

// line() writes the record directly; it must stay the very text of its JSON value.
TEST(LogRecordJSON, TheLineIsTheTextOfTheJSONValueForEveryMixOfOptionalKeys)
{
    // Each of the four bits switches one optional field on, so the sixteen masks cover every
    // combination. Mask 5, for example, sets operationID and durationMs, and also carries the
    // negative schema version.
    for (int mask = 0; mask < 16; ++mask) {
        LogRecord r = sampleRecord();
        r.schemaVersion = mask == 5 ? -3 : 1;
        // Mixes characters on which two JSON writers could differ: quote, backslash and control
        // characters need escapes, slash and U+2028 may be written either way, and the emoji is a
        // surrogate pair in UTF-16.
        r.event =
            QStringLiteral("quote\" slash/ back\\ tab\t nul") + QChar(0) + QStringLiteral(" \u00e9 \U0001F600 \u2028");
        if (mask & 1)
            r.operationID = QStringLiteral("a0b1c2d3-e4f5-4a6b-8c7d-8e9fa0b1c2d3");
        if (mask & 2)
            r.requestID = QStringLiteral("b0b1c2d3-e4f5-4a6b-8c7d-8e9fa0b1c2d3");
        // A duration of 0 is present and must be written, unlike an unset one. Mask 12 uses the
        // largest 64-bit value, which would lose digits if it passed through a double.
        if (mask & 4)
            r.durationMs = mask == 12 ? std::numeric_limits<qint64>::max() : 0;
        if (mask & 8)
            r.detail = QStringLiteral("Could not write \u201c/tmp/x\u201d.");
        SCOPED_TRACE(mask);
        EXPECT_EQ(r.line(), r.toJSON().data() + '\n');
    }
}

TEST(LogRecordJSON, DecodesLeniently_ButNeedsEveryRequiredKey)
{
    const QByteArray base = sampleRecord().line().chopped(1);
    // Parses the base text anew on each call, so edits do not pile up. Passing nullopt removes the
    // key, while JSON(nullptr) keeps it with the value null; the cases below need both.
    const auto edited = [&](const QString& key, std::optional<JSON> value) {
        JSON json = JSON::parse(base);
        if (value)
            json.object()->insert(key, *value);
        else
            json.object()->remove(key);
        return json;
    };
    struct Case {
        const char* what;
        JSON json;
        bool decodes;
    };
    // A wrong type is an error even for an optional key, and 1.5 is not rounded to a version
    // number. Unknown keys and newer schema versions pass, so a reader can still show records with
    // additions it does not know.
    const Case cases[] = {
        {"missing level", edited(QStringLiteral("level"), std::nullopt), false},
        {"missing id", edited(QStringLiteral("id"), std::nullopt), false},
        {"timestamp as number", edited(QStringLiteral("timestamp"), JSON(5)), false},
        {"schemaVersion as text", edited(QStringLiteral("schemaVersion"), JSON(QStringLiteral("1"))), false},
        {"schemaVersion with fraction", edited(QStringLiteral("schemaVersion"), JSON(1.5)), false},
        {"durationMs as text", edited(QStringLiteral("durationMs"), JSON(QStringLiteral("5"))), false},
        {"detail as number", edited(QStringLiteral("detail"), JSON(5)), false},
        {"extra key", edited(QStringLiteral("colour"), JSON(QStringLiteral("blue"))), true},
        {"schemaVersion 2", edited(QStringLiteral("schemaVersion"), JSON(2)), true},
        {"requestID null", edited(QStringLiteral("requestID"), JSON(nullptr)), true},
        {"level not normalised", edited(QStringLiteral("level"), JSON(QStringLiteral("LOUD"))), true},
    };
    for (const Case& c : cases) {
        if (c.decodes)
            EXPECT_NO_THROW(LogRecord::fromJSON(c.json)) << c.what;
        else
            EXPECT_THROW(LogRecord::fromJSON(c.json), JSONError) << c.what;
    }
    // Null in an optional key reads as unset. The version and the level come back just as written,
    // since the decoder does not correct them.
    EXPECT_EQ(LogRecord::fromJSON(edited(QStringLiteral("requestID"), JSON(nullptr))).requestID, std::nullopt);
    EXPECT_EQ(LogRecord::fromJSON(edited(QStringLiteral("schemaVersion"), JSON(2))).schemaVersion, 2);
    EXPECT_EQ(LogRecord::fromJSON(edited(QStringLiteral("level"), JSON(QStringLiteral("LOUD")))).level,
              QStringLiteral("LOUD"));
}

TEST(LogFilterTest, MatchesEachConditionAsWritten)
{
    LogRecord record = sampleRecord();
    record.operationID = QStringLiteral("a0b1c2d3-e4f5-4a6b-8c7d-8e9fa0b1c2d3");
    record.requestID = QStringLiteral("ffffffff-e4f5-4a6b-8c7d-8e9fa0b1c2d3");
    // Takes a function that sets only the conditions under test; the others keep their defaults,
    // which match everything.
    const auto filter = [](auto set) {
        LogFilter f;
        set(f);
        return f;
    };
    struct Case {
        const char* what;
        LogFilter filter;
        bool matches;
    };
    // Both time limits include their own instant. A bare day stands before every time on that day:
    // for the record at noon on 2026-03-01, that day as since admits it and as until excludes it.
    // Correlation ignores case and is satisfied by either identifier, while level, module and
    // event are case-sensitive.
    const Case cases[] = {
        {"empty filter", LogFilter{}, true},
        {"level equal", filter([](LogFilter& f) { f.level = QStringLiteral("info"); }), true},
        {"level case-sensitive", filter([](LogFilter& f) { f.level = QStringLiteral("INFO"); }), false},
        {"module equal", filter([](LogFilter& f) { f.module = QStringLiteral("storage"); }), true},
        {"module is no substring", filter([](LogFilter& f) { f.module = QStringLiteral("stor"); }), false},
        {"event substring", filter([](LogFilter& f) { f.event = QStringLiteral("save"); }), true},
        {"event case-sensitive", filter([](LogFilter& f) { f.event = QStringLiteral("Save"); }), false},
        {"correlation via operation despite other request",
         filter([](LogFilter& f) { f.correlation = QStringLiteral("A0B1C2D3-E4F5-4A6B-8C7D-8E9FA0B1C2D3"); }), true},
        {"correlation via request",
         filter([](LogFilter& f) { f.correlation = QStringLiteral("FFFFFFFF-E4F5-4A6B-8C7D-8E9FA0B1C2D3"); }), true},
        {"correlation unknown",
         filter([](LogFilter& f) { f.correlation = QStringLiteral("00000000-e4f5-4a6b-8c7d-8e9fa0b1c2d3"); }), false},
        {"since equal", filter([](LogFilter& f) { f.since = QStringLiteral("2026-03-01T12:00:00.250Z"); }), true},
        {"since later", filter([](LogFilter& f) { f.since = QStringLiteral("2026-03-01T12:00:00.251Z"); }), false},
        {"since day admits the day", filter([](LogFilter& f) { f.since = QStringLiteral("2026-03-01"); }), true},
        {"until equal", filter([](LogFilter& f) { f.until = QStringLiteral("2026-03-01T12:00:00.250Z"); }), true},
        {"until a millisecond earlier",
         filter([](LogFilter& f) { f.until = QStringLiteral("2026-03-01T12:00:00.249Z"); }), false},
        {"until day excludes the day", filter([](LogFilter& f) { f.until = QStringLiteral("2026-03-01"); }), false},
        {"all conditions", filter([](LogFilter& f) {
             f.level = QStringLiteral("info");
             f.module = QStringLiteral("storage");
             f.event = QStringLiteral("completed");
             f.since = QStringLiteral("2026-03-01");
             // The limit must be the following day, because until 2026-03-01 would shut out the
             // record's own day.
             f.until = QStringLiteral("2026-03-02");
         }),
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filter.matches(record), c.matches) << c.what;

    // With neither identifier set, a correlation condition fails; missing identifiers do not count
    // as a match.
    LogRecord uncorrelated = sampleRecord();
    EXPECT_FALSE(filter([](LogFilter& f) {
                     f.correlation = QStringLiteral("a0b1c2d3-e4f5-4a6b-8c7d-8e9fa0b1c2d3");
                 }).matches(uncorrelated));
}

TEST(LogHealthJSON, HasExactlyItsFourKeys)
{
    // The two numbers differ, as do the two flags, so a mix-up on one side of the round trip
    // shows.
    const LogHealth health{true, 3, 7, false};
    const JSON json = health.toJSON();
    QStringList keys = keysOf(json);
    // Sorted because the test is about which keys exist and not about their order.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("debugEnabled"), QStringLiteral("dropped"), QStringLiteral("pending"),
                                 QStringLiteral("persistent")}));
    EXPECT_EQ(LogHealth::fromJSON(JSON::parse(json.data())), health);

    // The key is removed from a copy. A missing count must raise an error and not read as zero.
    JSON missing = json;
    missing.object()->remove(QStringLiteral("pending"));
    EXPECT_THROW(LogHealth::fromJSON(missing), JSONError);
}
