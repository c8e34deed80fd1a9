/*
 * Checks how task files turn into JSON and back, and which input is refused. One sample file is
 * built in code and also stored as a fixture, and many tests compare the two or start from one of
 * them. To reach an odd input, a test edits a copy of the JSON tree at a given path, serialises it
 * where bytes are needed, and decodes the result. A refusal shows up as a JSONError whose kind and
 * key path are compared, so renaming a key or reordering the decoder's checks can break tests
 * here. Version 1 data is upgraded on decoding, and several tests pin what that upgrade may add.
 */
#include "model/TodoFile.h"

#include "support/Iso8601.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

using namespace veltrum;
using pelmora::test::readFixture;

namespace {

// The parse result is dereferenced directly, so the text must be one that Uuid::parse accepts.
// Both letter cases occur among the ids below.
Uuid id(const char* text)
{
    return *Uuid::parse(QString::fromLatin1(text));
}

// Has the same precondition as id: the text must be a date that Iso8601::parse accepts.
Instant at(const char* text)
{
    return *Iso8601::parse(QString::fromLatin1(text));
}

// A file that uses every field: optional keys present and absent, text that needs escaping, orders
// beyond 2^53, and a version 1 style task next to tagged ones.
TodoFile goldenFile()
{
    // The value built here must match model/golden-task-file.json in each field and in list order,
    // because the comparison covers the whole output. A change to one has to be made in the other.
    TodoFile f;
    f.version = 2;
    // The second order is 2^53 + 1, which a double cannot hold: on a detour through double it
    // would become 9007199254740992 and the comparisons would fail.
    f.projects = {
        Project{id("6F1C2B9E-0D4A-4C55-9E0B-1A2B3C4D5E6F"), QStringLiteral("Work"), QStringLiteral("#7048C9"), 0},
        Project{id("0a0b0c0d-1e2f-4a5b-8c9d-aabbccddeeff"), QString::fromUtf8("Maison / Caf\u00e9 \"\u2615\""),
                QStringLiteral("#1F8A7A"), 9007199254740993LL},
    };
    // The second tag has no values, so an empty nested list has to survive the round trip too.
    f.tags = {
        Tag{id("11111111-2222-4333-8444-555555555555"),
            QStringLiteral("Energy"),
            QStringLiteral("#2F5BBF"),
            std::numeric_limits<qint64>::min(),
            {TagValue{id("AAAAAAAA-0000-4000-8000-000000000001"), QStringLiteral("Low")},
             TagValue{id("AAAAAAAA-0000-4000-8000-000000000002"), QString::fromUtf8("High \U0001F525")}}},
        Tag{id("22222222-3333-4444-8555-666666666666"), QStringLiteral("Empty"), QStringLiteral("#6B7280"), 1, {}},
    };
    TodoTask full;
    full.id = id("C0FFEE00-1234-4567-89AB-CDEF01234567");
    // JSON allows a slash to be written plain or escaped; the fixture's bytes settle which form
    // the encoder must use.
    full.title = QStringLiteral("Send the report to a/b");
    full.notes = QString::fromUtf8("Line one\nLine two\twith tab, \"quotes\" and a backslash \\ \u00e9");
    // The ids here and in the task tag below are copied from the lists filled above, so those
    // lists have to be set first.
    full.projectId = f.projects[0].id;
    full.due = QStringLiteral("2024-03-01");
    full.dueTime = QStringLiteral("09:30");
    full.remindAt = at("2024-03-01T08:30:00Z");
    full.priority = Priority::high;
    full.done = true;
    full.doneAt = at("2024-03-01T10:05:59Z");
    full.createdAt = at("2024-02-28T23:59:59Z");
    full.subtasks = {Subtask{id("5B5B5B5B-0000-4000-8000-000000000001"), QStringLiteral("Draft"), true},
                     Subtask{id("5B5B5B5B-0000-4000-8000-000000000002"), QStringLiteral("Review"), false}};
    full.tags = {TaskTag{f.tags[0].id, f.tags[0].values[1].id}};
    TodoTask bare;
    bare.id = id("D0D0D0D0-0000-4000-8000-00000000000D");
    bare.title = QStringLiteral("Call");
    bare.priority = Priority::low;
    bare.createdAt = at("2001-01-01T00:00:00Z");
    // Tests pick these by position: index 0 is the task with all optional keys, index 1 the one
    // with none.
    f.tasks = {full, bare};
    return f;
}

// Replaces (or with nothing, removes) the value at a path of object keys and array indexes.
JSON changed(JSON value, QStringList path, const std::optional<JSON>& replacement)
{
    // Each call uses up one path step and hands the rest down, so the path needs at least one
    // step. The value is a copy, and an edited child is put back into its parent on the way up,
    // which leaves the caller's JSON as it was. For tasks/1/title the calls see the root object,
    // then the tasks array, then task 1, where title is set.
    const QString head = path.takeFirst();
    // A value that is neither an array nor an object is returned unchanged, so a path that runs
    // into a string or number edits nothing.
    if (JSON::Array* a = value.array()) {
        // The index must already exist, since replacing does not append. A step that is not a
        // number converts to 0 and so hits the first element.
        const qsizetype i = head.toLongLong();
        if (!path.isEmpty())
            (*a)[i] = changed((*a)[i], path, replacement);
        else if (replacement)
            (*a)[i] = *replacement;
        else
            a->removeAt(i);
    } else if (JSON::Object* o = value.object()) {
        // Inserting also adds a key that was not there, which is how tests plant unknown keys.
        if (!path.isEmpty())
            o->insert(head, changed(o->value(head), path, replacement));
        else if (replacement)
            o->insert(head, *replacement);
        else
            o->remove(head);
    }
    return value;
}

// Turns tasks/0/tags/0/valueId into five steps for changed. A key that itself contains a slash
// cannot be addressed this way.
QStringList split(const char* path)
{
    return QString::fromLatin1(path).split(QLatin1Char('/'));
}

// Starts from the stored bytes rather than from goldenFile().toJSON(), so decoder tests built on
// it do not depend on the encoder.
JSON goldenJSON()
{
    return JSON::parse(readFixture(QStringLiteral("model/golden-task-file.json")));
}

} // namespace

