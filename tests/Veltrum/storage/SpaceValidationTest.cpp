/*
 * Checks the rules a task file must meet before it is stored, the repair of texts that break them,
 * and the sync records made from a file. Most tests start from validFile() and change one thing.
 * The table in ruleCases() is shared: it drives the check of a whole file, the check against an
 * earlier file, and the test that no rule lacks a case. firstBrokenRule() tells which rule failed,
 * while validate() throws the same invalidData error for each of them, so the tests that care
 * about the rule ask the former.
 */
#include "StorageTestSupport.h"

#include "storage/DatabaseError.h"
#include "storage/SpaceValidation.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <QSet>
#include <functional>
#include <limits>

using namespace veltrum;
using pelmora::test::errorOf;
using Rule = SpaceValidation::Rule;

namespace {

Uuid id(int n)
{
    // The number is written in decimal into the last group, so id(10) ends in 000000000010. These
    // ids hold no letters and read the same in upper and lower case; a test about case needs an id
    // of its own.
    return *Uuid::parse(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

QString repeated(const QString& text, int times)
{
    return text.repeated(times);
}

// One project, one tag with two values, one task in the project with a subtask and a tag value, due at
// a time. Every case below breaks exactly one rule of it.
TodoFile validFile()
{
    TodoFile file;
    file.projects = {Project{id(1), QStringLiteral("Work"), QStringLiteral("#FF0000"), 0}};
    file.tags = {Tag{id(2),
                     QStringLiteral("Effort"),
                     QStringLiteral("#00FF00"),
                     0,
                     {TagValue{id(3), QStringLiteral("Low")}, TagValue{id(4), QStringLiteral("High")}}}};
    TodoTask task;
    task.id = id(5);
    task.title = QStringLiteral("Write report");
    task.notes = QStringLiteral("first draft");
    task.projectId = id(1);
    // A leap day, so the valid fixture also shows that the 29th of February passes in a leap year.
    task.due = QStringLiteral("2024-02-29");
    task.dueTime = QStringLiteral("09:30");
    // 09:30 UTC on the due day.
    task.remindAt = Instant::fromSecondsSince1970(1709199000);
    task.createdAt = Instant::fromSecondsSince1970(1709000000);
    task.subtasks = {Subtask{id(6), QStringLiteral("Outline"), false}};
    task.tags = {TaskTag{id(2), id(3)}};
    file.tasks = {task};
    return file;
}

// The change is applied to a fresh valid file, and the rule is the first one the check must then
// report. A change that breaks several rules has to name the earliest.
struct RuleCase {
    const char* name;
    std::function<void(TodoFile&)> breakIt;
    Rule rule;
};

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

const QList<RuleCase>& ruleCases()
{
    // Built on first use and then shared, so a case must work only on the file it is given.
    // Duplicate ids of projects, tasks or tags expect distinctIdentifiers, because that combined
    // rule is met before the separate ones. The limits are broken by as little as possible: 129
    // scalars for a name, 501 for a title, 65537 bytes for notes. The euro sign case has just
    // 21846 characters but three bytes in each, 65538 in all, so it fails only if bytes are
    // counted.
    static const QList<RuleCase> cases = {
        {"version 1", [](TodoFile& f) { f.version = 1; }, Rule::version},
        {"task shares a project id", [](TodoFile& f) { f.tasks[0].id = id(1); }, Rule::distinctIdentifiers},
        {"two projects, one id", [](TodoFile& f) { f.projects.append(f.projects[0]); }, Rule::distinctIdentifiers},
        {"two tasks, one id", [](TodoFile& f) { f.tasks.append(f.tasks[0]); }, Rule::distinctIdentifiers},
        {"two tags, one id", [](TodoFile& f) { f.tags.append(f.tags[0]); }, Rule::distinctIdentifiers},
        {"blank project name", [](TodoFile& f) { f.projects[0].name = QStringLiteral(" \n\u00A0"); },
         Rule::projectName},
        {"tag name of 129 scalars", [](TodoFile& f) { f.tags[0].name = repeated(QStringLiteral("a"), 129); },
         Rule::tagName},
        {"one value id twice in a tag", [](TodoFile& f) { f.tags[0].values[1].id = id(3); }, Rule::distinctTagValueIds},
        {"value name with U+0000", [](TodoFile& f) { f.tags[0].values[0].name = QStringLiteral("L\u0000w"); },
         Rule::tagValueName},
        {"empty task title", [](TodoFile& f) { f.tasks[0].title.clear(); }, Rule::taskTitle},
        {"notes of 65537 bytes", [](TodoFile& f) { f.tasks[0].notes = repeated(QStringLiteral("n"), 65537); },
         Rule::taskNotes},
        {"notes of 65538 bytes in three-byte characters",
         [](TodoFile& f) { f.tasks[0].notes = repeated(QStringLiteral("\u20AC"), 21846); }, Rule::taskNotes},
        {"project not in the file", [](TodoFile& f) { f.tasks[0].projectId = id(99); }, Rule::taskProject},
        {"open task with doneAt", [](TodoFile& f) { f.tasks[0].doneAt = Instant::fromSecondsSince1970(1709100000); },
         Rule::openTaskDoneAt},
        {"createdAt NaN", [](TodoFile& f) { f.tasks[0].createdAt = Instant{nan}; }, Rule::taskCreatedAt},
        {"remindAt infinite", [](TodoFile& f) { f.tasks[0].remindAt = Instant{inf}; }, Rule::taskRemindAt},
        {"doneAt infinite",
         [](TodoFile& f) {
             // Needed first: an open task with doneAt would be reported as openTaskDoneAt, and the
             // check of the date itself would not show.
             f.tasks[0].done = true;
             f.tasks[0].doneAt = Instant{-inf};
         },
         Rule::taskDoneAt},
        {"due 2024-02-30", [](TodoFile& f) { f.tasks[0].due = QStringLiteral("2024-02-30"); }, Rule::taskDue},
        {"due time 24:00", [](TodoFile& f) { f.tasks[0].dueTime = QStringLiteral("24:00"); }, Rule::taskDue},
        {"due time without a day", [](TodoFile& f) { f.tasks[0].due.reset(); }, Rule::dueTimeWithoutDue},
        {"one subtask id twice",
         [](TodoFile& f) {
             // The id is that of the subtask already there; the title is valid, so only the
             // repeated id is wrong.
             f.tasks[0].subtasks.append(Subtask{id(6), QStringLiteral("x")});
         },
         Rule::distinctSubtaskIds},
        {"subtask title of 501 scalars",
         [](TodoFile& f) { f.tasks[0].subtasks[0].title = repeated(QStringLiteral("s"), 501); }, Rule::subtaskTitle},
        {"two values of one tag",
         [](TodoFile& f) {
             // Value 4 does belong to tag 2, so the reference is good and the second entry for the
             // same tag is the only fault.
             f.tasks[0].tags.append(TaskTag{id(2), id(4)});
         },
         Rule::taskTagTwice},
        {"value of another tag",
         [](TodoFile& f) {
             // The new tag and its value are valid in themselves. The task then names tag 2 with
             // value 8, which exists in the file but under tag 7, so a value has to be looked up
             // within its tag.
             f.tags.append(Tag{id(7),
                               QStringLiteral("Place"),
                               QStringLiteral("#0000FF"),
                               1,
                               {TagValue{id(8), QStringLiteral("Home")}}});
             f.tasks[0].tags[0].valueId = id(8);
         },
         Rule::taskTagReference},
        {"tag not in the file", [](TodoFile& f) { f.tasks[0].tags[0].tagId = id(98); }, Rule::taskTagReference},
    };
    return cases;
}

TEST(SpaceValidationTest, TheFixtureIsValid)
{
    // The baseline of the whole table: if the fixture broke a rule itself, a case could fail for
    // that reason and not for its own.
    EXPECT_EQ(SpaceValidation::firstBrokenRule(validFile()), std::nullopt);
    EXPECT_NO_THROW(SpaceValidation::validate(validFile()));
}

TEST(SpaceValidationTest, EachRuleHasAMinimalFailingFixture)
{
    for (const RuleCase& c : ruleCases()) {
        SCOPED_TRACE(c.name);
        TodoFile file = validFile();
        c.breakIt(file);
        EXPECT_EQ(SpaceValidation::firstBrokenRule(file), c.rule);
        // The error does not carry the rule, so the line above is what tells the cases apart.
        EXPECT_EQ(errorOf<DatabaseError>([&] { SpaceValidation::validate(file); }), DatabaseError::invalidData());
    }
}

// Validating against an earlier valid file tests only what changed; the answer must be the whole
// validation's. The earlier file holds a second task that every broken file keeps unchanged.
TEST(SpaceValidationTest, ValidatingAgainstAnEarlierFileGivesTheWholeAnswer)
{
    TodoFile earlier = validFile();
    TodoTask other = earlier.tasks[0];
    // A fresh id keeps the two tasks distinct. The project and the tag value are still shared with
    // the first task, so changes to those lists touch this task too.
    other.id = id(20);
    other.subtasks = {Subtask{id(21), QStringLiteral("Other"), true}};
    earlier.tasks.prepend(other);
    ASSERT_NO_THROW(SpaceValidation::validate(earlier));

    for (const RuleCase& c : ruleCases()) {
        SCOPED_TRACE(c.name);
        TodoFile file = validFile();
        c.breakIt(file);
        // Added after the break, because the cases edit tasks[0]; the other way round they would
        // change the task that is meant to stay as it was.
        file.tasks.prepend(other);
        EXPECT_EQ(errorOf<DatabaseError>([&] { SpaceValidation::validate(file, earlier); }),
                  DatabaseError::invalidData());
    }

    TodoFile edited = earlier;
    // Index 1 is the fixture's own task, since the unchanged one was put in front of it. A valid
    // edit has to pass just as a broken one has to fail.
    edited.tasks[1].title = QStringLiteral("Rewritten");
    edited.tasks[1].tags.clear();
    EXPECT_NO_THROW(SpaceValidation::validate(edited, earlier));
    // A project removed under an unchanged task that names it is found, though no task changed.
    TodoFile withoutProject = earlier;
    // Both tasks still name project 1 and are equal to their earlier versions, so looking only at
    // changed tasks would miss the broken reference.
    withoutProject.projects.clear();
    EXPECT_EQ(errorOf<DatabaseError>([&] { SpaceValidation::validate(withoutProject, earlier); }),
              DatabaseError::invalidData());
    // Tasks that swap places are tested whole: two now share an id.
    TodoFile swapped = earlier;
    // Both tasks now carry id(5). That id is known from the earlier file, so the duplicate shows
    // only when the ids of the new file are compared with each other.
    swapped.tasks[0].id = swapped.tasks[1].id;
    EXPECT_EQ(errorOf<DatabaseError>([&] { SpaceValidation::validate(swapped, earlier); }),
              DatabaseError::invalidData());
}

TEST(SpaceValidationTest, EveryRuleIsCoveredByTheTable)
{
    QSet<int> covered;
    for (const RuleCase& c : ruleCases())
        covered.insert(int(c.rule));
    // Separate project, task and tag duplicates always meet the combined rule first.
    covered << int(Rule::distinctProjectIds) << int(Rule::distinctTaskIds) << int(Rule::distinctTagIds);
    // Relies on the rules being numbered from 0 without gaps and on taskTagReference being the
    // last one. A new rule belongs before it and needs a row in the table, or the two numbers
    // differ.
    EXPECT_EQ(covered.size(), int(Rule::taskTagReference) + 1);
}

TEST(SpaceValidationTest, ValidTextCountsScalarsUntrimmed)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype limit;
        bool valid;
    };
    // Each of the two scalars takes two UTF-16 units, so 64 flags are 128 scalars but 256 units.
    // Their passing at a limit of 128 rules out counting units.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // two scalars, one grapheme
    // White space counts towards the length but cannot be the whole text: 126 letters between two
    // spaces make 128 and pass, 127 make 129 and fail. A combining accent is a scalar of its own,
    // so e, the accent and 127 letters also make 129. QStringLiteral takes its length from the
    // literal, so U+0000 really is inside the string and does not end it.
    const QList<Case> cases = {
        {"128 letters", repeated(QStringLiteral("a"), 128), 128, true},
        {"129 letters", repeated(QStringLiteral("a"), 129), 128, false},
        {"126 letters between spaces", QStringLiteral(" %1 ").arg(repeated(QStringLiteral("a"), 126)), 128, true},
        {"127 letters between spaces", QStringLiteral(" %1 ").arg(repeated(QStringLiteral("a"), 127)), 128, false},
        {"64 flags are 128 scalars", repeated(flag, 64), 128, true},
        {"combining accent counts two", QStringLiteral("e\u0301") + repeated(QStringLiteral("a"), 127), 128, false},
        {"word between spaces", QStringLiteral(" Work "), 128, true},
        {"only spaces", QStringLiteral("   "), 128, false},
        {"line breaks and no-break spaces", QStringLiteral("\n\u00A0\u2028\u3000"), 128, false},
        {"500 scalars", repeated(QStringLiteral("t"), 500), 500, true},
        {"501 scalars", repeated(QStringLiteral("t"), 501), 500, false},
        {"U+0000 inside", QStringLiteral("a\u0000b"), 500, false},
        {"zero-width space is not white space", QStringLiteral("\u200B"), 128, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpaceValidation::validText(c.text, c.limit), c.valid);
    }
}

TEST(SpaceValidationTest, AcceptedEdgeCases)
{
    struct Case {
        const char* name;
        std::function<void(TodoFile&)> change;
    };
    // The allowed side of the rules in the table: 65536 bytes of notes pass where 65537 fail, and
    // a done task may lack doneAt although an open one may not have it.
    const QList<Case> cases = {
        {"name with spaces around it", [](TodoFile& f) { f.projects[0].name = QStringLiteral("  Work  "); }},
        {"notes of 65536 bytes", [](TodoFile& f) { f.tasks[0].notes = repeated(QStringLiteral("n"), 65536); }},
        {"empty notes", [](TodoFile& f) { f.tasks[0].notes.clear(); }},
        {"done without doneAt", [](TodoFile& f) { f.tasks[0].done = true; }},
        {"no project", [](TodoFile& f) { f.tasks[0].projectId.reset(); }},
        {"due day without a time", [](TodoFile& f) { f.tasks[0].dueTime.reset(); }},
        {"one subtask id in two tasks",
         [](TodoFile& f) {
             TodoTask other = f.tasks[0];
             // Only the task id changes. The copy keeps subtask 6, which is allowed because
             // subtask ids need to be distinct only within one task.
             other.id = id(20);
             f.tasks.append(other);
         }},
        {"one value id in two tags",
         [](TodoFile& f) {
             // Value 3 now exists under tags 2 and 21. The task's entry names the tag as well as
             // the value, so it still has a single meaning.
             f.tags.append(Tag{id(21),
                               QStringLiteral("Other"),
                               QStringLiteral("#000000"),
                               1,
                               {TagValue{id(3), QStringLiteral("Low")}}});
         }},
        {"an order and priority of any value", [](TodoFile& f) { f.projects[0].order = -7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TodoFile file = validFile();
        c.change(file);
        EXPECT_EQ(SpaceValidation::firstBrokenRule(file), std::nullopt);
    }
}

TEST(SpaceValidationTest, RefusedDueDaysAndTimes)
{
    // Two kinds of refusal: days that do not exist, such as the 29th of February in 2023, and
    // spellings other than four, two and two ASCII digits, such as a month without its zero,
    // full-width digits or a closing line break.
    for (const QString& due : {QStringLiteral("2024-02-30"), QStringLiteral("2024-2-05"), QStringLiteral("24-02-05"),
                               QStringLiteral("2024-02-05\n"), QStringLiteral("２０２４-02-05"),
                               QStringLiteral("2023-02-29"), QStringLiteral("")}) {
        SCOPED_TRACE(due.toStdString());
        TodoFile file = validFile();
        file.tasks[0].due = due;
        EXPECT_EQ(SpaceValidation::firstBrokenRule(file), Rule::taskDue);
        // Behind tasks due on one real day, which is worked out once.
        TodoFile many = validFile();
        many.tasks[0].due = QStringLiteral("2024-02-29");
        for (const QString& later : {QStringLiteral("2024-02-29"), due}) {
            TodoTask task = many.tasks[0];
            // A copied id would break distinctIdentifiers, which would be reported in place of the
            // due day.
            task.id = Uuid::generate();
            task.due = later;
            many.tasks.append(task);
        }
        // Three tasks by now: two due on the real day and a last one with the bad text. What was
        // found for the real day must not be taken over for the bad one.
        EXPECT_EQ(SpaceValidation::firstBrokenRule(many), Rule::taskDue);
        // Without the last task the file is valid, so the bad day alone caused the failure.
        many.tasks.removeLast();
        EXPECT_EQ(SpaceValidation::firstBrokenRule(many), std::nullopt);
    }
    // Times have no rule of their own and are reported as taskDue. The fixture's day stays in
    // place, so dueTimeWithoutDue does not come into it. Both digits of the hour are required.
    for (const QString& time : {QStringLiteral("9:30"), QStringLiteral("24:00"), QStringLiteral("12:60")}) {
        SCOPED_TRACE(time.toStdString());
        TodoFile file = validFile();
        file.tasks[0].dueTime = time;
        EXPECT_EQ(SpaceValidation::firstBrokenRule(file), Rule::taskDue);
    }
}

TEST(SpaceValidationTest, NotesCountUtf8Bytes)
{
    TodoFile file = validFile();
    // As a count of characters this would be well within 65536.
    file.tasks[0].notes = repeated(QStringLiteral("\u20AC"), 30000); // 90000 bytes in 30000 characters
    EXPECT_EQ(SpaceValidation::firstBrokenRule(file), Rule::taskNotes);
}

TEST(SpaceValidationTest, VersionOneIsRefusedEvenWithoutTags)
{
    // With no projects, tags or tasks there is nothing else to refuse, so the version alone
    // decides both answers.
    TodoFile file;
    file.version = 1;
    EXPECT_EQ(SpaceValidation::firstBrokenRule(file), Rule::version);
    file.version = 2;
    EXPECT_EQ(SpaceValidation::firstBrokenRule(file), std::nullopt);
}

TEST(SpaceValidationTest, TypedRecordsGiveOneEntryPerItemUnderUpperCaseKeys)
{
    TodoFile file = validFile();
    file.projects.append(Project{id(10), QStringLiteral("Home"), QStringLiteral("#123456"), 1});
    TodoTask second = file.tasks[0];
    second.id = id(11);
    TodoTask third = file.tasks[0];
    // Has letters in its first group, so its upper-case key differs from the text it was parsed
    // from; with the ids of id() that difference would not show.
    third.id = *Uuid::parse(QStringLiteral("abcdef00-0000-4000-8000-000000000012"));
    file.tasks << second << third;

    const QMap<QString, SyncEntry> records = SpaceValidation::typedRecords(file);
    // Two projects, one tag and three tasks. Subtasks and tag values stay inside the record of
    // their owner and get no entry.
    ASSERT_EQ(records.size(), 6);
    const QString upperKey = QStringLiteral("ABCDEF00-0000-4000-8000-000000000012");
    // On a const QMap a missing key yields a default entry and no error, so its presence is
    // settled before the entry is read.
    ASSERT_TRUE(records.contains(upperKey));
    EXPECT_EQ(records[upperKey].kind, RecordKind::task);
    // The id inside the record is in upper case too, equal to the key.
    EXPECT_EQ(records[upperKey].data.object().value(QStringLiteral("id")), JSON(upperKey));
    EXPECT_EQ(records[id(1).upper()].kind, RecordKind::project);
    EXPECT_EQ(records[id(10).upper()].kind, RecordKind::project);
    EXPECT_EQ(records[id(2).upper()].kind, RecordKind::tag);
    EXPECT_EQ(records[id(5).upper()].kind, RecordKind::task);
    EXPECT_EQ(records[id(11).upper()].kind, RecordKind::task);
    for (const SyncEntry& entry : records)
        EXPECT_FALSE(entry.data.object().contains(QStringLiteral("edited")));
    // Task records are made when read, each as the task's own task-file form.
    const QMap<QString, SyncEntry> unread = SpaceValidation::typedRecords(file);
    for (const TodoTask& task : file.tasks) {
        const SyncEntry& entry = unread[task.id.upper()];
        // Has to come before the comparison below, which reads the data. The map is a new one for
        // the same reason: records in the first map have been read already.
        EXPECT_TRUE(entry.data.deferred());
        EXPECT_TRUE(JSON::identical(entry.data, *task.toJSON(DateCoding::iso8601).object()));
    }
    // A record not made yet is the task as it was: a later change to the file does not reach it.
    TodoFile changing = file;
    const QMap<QString, SyncEntry> before = SpaceValidation::typedRecords(changing);
    // Kept before the edit, as the expected value. The record is first read after the title has
    // changed, which is when a link back to the live file would show.
    const QString title = changing.tasks[1].title;
    changing.tasks[1].title = QStringLiteral("Changed afterwards");
    EXPECT_EQ(before[changing.tasks[1].id.upper()].data.object().value(QStringLiteral("title")), JSON(title));
    // A task whose record cannot be made fails at once, as the encoder reports it.
    TodoFile unwritable = file;
    // Far beyond the year 9999, which ends at about 2.5e11 seconds.
    unwritable.tasks[1].remindAt = Instant::fromSecondsSince1970(1e13);
    try {
        (void)SpaceValidation::typedRecords(unwritable);
        // Nothing reads a record here, so the error has to come from the call itself, although the
        // records are made later.
        ADD_FAILURE() << "a date beyond the year 9999 was taken";
    } catch (const JSONError& error) {
        // The path starts at the task, not at the file, so it is the bare field name without the
        // task's index.
        EXPECT_EQ(error.path(), QStringLiteral("remindAt"));
    }

    // Items sharing an id (files that break the rules still get records): the first of one kind counts,
    // a later kind replaces an earlier one.
    TodoFile shared = file;
    TodoTask again = shared.tasks[1];
    again.title = QStringLiteral("Second of one id");
    shared.tasks.prepend(again);  // now first, so its record counts
    // Copied before the unwritable date is set on tasks[2] below. The copy becomes the record for
    // id(10) and does get encoded, so with that date the whole call would fail.
    shared.tasks.append(shared.tasks[2]);
    shared.tasks.last().id = id(10); // the project Home's id
    // An item that does not count is not encoded: a date no text can hold does not matter there.
    shared.tasks[2].createdAt = Instant::fromSecondsSince1970(1e13);
    Tag tagOfProject = shared.tags[0];
    tagOfProject.id = id(1);         // the first project's id
    shared.tags.append(tagOfProject);
    const QMap<QString, SyncEntry> mixed = SpaceValidation::typedRecords(shared);
    // The keys are 1, 2, 5, 10, 11 and the one with letters. The second task of id(11) adds none,
    // and the task and the tag with project ids take the places of the projects.
    EXPECT_EQ(mixed.size(), 6);
    EXPECT_EQ(mixed[id(11).upper()].data.object().value(QStringLiteral("title")), JSON(again.title));
    EXPECT_EQ(mixed[id(10).upper()].kind, RecordKind::task);
    EXPECT_EQ(mixed[id(1).upper()].kind, RecordKind::tag);
    EXPECT_TRUE(std::is_sorted(mixed.keyBegin(), mixed.keyEnd()));
}

TEST(SpaceValidationTest, RepairBringsTextsWithinTheLimits)
{
    const QString emoji = QStringLiteral("\U0001F3F3\uFE0F\u200D\U0001F308"); // 4 scalars, 7 UTF-16 units
    struct Case {
        const char* name;
        QString given;
        qsizetype limit;
        QString expected;
    };
    // U+0000 is removed and the text cut before it is tested for being blank: a lone U+0000 and
    // 128 spaces followed by x both end as Untitled. In the case cut inside an emoji, one letter
    // and 31 emoji make 125 scalars, so three more fit; left(4) is those three, the first of them
    // taking two UTF-16 units, and the last scalar is dropped whole.
    const QList<Case> cases = {
        {"blank becomes Untitled", QStringLiteral(" \t "), 500, QStringLiteral("Untitled")},
        {"empty becomes Untitled", QString(), 128, QStringLiteral("Untitled")},
        {"valid text is kept as it is", QStringLiteral("  Keep me "), 128, QStringLiteral("  Keep me ")},
        {"cut at the limit", repeated(QStringLiteral("x"), 130), 128, repeated(QStringLiteral("x"), 128)},
        // 33 four-scalar emoji: 132 scalars; the cut keeps 32 whole ones and splits no surrogate pair.
        {"33 emoji cut on a scalar boundary", repeated(emoji, 33), 128, repeated(emoji, 32)},
        {"cut inside a pair of one emoji", QStringLiteral("a") + repeated(emoji, 32), 128,
         QStringLiteral("a") + repeated(emoji, 31) + emoji.left(4)},
        {"U+0000 removed", QStringLiteral("a\u0000b"), 128, QStringLiteral("ab")},
        {"only U+0000", QStringLiteral("\u0000"), 128, QStringLiteral("Untitled")},
        {"white space left after the cut", repeated(QStringLiteral(" "), 128) + QStringLiteral("x"), 128,
         QStringLiteral("Untitled")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString repaired = SpaceValidation::repairText(c.given, c.limit);
        EXPECT_EQ(repaired, c.expected);
        // Ties the repair to the check: whatever repairText() returns for a limit, validText() has
        // to accept for the same limit.
        EXPECT_TRUE(SpaceValidation::validText(repaired, c.limit));
        EXPECT_TRUE(Text::isValidUtf16(repaired));
    }
}

TEST(SpaceValidationTest, RepairCutsNotesOnAScalarBoundary)
{
    // 65534 bytes of letters and an emoji of four bytes make 65538, over the limit of 65536. The
    // emoji goes as a whole, and so does the b behind it, though one byte would still fit: the
    // result is the beginning of the text, with nothing pulled forward.
    const QString notes = repeated(QStringLiteral("a"), 65534) + QStringLiteral("\U0001F600b");
    const QString repaired = SpaceValidation::repairNotes(notes);
    EXPECT_EQ(repaired, repeated(QStringLiteral("a"), 65534));
    // 21845 characters of three bytes are 65535 bytes; one more would make 65538.
    EXPECT_EQ(SpaceValidation::repairNotes(repeated(QStringLiteral("\u20AC"), 30000)).size(), 21845);
    // Unlike names and titles, notes keep U+0000, and a text within the limit comes back
    // unchanged.
    EXPECT_EQ(SpaceValidation::repairNotes(QStringLiteral("short\u0000notes")), QStringLiteral("short\u0000notes"));
}

TEST(SpaceValidationTest, RepairedFileOfBadTextsPassesValidation)
{
    TodoFile file = validFile();
    file.projects[0].name = QString();
    file.tags[0].name = repeated(QStringLiteral("\U0001F3F3\uFE0F\u200D\U0001F308"), 33);
    file.tags[0].values[0].name = QStringLiteral("   ");
    file.tasks[0].title = QStringLiteral("\u3000");
    file.tasks[0].notes = repeated(QStringLiteral("\u20AC"), 30000);
    // 600 scalars against a limit of 500, so the repaired title is 500 long.
    file.tasks[0].subtasks[0].title = repeated(QStringLiteral("s"), 600);
    // Makes sure there is something to repair; with a valid file the checks below would say
    // little.
    ASSERT_TRUE(SpaceValidation::firstBrokenRule(file).has_value());

    const TodoFile repaired = SpaceValidation::repair(file);
    EXPECT_EQ(SpaceValidation::firstBrokenRule(repaired), std::nullopt);
    EXPECT_EQ(repaired.projects[0].name, QStringLiteral("Untitled"));
    EXPECT_EQ(repaired.tasks[0].title, QStringLiteral("Untitled"));
    EXPECT_EQ(repaired.tasks[0].subtasks[0].title.size(), 500);
    // Only texts change.
    TodoFile textsRestored = repaired;
    // Puts the given texts back into the repaired copy. What is not put back, such as the task's
    // id, dates, project and tags, is compared as the repair left it.
    textsRestored.projects = file.projects;
    textsRestored.tags = file.tags;
    textsRestored.tasks[0].title = file.tasks[0].title;
    textsRestored.tasks[0].notes = file.tasks[0].notes;
    textsRestored.tasks[0].subtasks = file.tasks[0].subtasks;
    EXPECT_EQ(textsRestored, file);
    // A valid file is left as it is.
    EXPECT_EQ(SpaceValidation::repair(validFile()), validFile());
}

} // namespace
