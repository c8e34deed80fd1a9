#include "StorageTestSupport.h"
#include "TestEnvironment.h"

#include "model/TaskDates.h"
#include "storage/Backup.h"
#include "storage/BackupError.h"

#include <gtest/gtest.h>

#include <functional>
#include <time.h>

using namespace veltrum;
using pelmora::test::errorOf;
using pelmora::test::readFixture;

namespace {

// The parse result is dereferenced without a check, so pass only well-formed UUID literals. The
// constants below are built during static initialisation, before any test runs.
Uuid id(const char* text)
{
    return *Uuid::parse(QString::fromLatin1(text));
}

const Uuid projectA = id("6F1C2B9E-0D4A-4C55-9E0B-1A2B3C4D5E6F");
const Uuid projectB = id("0A0B0C0D-1E2F-4A5B-8C9D-AABBCCDDEEFF");
// The two task ids differ only in their last digit, so a comparison that stops early would take
// them for duplicates.
const Uuid taskA = id("C0FFEE00-1234-4567-89AB-CDEF01234567");
const Uuid taskB = id("C0FFEE00-1234-4567-89AB-CDEF01234568");
const Uuid subA = id("5B5B5B5B-0000-4000-8000-000000000001");
const Uuid subB = id("5B5B5B5B-0000-4000-8000-000000000002");
const Uuid tagA = id("11111111-2222-4333-8444-555555555555");
const Uuid valueA = id("AAAAAAAA-0000-4000-8000-000000000001");

// A file that every check accepts; the cases break one thing each.
TodoFile validFile()
{
    // The two tasks differ on purpose. The first has a project, a due day, a time and a tag; the
    // second has none of these, so a case can add a single field to it, such as a time without a
    // day.
    TodoFile file;
    file.projects = {Project{projectA, QStringLiteral("Work"), QStringLiteral("#7048C9"), 0},
                     Project{projectB, QStringLiteral("Home"), QStringLiteral("#1F8A7A"), 1}};
    file.tags = {
        Tag{tagA, QStringLiteral("Energy"), QStringLiteral("#2F5BBF"), 0, {TagValue{valueA, QStringLiteral("Low")}}}};
    TodoTask first;
    first.id = taskA;
    first.title = QStringLiteral("Send the report");
    first.projectId = projectA;
    // A real leap day. Changing only the year to 2023 gives a well-formed date that does not
    // exist, which a later case relies on.
    first.due = QStringLiteral("2024-02-29");
    // The last minute of a day, so the valid file also covers the upper limit; 24:00 is the
    // refused neighbour.
    first.dueTime = QStringLiteral("23:59");
    first.createdAt = Instant::fromSecondsSince1970(1709107200);
    first.subtasks = {Subtask{subA, QStringLiteral("Draft"), false}, Subtask{subB, QStringLiteral("Send"), false}};
    first.tags = {TaskTag{tagA, valueA}};
    TodoTask second;
    second.id = taskB;
    second.title = QStringLiteral("Water the plants");
    second.createdAt = Instant::fromSecondsSince1970(1709020800);
    // Subtask ids have to be unique within one task, not across the file. Reusing subA here makes
    // every test of the valid file cover that rule.
    second.subtasks = {Subtask{subA, QStringLiteral("Same subtask id in another task"), true}};
    file.tasks = {first, second};
    return file;
}

// Edits the JSON tree after conversion, so a case can drop a key or give it the wrong type. The
// callback changes the tree in place, and the result is the text of the changed tree.
QByteArray withRoot(const std::function<void(JSON::Object&)>& change)
{
    JSON json = validFile().toJSON();
    change(*json.object());
    return json.pretty();
}

TEST(Backup, ReadsOnlyVersionsOneAndTwo)
{
    // An empty error means that decoding must succeed. A whole number outside 1 and 2 is reported
    // with its value, while a missing, textual or fractional version is a format error. The
    // version is judged before the other fields: {"version":3} lacks projects and tasks, yet gives
    // unsupportedVersion(3) and not invalidFormat.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<BackupError> error;
    } cases[] = {
        {"version 2", validFile().encode(), std::nullopt},
        {"version 1", readFixture(QStringLiteral("storage/backup/version1.json")), std::nullopt},
        {"version 3", withRoot([](JSON::Object& o) { o[QStringLiteral("version")] = JSON(3); }),
         BackupError::unsupportedVersion(3)},
        {"version 0", withRoot([](JSON::Object& o) { o[QStringLiteral("version")] = JSON(0); }),
         BackupError::unsupportedVersion(0)},
        {"version -1", withRoot([](JSON::Object& o) { o[QStringLiteral("version")] = JSON(-1); }),
         BackupError::unsupportedVersion(-1)},
        {"version 3 with nothing else", "{\"version\":3}", BackupError::unsupportedVersion(3)},
        {"missing version", withRoot([](JSON::Object& o) { o.remove(QStringLiteral("version")); }),
         BackupError::invalidFormat()},
        {"version as text", withRoot([](JSON::Object& o) { o[QStringLiteral("version")] = JSON(QStringLiteral("2")); }),
         BackupError::invalidFormat()},
        {"fractional version", withRoot([](JSON::Object& o) { o[QStringLiteral("version")] = JSON(1.5); }),
         BackupError::invalidFormat()},
        {"empty file", QByteArray(), BackupError::invalidFormat()},
        {"JSON array", "[{\"version\":2}]", BackupError::invalidFormat()},
        {"not JSON", "version: 2", BackupError::invalidFormat()},
        {"version 2 without tags", withRoot([](JSON::Object& o) { o.remove(QStringLiteral("tags")); }),
         BackupError::invalidFormat()},
        {"bad task field", withRoot([](JSON::Object& o) {
             (*o[QStringLiteral("tasks")].array())[0].object()->insert(QStringLiteral("priority"),
                                                                       JSON(QStringLiteral("High")));
         }),
         BackupError::invalidFormat()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error) {
            EXPECT_EQ(errorOf<BackupError>([&] { Backup::decode(c.bytes); }), *c.error);
        } else {
            // Version 1 input is upgraded while it is read, so 2 is expected for both accepted
            // versions.
            EXPECT_EQ(Backup::decode(c.bytes).version, 2);
        }
    }
    EXPECT_EQ(BackupError::unsupportedVersion(3).description(),
              "This backup uses unsupported data version 3. Its contents have not been changed.");
}