TEST(TodoFile, EncodesTheGoldenFileByteForByte)
{
    const QByteArray golden = readFixture(QStringLiteral("model/golden-task-file.json"));
    const TodoFile file = goldenFile();
    EXPECT_EQ(file.encode().toStdString(), golden.toStdString());
    // Two encodings of one value must agree, so key order may not vary from call to call.
    EXPECT_EQ(file.encode(), file.encode());
    // The decoder is compared with the value built in code, not just with the encoder's output. A
    // mistake shared by both directions would cancel out in a plain round trip.
    EXPECT_EQ(TodoFile::decode(golden), file);
    EXPECT_EQ(TodoFile::decode(golden).encode(), golden);
}

TEST(TodoFile, WritesOptionalKeysOnlyWhenPresent)
{
    const JSON bare = goldenFile().tasks[1].toJSON();
    for (const char* key : {"projectId", "due", "dueTime", "remindAt", "doneAt"})
        EXPECT_FALSE(bare[QString::fromLatin1(key)]) << key;
    // These three are required keys: they are written even when empty, because the decoder refuses
    // a version 2 task without them.
    EXPECT_EQ(bare[QStringLiteral("notes")], JSON(QString()));
    EXPECT_EQ(bare[QStringLiteral("tags")], JSON(JSON::Array()));
    EXPECT_EQ(bare[QStringLiteral("subtasks")], JSON(JSON::Array()));
}

TEST(TodoFile, AbsentAndNullOptionalKeysReadAsAbsent)
{
    const TodoTask full = goldenFile().tasks[0];
    for (const char* key : {"projectId", "due", "dueTime", "remindAt", "doneAt"}) {
        SCOPED_TRACE(key);
        // The empty optional makes changed remove the key, while the one holding JSON() sets it to
        // null. Both must read the same.
        for (const std::optional<JSON>& replacement : {std::optional<JSON>(), std::optional<JSON>(JSON())}) {
            const TodoTask read = TodoTask::fromJSON(changed(full.toJSON(), {QString::fromLatin1(key)}, replacement));
            // Only the field under test is reset, so the comparison also shows that losing one key
            // leaves the others alone: dueTime, for instance, stays when due is gone.
            TodoTask expected = full;
            const QString k = QString::fromLatin1(key);
            if (k == QLatin1String("projectId"))
                expected.projectId.reset();
            else if (k == QLatin1String("due"))
                expected.due.reset();
            else if (k == QLatin1String("dueTime"))
                expected.dueTime.reset();
            else if (k == QLatin1String("remindAt"))
                expected.remindAt.reset();
            else
                expected.doneAt.reset();
            EXPECT_EQ(read, expected);
        }
    }
}

TEST(TodoFile, ReadsWhatTheFormAllowsBeyondItsOwnOutput)
{
    // The edits pile up in one tree, and a single decode of it must still equal the golden file.
    JSON json = goldenJSON();
    json = changed(json, split("projects/0/id"), JSON(QStringLiteral("6f1c2b9e-0d4a-4c55-9e0b-1a2b3c4d5e6f")));
    // Whole numbers may be spelled with a fraction or an exponent: 0.0 reads as 0, 1e0 as 1 and
    // 2.0 as 2. A real fraction such as 1.5 is refused in the next test.
    json = changed(json, split("projects/0/order"), JSON::parse("0.0"));
    json = changed(json, split("tags/1/order"), JSON::parse("1e0"));
    json = changed(json, split("version"), JSON::parse("2.0"));
    // Unknown keys are skipped both inside a task and at the top level. They are not carried along
    // either, since the encoding below must equal the golden one.
    json = changed(json, split("tasks/1/unknown"), JSON(QStringLiteral("ignored")));
    json = changed(json, split("extra"), JSON(JSON::Array{JSON(1)}));
    const TodoFile read = TodoFile::fromJSON(json);
    EXPECT_EQ(read, goldenFile());
    EXPECT_EQ(read.encode(), goldenFile().encode());
}