TEST(Backup, VersionOneComesBackAsVersionTwoWithEmptyTagLists)
{
    const TodoFile file = Backup::decode(readFixture(QStringLiteral("storage/backup/version1.json")));
    EXPECT_EQ(file.version, 2);
    EXPECT_TRUE(file.tags.isEmpty());
    // Fatal on a mismatch, because the lines below index tasks 0 and 1 directly.
    ASSERT_EQ(file.tasks.size(), 2);
    for (const TodoTask& task : file.tasks)
        EXPECT_TRUE(task.tags.isEmpty());
    // value(0) gives a default project when the list is empty, so a lost project fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(file.projects.value(0).id, projectA);
    EXPECT_EQ(file.tasks[0].projectId, projectA);
    EXPECT_EQ(file.tasks[0].subtasks.size(), 1);
    EXPECT_EQ(file.tasks[1].notes, QStringLiteral("Balcony"));
}

TEST(Backup, DanglingAndRepeatedTaskTagsAreDroppedNotRefused)
{
    // A task's reference to a missing tag or value does not make the backup unreadable. That is
    // milder than a missing project, which validation refuses.
    const TodoFile file = Backup::decode(readFixture(QStringLiteral("storage/backup/dangling-task-tags.json")));
    ASSERT_EQ(file.tasks.size(), 1);
    // A deleted value, an unknown tag, then the first valid value; the second value of the same tag goes too.
    EXPECT_EQ(file.tasks[0].tags, (QList<TaskTag>{TaskTag{tagA, id("AAAAAAAA-0000-4000-8000-000000000002")}}));
}

TEST(Backup, DuplicateTagIdentifiersAreRefusedBeforeCleaning)
{
    TodoFile file = validFile();
    // The copy repeats both the tag id and the id of its value. Decoding must report this and not
    // quietly drop one of the two, although it does tidy the tags of tasks.
    file.tags.append(file.tags[0]);
    EXPECT_EQ(errorOf<BackupError>([&] { Backup::decode(file.encode()); }), BackupError::duplicateIdentifiers());
}