TEST(TodoFile, RefusesMalformedDataNamingTheKeyPath)
{
    using Kind = JSONError::Kind;
    // The two paths use different notations: path is split at slashes for changed, errorPath is
    // what JSONError reports, so tasks/0/tags pairs with tasks[0].tags.
    struct Case {
        const char* path;
        std::optional<JSON> value; // nothing: remove the key
        Kind kind;
        const char* errorPath;
        bool version1Decodes = false; // the upgrade supplies or replaces this key
    };
    // text wraps its argument as a JSON string, raw parses it as JSON source: text("2") is a
    // string, raw("2.5") a number.
    const auto text = [](const char* s) { return std::optional<JSON>(JSON(QString::fromUtf8(s))); };
    const auto raw = [](const char* s) { return std::optional<JSON>(JSON::parse(QByteArray(s))); };
    // Removed tags are flagged as decodable in version 1 but null tags are not, because the
    // upgrade fills in a missing key and leaves a present one alone. The first offset case is
    // 00:30 UTC on the first day of year 10000, the second is one second before year 1. The order
    // 1e19 is whole but exceeds the qint64 maximum of about 9.22e18.
    const Case cases[] = {
        {"version", {}, Kind::missingKey, "version", true},
        {"version", text("2"), Kind::typeMismatch, "version", true},
        {"version", raw("2.5"), Kind::invalidValue, "version", true},
        {"projects", raw("{}"), Kind::typeMismatch, "projects"},
        {"tags", {}, Kind::missingKey, "tags", true},
        {"tags", raw("null"), Kind::typeMismatch, "tags"},
        {"tasks", {}, Kind::missingKey, "tasks"},
        {"tasks/0", raw("[]"), Kind::typeMismatch, "tasks[0]"},
        {"tasks/0/tags", {}, Kind::missingKey, "tasks[0].tags", true},
        {"tasks/1/notes", {}, Kind::missingKey, "tasks[1].notes"},
        {"tasks/1/subtasks", {}, Kind::missingKey, "tasks[1].subtasks"},
        {"tasks/1/title", raw("null"), Kind::typeMismatch, "tasks[1].title"},
        {"tasks/0/createdAt", text("2024-02-28T23:59:59.250Z"), Kind::invalidValue, "tasks[0].createdAt"},
        {"tasks/0/createdAt", text("2024-02-28 23:59:59Z"), Kind::invalidValue, "tasks[0].createdAt"},
        {"tasks/0/createdAt", text("2024-02-30T00:00:00Z"), Kind::invalidValue, "tasks[0].createdAt"},
        // Offsets that move a date out of the years 0001 to 9999: it could be read, but never written.
        {"tasks/0/createdAt", text("9999-12-31T23:00:00-01:30"), Kind::invalidValue, "tasks[0].createdAt"},
        {"tasks/0/remindAt", text("0001-01-01T00:59:59+01:00"), Kind::invalidValue, "tasks[0].remindAt"},
        {"tasks/0/createdAt", raw("730000000"), Kind::typeMismatch, "tasks[0].createdAt"},
        {"tasks/0/createdAt", {}, Kind::missingKey, "tasks[0].createdAt"},
        {"tasks/0/remindAt", text(""), Kind::invalidValue, "tasks[0].remindAt"},
        {"tasks/0/priority", text("Medium"), Kind::invalidValue, "tasks[0].priority"},
        {"tasks/0/priority", text("HIGH"), Kind::invalidValue, "tasks[0].priority"},
        {"tasks/0/priority", text(" low"), Kind::invalidValue, "tasks[0].priority"},
        {"tasks/0/priority", raw("1"), Kind::typeMismatch, "tasks[0].priority"},
        {"tasks/0/id", text("{C0FFEE00-1234-4567-89AB-CDEF01234567}"), Kind::invalidValue, "tasks[0].id"},
        {"tasks/0/id", text("C0FFEE0012344567 89ABCDEF01234567"), Kind::invalidValue, "tasks[0].id"},
        {"tasks/0/projectId", text("none"), Kind::invalidValue, "tasks[0].projectId"},
        {"tasks/0/projectId", raw("5"), Kind::typeMismatch, "tasks[0].projectId"},
        {"tasks/0/due", raw("20240301"), Kind::typeMismatch, "tasks[0].due"},
        {"tasks/0/done", raw("1"), Kind::typeMismatch, "tasks[0].done"},
        {"tasks/0/subtasks/1/done", text("false"), Kind::typeMismatch, "tasks[0].subtasks[1].done"},
        {"tasks/0/tags/0/valueId", text("AAAAAAAA-0000-4000-8000-00000000000"), Kind::invalidValue,
         "tasks[0].tags[0].valueId"},
        {"projects/1/order", raw("1.5"), Kind::invalidValue, "projects[1].order"},
        {"projects/1/order", raw("1e19"), Kind::invalidValue, "projects[1].order"},
        {"projects/1/color", {}, Kind::missingKey, "projects[1].color"},
        {"tags/0/values/1/name", {}, Kind::missingKey, "tags[0].values[1].name"},
        {"tags/0/values", raw("[{}]"), Kind::missingKey, "tags[0].values[0].id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The fixture is read afresh for each case, so one edit never leaks into the next.
        const QByteArray bytes = changed(goldenJSON(), split(c.path), c.value).data();
        // Unless flagged, the same bytes must fail with the same kind and path under both
        // versions, so the upgrade may not hide or move an error.
        for (qint64 version : {qint64(1), qint64(2)}) {
            if (version == 1 && c.version1Decodes) {
                // The result says 2 even where the version key was missing, a string or 2.5,
                // because the upgrade sets it without relying on the old value.
                EXPECT_EQ(TodoFile::decodeSupportedData(bytes, version).version, 2);
                continue;
            }
            try {
                TodoFile::decodeSupportedData(bytes, version);
                // Records the failure and carries on, so one wrongly accepted case does not hide
                // the ones after it.
                ADD_FAILURE() << "decoded as version " << version;
            } catch (const JSONError& e) {
                EXPECT_EQ(e.kind(), c.kind) << e.description().toStdString();
                EXPECT_EQ(e.path().toStdString(), c.errorPath);
            }
        }
    }
    EXPECT_THROW(TodoFile::decode("[]"), JSONError);
    EXPECT_THROW(TodoFile::decode("{"), JSONError);
}

TEST(TodoFile, UpgradesVersionOneData)
{
    const QByteArray project =
        R"({"id":"6F1C2B9E-0D4A-4C55-9E0B-1A2B3C4D5E6F","name":"P","color":"#7048C9","order":3})";
    // The closing brace is left off on purpose: a case appends either a brace or a tags key and
    // then the brace.
    const QByteArray task = R"({"id":"D0D0D0D0-0000-4000-8000-00000000000D","title":"Call","notes":"",)"
                            R"("priority":"low","done":false,"createdAt":"2001-01-01T00:00:00Z","subtasks":[])";
    const QByteArray tag = R"({"id":"11111111-2222-4333-8444-555555555555","name":"T","color":"#2F5BBF",)"
                           R"("order":0,"values":[{"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"V"}]})";
    const QByteArray taskTag =
        R"({"tagId":"11111111-2222-4333-8444-555555555555","valueId":"AAAAAAAA-0000-4000-8000-000000000001"})";

    struct Case {
        const char* name;
        QByteArray bytes;
        qsizetype tags; // tags of the file, or -1 when the decode fails
        // Tags expected on the first task; -1 skips the task checks, as needed when the file has
        // no tasks.
        qsizetype firstTaskTags;
        std::optional<JSONError::Kind> error = std::nullopt;
        const char* errorPath = "";
    };
    // The second argument of decodeSupportedData selects the upgrade, not the stored number, so
    // data marked 5 also comes out as version 2. One non-object in tasks stops the upgrade for the
    // whole list: with a good task followed by 5, the error is the missing tags of task 0, not the
    // type of task 1. A top-level array is reported as lacking projects, not as a type mismatch.
    const Case cases[] = {
        {"plain version 1", "{\"version\":1,\"projects\":[" + project + "],\"tasks\":[" + task + "}]}", 0, 0},
        {"no version key at all", "{\"projects\":[],\"tasks\":[" + task + "}]}", 0, 0},
        {"another version number", "{\"version\":5,\"projects\":[],\"tasks\":[]}", 0, -1},
        {"tags already present",
         "{\"version\":1,\"projects\":[],\"tags\":[" + tag + "],\"tasks\":[" + task + ",\"tags\":[" + taskTag + "]}," +
             task + "}]}",
         1, 1},
        {"top-level tags of the wrong type stay", "{\"version\":1,\"projects\":[],\"tags\":{},\"tasks\":[]}", -1, -1,
         JSONError::Kind::typeMismatch, "tags"},
        {"tasks with a non-object are left alone", "{\"version\":1,\"projects\":[],\"tasks\":[" + task + "},5]}", -1,
         -1, JSONError::Kind::missingKey, "tasks[0].tags"},
        {"no subtasks are made up",
         "{\"version\":1,\"projects\":[],\"tasks\":[{\"id\":\"D0D0D0D0-0000-4000-8000-"
         "00000000000D\",\"title\":\"x\",\"notes\":\"\",\"priority\":\"low\",\"done\":"
         "false,\"createdAt\":\"2001-01-01T00:00:00Z\"}]}",
         -1, -1, JSONError::Kind::missingKey, "tasks[0].subtasks"},
        {"no notes are made up",
         "{\"version\":1,\"projects\":[],\"tasks\":[{\"id\":\"D0D0D0D0-0000-4000-8000-"
         "00000000000D\",\"title\":\"x\",\"priority\":\"low\",\"done\":false,\"createdAt\":"
         "\"2001-01-01T00:00:00Z\",\"subtasks\":[]}]}",
         -1, -1, JSONError::Kind::missingKey, "tasks[0].notes"},
        {"top-level array", "[]", -1, -1, JSONError::Kind::missingKey, "projects"},
        {"bare value", "1", -1, -1, JSONError::Kind::syntax},
        {"not JSON", "{\"version\":1,", -1, -1, JSONError::Kind::syntax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const TodoFile file = TodoFile::decodeSupportedData(c.bytes, 1);
            // Getting here means the decode succeeded, so a case that expects an error fails at
            // this point.
            ASSERT_FALSE(c.error);
            EXPECT_EQ(file.version, 2);
            EXPECT_EQ(file.tags.size(), c.tags);
            if (c.firstTaskTags >= 0) {
                ASSERT_FALSE(file.tasks.isEmpty());
                EXPECT_EQ(file.tasks[0].tags.size(), c.firstTaskTags);
                // Later tasks were written without a tags key and must have received an empty
                // list, even when the first task brought its own tags.
                for (qsizetype i = 1; i < file.tasks.size(); ++i)
                    EXPECT_TRUE(file.tasks[i].tags.isEmpty());
            }
        } catch (const JSONError& e) {
            ASSERT_TRUE(c.error) << e.description().toStdString();
            EXPECT_EQ(e.kind(), *c.error);
            EXPECT_EQ(e.path().toStdString(), c.errorPath);
        }
    }

    // The same version 1 bytes fail as version 2, which defaults nothing.
    const QByteArray v1 = "{\"version\":1,\"projects\":[" + project + "],\"tasks\":[" + task + "}]}";
    try {
        TodoFile::decodeSupportedData(v1, 2);
        FAIL();
    } catch (const JSONError& e) {
        EXPECT_EQ(e.kind(), JSONError::Kind::missingKey);
        EXPECT_EQ(e.path(), QStringLiteral("tasks[0].tags"));
    }
    // Apart from the keys it adds, the upgrade keeps every value, even integers beyond 2^53.
    const QByteArray bigOrder = "{\"version\":1,\"projects\":[" +
                                QByteArray(project).replace("\"order\":3", "\"order\":9223372036854775807") +
                                "],\"tasks\":[]}";
    EXPECT_EQ(TodoFile::decodeSupportedData(bigOrder, 1).projects[0].order, std::numeric_limits<qint64>::max());
    // Version 2 data is taken as written, its version number included.
    EXPECT_EQ(TodoFile::decodeSupportedData("{\"version\":7,\"projects\":[],\"tasks\":[],\"tags\":[]}", 2).version, 7);
    EXPECT_EQ(TodoFile::decodeSupportedData(readFixture(QStringLiteral("model/golden-task-file.json")), 2),
              goldenFile());
}

TEST(TodoFile, WritesUuidsUpperCaseAndDatesInWholeSeconds)
{
    TodoTask task = goldenFile().tasks[1];
    // Fractions are dropped by rounding down, not toward zero. So 730000000.999 is written as
    // second 730000000, and -0.25 becomes -1, the last second of 2000; rounding toward zero would
    // have given 2001-01-01T00:00:00Z.
    task.createdAt = Instant::fromSecondsSince2001(730000000.999);
    task.remindAt = Instant::fromSecondsSince2001(-0.25);
    const JSON json = task.toJSON();
    EXPECT_EQ(json[QStringLiteral("createdAt")], JSON(QStringLiteral("2024-02-19T01:46:40Z")));
    EXPECT_EQ(json[QStringLiteral("remindAt")], JSON(QStringLiteral("2000-12-31T23:59:59Z")));
    const TodoTask back = TodoTask::fromJSON(json);
    // The fractions are gone after the round trip, so a task with sub-second dates does not equal
    // its text form read back.
    EXPECT_NE(back, task);
    EXPECT_EQ(back.createdAt, Instant::fromSecondsSince2001(730000000));

    // Letter case is not kept from the input: a lower case id is read and then written in upper
    // case.
    const JSON lower =
        changed(json, {QStringLiteral("id")}, JSON(QStringLiteral("d0d0d0d0-0000-4000-8000-00000000000d")));
    EXPECT_EQ(TodoTask::fromJSON(lower).toJSON()[QStringLiteral("id")],
              JSON(QStringLiteral("D0D0D0D0-0000-4000-8000-00000000000D")));
}