TEST(Backup, ValidationReportsTheFirstProblem)
{
    // The order pinned here is duplicate ids, then blank project names, then for a task its
    // project, its due day and its time. Blank covers tabs, line feeds and the ideographic space
    // U+3000, as well as an empty name.
    const struct {
        const char* name;
        std::function<void(TodoFile&)> change;
        std::optional<BackupError> error;
    } cases[] = {
        {"valid, one subtask id in two tasks", [](TodoFile&) {}, std::nullopt},
        {"version 1 in memory", [](TodoFile& f) { f.version = 1; }, BackupError::unsupportedVersion(1)},
        {"two tags with one value id",
         [](TodoFile& f) {
             f.tags[0].values.append(TagValue{valueA, QStringLiteral("Again")});
         },
         BackupError::duplicateIdentifiers()},
        {"two tasks with one id", [](TodoFile& f) { f.tasks[1].id = taskA; }, BackupError::duplicateIdentifiers()},
        {"two projects with one id", [](TodoFile& f) { f.projects[1].id = projectA; },
         BackupError::duplicateIdentifiers()},
        {"two subtasks with one id in one task", [](TodoFile& f) { f.tasks[0].subtasks[1].id = subA; },
         BackupError::duplicateIdentifiers()},
        {"duplicates before a blank project name",
         [](TodoFile& f) {
             f.projects[0].name = QStringLiteral(" ");
             f.tasks[1].id = taskA;
         },
         BackupError::duplicateIdentifiers()},
        {"blank project name", [](TodoFile& f) { f.projects[1].name = QStringLiteral(" \t\n\u3000"); },
         BackupError::blankProjectName()},
        {"blank project name after an earlier bad due day",
         [](TodoFile& f) {
             // The bad day is in the first task and the blank name in the second project. The name
             // is still reported, so all projects are checked before any task's dates.
             f.tasks[0].due = QStringLiteral("2023-02-29");
             f.projects[1].name = QString();
         },
         BackupError::blankProjectName()},
        {"missing project", [](TodoFile& f) { f.tasks[1].projectId = id("DEADBEEF-0000-4000-8000-000000000000"); },
         BackupError::missingProject()},
        {"missing project before a bad due day",
         [](TodoFile& f) {
             f.tasks[0].projectId = id("DEADBEEF-0000-4000-8000-000000000000");
             f.tasks[0].due = QStringLiteral("2024-13-01");
         },
         BackupError::missingProject()},
        {"no such day", [](TodoFile& f) { f.tasks[0].due = QStringLiteral("2023-02-29"); },
         BackupError::invalidDueDate()},
        {"one-digit month", [](TodoFile& f) { f.tasks[0].due = QStringLiteral("2024-2-09"); },
         BackupError::invalidDueDate()},
        {"one-digit day", [](TodoFile& f) { f.tasks[0].due = QStringLiteral("2024-02-9"); },
         BackupError::invalidDueDate()},
        {"five-digit year", [](TodoFile& f) { f.tasks[0].due = QStringLiteral("12024-02-09"); },
         BackupError::invalidDueDate()},
        {"trailing line feed", [](TodoFile& f) { f.tasks[0].due = QStringLiteral("2024-02-09\n"); },
         BackupError::invalidDueDate()},
        {"bad day before a bad time",
         [](TodoFile& f) {
             // Both fields are wrong, and the day wins because it is looked at before the time.
             f.tasks[0].due = QStringLiteral("2024-02-30");
             f.tasks[0].dueTime = QStringLiteral("24:00");
         },
         BackupError::invalidDueDate()},
        {"time 24:00", [](TodoFile& f) { f.tasks[0].dueTime = QStringLiteral("24:00"); },
         BackupError::invalidDueTime()},
        {"time without a due day", [](TodoFile& f) { f.tasks[1].dueTime = QStringLiteral("09:00"); },
         BackupError::invalidDueTime()},
        {"unchecked fields pass",
         [](TodoFile& f) {
             // An empty title, an empty tag name and a colour that is not in hex form are all
             // accepted. Refusing them in validation would make such backups unreadable.
             f.tasks[0].title = QString();
             f.tags[0].name = QString();
             f.projects[0].color = QStringLiteral("red");
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh file, so the changes do not add up.
        TodoFile file = validFile();
        c.change(file);
        if (c.error) {
            EXPECT_EQ(errorOf<BackupError>([&] { Backup::validate(file); }), *c.error);
            // The version 1 case is left out because decode accepts version 1 and upgrades it,
            // whereas validate wants the upgraded form.
            if (file.version == 2) { // reading goes through the same checks
                EXPECT_EQ(errorOf<BackupError>([&] { Backup::decode(file.encode()); }), *c.error);
            }
        } else {
            EXPECT_NO_THROW(Backup::validate(file));
            // Compares the whole file, so a field lost or altered on the way through JSON fails
            // here too.
            EXPECT_EQ(Backup::decode(file.encode()), file);
        }
    }
}

TEST(Backup, DueDaysAreJudgedInUtcWhateverTheMachineZone)
{
    // Samoa skipped 30 December 2011: in its own zone that day has no start.
    const QString skipped = QStringLiteral("2011-12-30");
    // Proves that the zone matters for this day. Without it the test could pass on time zone data
    // that does not skip the day, and would then show nothing.
    ASSERT_FALSE(TaskDates::date(skipped, Calendar(QTimeZone("Pacific/Apia"))));

    {
        // The C library rereads TZ on tzset, so it is called after the variable is set and once
        // more after this block has ended and the override is gone. Otherwise later tests could
        // run in the Samoan zone.
        pelmora::test::ScopedEnv zone("TZ", "Pacific/Apia");
        ::tzset();
        TodoFile file = validFile();
        file.tasks[0].due = skipped;
        EXPECT_NO_THROW(Backup::validate(file));
        EXPECT_EQ(Backup::decode(file.encode()).tasks[0].due, skipped);
    }
    ::tzset();
}

} // namespace