TEST(TodoFile, RefusesToWriteADateTheTextFormCannotCarry)
{
    // The last two values lie just outside the writable range: one second before
    // 0001-01-01T00:00:00Z and one second after 9999-12-31T23:59:59Z. The error must name the
    // date's key path, as decoding errors do.
    for (double s : {std::numeric_limits<double>::quiet_NaN(), 1e300, -63113904001.0, 252423993600.0}) {
        TodoFile file = goldenFile();
        file.tasks[1].createdAt = Instant::fromSecondsSince2001(s);
        try {
            file.encode();
            ADD_FAILURE() << s;
        } catch (const JSONError& e) {
            EXPECT_EQ(e.path(), QStringLiteral("tasks[1].createdAt")) << s;
        }
    }
    // The first and last second of the writable years still round-trip.
    for (double s : {-63113904000.0, 252423993599.0}) {
        TodoFile file = goldenFile();
        file.tasks[1].createdAt = Instant::fromSecondsSince2001(s);
        EXPECT_EQ(TodoFile::decode(file.encode()), file) << s;
    }
}

TEST(TodoFile, SecondsSince2001KeepsDatesExactly)
{
    TodoFile file = goldenFile();
    // These doubles are sensitive to arithmetic. Shifting 5e-324, the smallest positive double, to
    // another epoch and back would give 0, so the number has to be written unshifted and with
    // enough digits to restore the same double.
    file.tasks[0].createdAt = Instant::fromSecondsSince2001(730000000.123456789);
    file.tasks[0].remindAt = Instant::fromSecondsSince2001(1.0 / 3.0);
    file.tasks[0].doneAt = Instant::fromSecondsSince2001(-978307200.000001);
    file.tasks[1].createdAt = Instant::fromSecondsSince2001(5e-324);
    const QByteArray bytes = file.toJSON(DateCoding::secondsSince2001).data();
    // Holds only if the layout is compact and the line feed in the first task's notes is written
    // as an escape.
    EXPECT_FALSE(bytes.contains("\n"));
    const TodoFile back = TodoFile::fromJSON(JSON::parse(bytes), QString(), DateCoding::secondsSince2001);
    EXPECT_EQ(back, file);
    EXPECT_EQ(back.projects[1].order, 9007199254740993LL);
    EXPECT_EQ(back.tags[0].order, std::numeric_limits<qint64>::min());
    // Dates in this form are numbers; text is refused.
    EXPECT_THROW(TodoFile::fromJSON(file.toJSON(), QString(), DateCoding::secondsSince2001), JSONError);
}

TEST(TodoFile, ConvertsThroughTheJSONValue)
{
    const TodoTask task = goldenFile().tasks[0];
    const JSON json = JSON::from(task);
    EXPECT_EQ(json[QStringLiteral("projectId")], JSON(QStringLiteral("6F1C2B9E-0D4A-4C55-9E0B-1A2B3C4D5E6F")));
    // The generic pair, JSON::from and decode, must agree with the types' own conversion.
    EXPECT_EQ(json.decode<TodoTask>(), task);
    JSON project = JSON::from(goldenFile().projects[0]);
    project.object()->remove(QStringLiteral("name"));
    try {
        project.decode<Project>();
        FAIL();
    } catch (const JSONError& e) {
        EXPECT_EQ(e.kind(), JSONError::Kind::missingKey);
        // The project is decoded on its own here, so the path starts at its key, without the
        // projects[0] prefix it would have inside a file.
        EXPECT_EQ(e.path(), QStringLiteral("name"));
    }
}

TEST(TodoFile, VersionOneTaskFormReadsWithoutTags)
{
    JSON json = goldenFile().tasks[1].toJSON();
    json.object()->remove(QStringLiteral("tags"));
    // The last argument says whether tags is required. With false, a missing key reads as an empty
    // list; the default, checked below, refuses it.
    EXPECT_TRUE(TodoTask::fromJSON(json, QString(), DateCoding::iso8601, false).tags.isEmpty());
    EXPECT_THROW(TodoTask::fromJSON(json), JSONError);
}

TEST(TodoFile, StarterHasThreeFreshProjects)
{
    // Two calls are compared to show which parts are fixed: names, colors and order repeat, while
    // ids must differ.
    const TodoFile a = TodoFile::starter();
    const TodoFile b = TodoFile::starter();
    EXPECT_EQ(a.version, 2);
    EXPECT_TRUE(a.tasks.isEmpty());
    EXPECT_TRUE(a.tags.isEmpty());
    const QStringList names = {QStringLiteral("Work"), QStringLiteral("Personal"), QStringLiteral("Home")};
    ASSERT_EQ(a.projects.size(), 3);
    ASSERT_EQ(b.projects.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(a.projects[i].name, names[i]);
        // The starter projects take the first three palette colors in order, so reordering the
        // palette changes them as well.
        EXPECT_EQ(a.projects[i].color, Project::palette()[i]);
        EXPECT_EQ(a.projects[i].order, i);
        EXPECT_EQ(b.projects[i].name, a.projects[i].name);
        EXPECT_EQ(b.projects[i].color, a.projects[i].color);
        EXPECT_NE(b.projects[i].id, a.projects[i].id);
        EXPECT_FALSE(a.projects[i].id.isNull());
    }
}

TEST(TodoFile, PaletteAndPriorityConstants)
{
    ASSERT_EQ(Project::palette().size(), 8);
    EXPECT_EQ(Project::palette().first(), QStringLiteral("#7048C9"));
    EXPECT_EQ(Project::palette().last(), QStringLiteral("#6B7280"));
    // The order of the list counts here, from low to high.
    EXPECT_EQ(PriorityRaw::allCases(), (QList<Priority>{Priority::low, Priority::medium, Priority::high}));
    for (Priority p : PriorityRaw::allCases())
        EXPECT_EQ(PriorityRaw::fromRawValue(PriorityRaw::rawValue(p)), p);
    // Matching is exact: no trimming and no change of letter case. A near miss gives an empty
    // result, not a default priority.
    for (const char* bad : {"", " low", "Low", "MEDIUM", "high "})
        EXPECT_FALSE(PriorityRaw::fromRawValue(QString::fromLatin1(bad))) << bad;
}

TEST(TodoFile, EqualityIsExactAndHashingFollowsIt)
{
    const TodoTask task = goldenFile().tasks[0];
    TodoTask other = task;
    EXPECT_EQ(qHash(task), qHash(other));
    // A difference of one millisecond counts, although both dates would be written as the same
    // text.
    other.createdAt = Instant::fromSecondsSince2001(task.createdAt.secondsSince2001 + 0.001);
    EXPECT_NE(task, other);
    other = task;
    // The order of subtasks is part of a task's value.
    std::swap(other.subtasks[0], other.subtasks[1]);
    EXPECT_NE(task, other);

    TodoTask zero = goldenFile().tasks[1];
    zero.createdAt = Instant::fromSecondsSince2001(0.0);
    TodoTask negativeZero = zero;
    // 0.0 and -0.0 compare equal but differ in their bits. Hashing the raw bits would give equal
    // tasks different hashes and break lookups in hash containers.
    negativeZero.createdAt = Instant::fromSecondsSince2001(-0.0);
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(qHash(zero), qHash(negativeZero));
}
