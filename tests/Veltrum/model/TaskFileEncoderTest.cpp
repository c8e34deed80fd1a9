// The reusing encoder must give exactly the bytes of the straightforward one, whatever changed between
// two files: edits, additions, removals, moves, and items that differ only in what the text form drops.
// A new encoder writes every item from its fields without the JSON maps: that text must match too, for
// every field and the strings and dates that are hard to write.

#include "model/TaskFileEncoder.h"

#include "RuleFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace veltrum;
using veltrum::testing::uid;

namespace {

// Random files and random edits come from one seed, so a failing seed can be run again. The engine
// and the id counter are shared by the methods: ids never repeat within one Files, and one more
// draw anywhere changes what is generated after it.
class Files {
public:
    explicit Files(quint32 seed) : m_random(seed) {}

    // Projects and tags have to exist before the tasks, because task() picks its project and its
    // tag values from the file as filled so far. The other way round no task would refer to
    // anything.
    TodoFile first()
    {
        TodoFile file;
        for (int i = 0; i < 3; ++i)
            file.projects.append(project());
        for (int i = 0; i < 2; ++i)
            file.tags.append(tag());
        for (int i = 0; i < 12; ++i)
            file.tasks.append(task(file));
        return file;
    }

    // One to three random changes of the kinds a user makes, and some the text form cannot tell apart.
    TodoFile changed(TodoFile file)
    {
        const int changes = pick(1, 3);
        for (int c = 0; c < changes; ++c) {
            QList<TodoTask>& tasks = file.tasks;
            // Cases 0 to 6 come up once in ten draws each, while 7, 8 and 9 all land in the
            // default, so editing a task is the commonest change. The emptiness checks matter
            // because the file may have no items at all, and pick(0, -1) would ask the
            // distribution for an impossible range.
            switch (pick(0, 9)) {
            case 0:
                tasks.append(task(file));
                break;
            case 1:
                if (!tasks.isEmpty())
                    tasks.removeAt(pick(0, int(tasks.size()) - 1));
                break;
            case 2:
                // Both positions may come out equal. If no other change is drawn, the encoder then
                // meets a file that did not change at all.
                if (tasks.size() > 1)
                    tasks.move(pick(0, int(tasks.size()) - 1), pick(0, int(tasks.size()) - 1));
                break;
            case 3:
                file.projects.append(project());
                break;
            case 4:
                // Braced initialisers run from left to right, so the text carries the number after
                // the id's: with m_next at 20 the value gets uid(20) and the text v/"21". The
                // quotes and the slash bring escaping into tag values.
                if (!file.tags.isEmpty())
                    file.tags[pick(0, int(file.tags.size()) - 1)].values.append(
                        TagValue{uid(m_next++), QStringLiteral("v/\"%1\"").arg(m_next)});
                break;
            // Created dates begin on whole seconds, so the first three of these steps on one task
            // leave its text alone and the fourth reaches the next second.
            case 5:
                if (!tasks.isEmpty())
                    // A fraction of a second: another item, the same text.
                    tasks[pick(0, int(tasks.size()) - 1)].createdAt.secondsSince2001 += 0.25;
                break;
            case 6:
                // Each tag goes with a chance of one in four. The tasks are not touched, so they
                // may go on naming a tag the file no longer has.
                file.tags.removeIf([&](const Tag&) { return pick(0, 3) == 0; });
                break;
            default:
                if (!tasks.isEmpty()) {
                    // Flipping done leaves doneAt alone, so done tasks without a date occur too.
                    // The added subtask makes the item's text longer than the one the encoder
                    // wrote before.
                    TodoTask& edited = tasks[pick(0, int(tasks.size()) - 1)];
                    edited.title = QStringLiteral("edited\n\u00e9 %1").arg(m_next++);
                    edited.done = !edited.done;
                    edited.subtasks.append(Subtask{uid(m_next++), QStringLiteral("step"), false});
                }
                break;
            }
        }
        return file;
    }

private:
    // Both ends are included. low must not exceed high, or the distribution's behaviour is
    // undefined.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    Project project()
    {
        const int n = m_next++;
        return Project{uid(n), QStringLiteral("Project %1").arg(n), QStringLiteral("#7048C9"), n % 5};
    }

    Tag tag()
    {
        const int n = m_next++;
        Tag tag{uid(n), QStringLiteral("Tag %1").arg(n), QStringLiteral("#D9731A"), n, {}};
        // The bound is drawn anew on each pass, which favours short lists: no value at all has a
        // chance of 1/4, and three values need three good draws in a row, 3/4 * 2/4 * 1/4 = 3/32.
        for (int v = 0; v < pick(0, 3); ++v)
            tag.values.append(TagValue{uid(m_next++), QStringLiteral("Value %1").arg(v)});
        return tag;
    }

    TodoTask task(const TodoFile& file)
    {
        TodoTask task;
        task.id = uid(m_next++);
        task.title = QStringLiteral("Task %1").arg(m_next);
        task.createdAt = Instant::fromSecondsSince1970(1'700'000'000 + 60.0 * pick(0, 10000));
        if (pick(0, 1) && !file.projects.isEmpty())
            task.projectId = file.projects[pick(0, int(file.projects.size()) - 1)].id;
        if (pick(0, 2) == 0)
            task.notes = QStringLiteral("notes \\ with / marks");
        // A single digit from 1 to 9 after the fixed 0 keeps the day two digits wide and real. A
        // reminder is drawn only for tasks with a due day; the other combinations are covered by
        // the field tests further down.
        if (pick(0, 1)) {
            task.due = QStringLiteral("2025-03-0%1").arg(pick(1, 9));
            if (pick(0, 1))
                task.remindAt = Instant::fromSecondsSince1970(1'741'000'000 + 900.0 * pick(0, 50));
        }
        for (int s = 0; s < pick(0, 2); ++s)
            task.subtasks.append(Subtask{uid(m_next++), QStringLiteral("Step %1").arg(s), pick(0, 1) == 1});
        // A tag without values is skipped because first() needs a non-empty list.
        for (const Tag& tag : file.tags) {
            if (!tag.values.isEmpty() && pick(0, 2) == 0)
                task.tags.append(TaskTag{tag.id, tag.values.first().id});
        }
        return task;
    }

    std::mt19937 m_random;
    int m_next = 1;
};

TEST(TaskFileEncoder, GivesTheBytesOfTheWholeEncodingAfterAnyChange)
{
    int compared = 0;
    for (quint32 seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Files files(seed);
        // One encoder lives through all 25 files of a seed, so from the second file on it has
        // earlier texts to reuse. file.encode() keeps no state between calls here and serves as
        // the reference.
        TaskFileEncoder encoder;
        TodoFile file = files.first();
        for (int step = 0; step < 25; ++step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(encoder.encode(file), file.encode());
            ++compared;
            // After steps 9 and 19 the next file is empty. Steps 10 and 20 therefore encode a file
            // without items, and the later ones grow it again while the encoder still remembers
            // the fuller files.
            file = step % 10 == 9 ? TodoFile{} : files.changed(file);
        }
    }
    // 40 seeds times 25 steps. The count fails the test if a change to the loops makes it compare
    // fewer files.
    EXPECT_EQ(compared, 1000);
}

// Items encoded together share one array that grows as it fills; unchanged items keep pointing into the
// arrays of earlier files. Texts far longer than an item's usual size, written from nothing and as a change
// of every item at once, must come out whole, and so must the unchanged items next to them afterwards.
TEST(TaskFileEncoder, KeepsEveryTextWholeAcrossLongItemsAndLaterFiles)
{
    Files files(11);
    TodoFile small = files.first();
    TodoFile large = small;
    // The twelve notes run from 3000 to 8500 characters, 69,000 in all. Each task gets its own
    // letter, a to l, so text taken from the wrong place in an array shows up as a difference.
    for (qsizetype i = 0; i < large.tasks.size(); ++i)
        large.tasks[i].notes = QString(3000 + 500 * i, QChar(char16_t(u'a' + i % 26)));
    TodoFile mixed = large;
    // Only task 4 goes back to its short form. The other eleven are unchanged since the large
    // file, so their texts can be reused around one that shrank.
    mixed.tasks[4] = small.tasks[4];

    const std::pair<const char*, QList<TodoFile>> sequences[] = {
        {"long items from nothing", {large, mixed, small, large}},
        {"every item grows at once", {small, large, mixed, small}},
    };
    for (const auto& [name, sequence] : sequences) {
        SCOPED_TRACE(name);
        // Each sequence needs its own encoder. With a shared one the second sequence would start
        // with the texts of the first already known, and its items would not all be written anew.
        TaskFileEncoder encoder;
        for (const TodoFile& file : sequence)
            ASSERT_EQ(encoder.encode(file), file.encode());
    }
}

// Each unchanged item keeps the array it was written into alive. Files that change every item but a
// growing few would otherwise keep an old copy of nearly the whole file per encoding.
TEST(TaskFileEncoder, KeepsAtMostAboutTwiceItsTextsAllocated)
{
    TodoFile file = Files(5).first();
    const TodoTask model = file.tasks.first();
    file.tasks.clear();
    for (int i = 0; i < 200; ++i) {
        TodoTask task = model;
        task.id = uid(1000 + i);
        task.notes = QString(500, QLatin1Char('n'));
        file.tasks.append(task);
    }
    TaskFileEncoder encoder;
    // Round k edits every task from index k on, so task i gets its last edit in round i. By round
    // 60 the first sixty tasks have texts last written in rounds 1 to 59, which is the worst case
    // for arrays kept alive by a single item.
    for (int kept = 1; kept <= 60; ++kept) {
        SCOPED_TRACE(kept);
        for (qsizetype i = kept; i < file.tasks.size(); ++i)
            file.tasks[i].title = QStringLiteral("edit %1 of %2").arg(kept).arg(i);
        const QByteArray bytes = encoder.encode(file);
        ASSERT_EQ(bytes, file.encode());
        // The notes alone take 200 * 500 = 100,000 bytes of each file. The fixed allowance of 3 *
        // 65536 = 196,608 bytes is less than two such files, so holding on to the arrays of dozens
        // of rounds would exceed the limit.
        EXPECT_LE(encoder.heldBytes(), 2 * bytes.size() + 3 * 65536);
    }
}

TEST(TaskFileEncoder, FailsAsTheWholeEncodingFailsAndThenGoesOn)
{
    Files files(7);
    TaskFileEncoder encoder;
    TodoFile file = files.first();
    // The encoder must have a good file behind it before the failing one, so that the last check
    // can tell whether the failure damaged what it remembers.
    ASSERT_EQ(encoder.encode(file), file.encode());

    TodoFile unwritable = file;
    unwritable.tasks[3].remindAt = Instant::fromSecondsSince1970(4.0e11); // past the year 9999
    // The path comes from the plain encoder. Should that one not throw, the string stays empty and
    // the assertion below stops the test before the comparison loses its meaning.
    QString expected;
    try {
        unwritable.encode();
    } catch (const JSONError& error) {
        expected = error.path();
    }
    ASSERT_EQ(expected, QStringLiteral("tasks[3].remindAt"));
    try {
        encoder.encode(unwritable);
        // Reached only when nothing was thrown. Without it an encoder that accepts the date would
        // pass, since the checks sit in the catch block.
        ADD_FAILURE() << "encoded";
    } catch (const JSONError& error) {
        EXPECT_EQ(error.path(), expected);
        EXPECT_EQ(error.kind(), JSONError::Kind::invalidValue);
    }
    // The first file again, with the same encoder: whatever the aborted call had already written
    // or noted must not leak into the next result.
    EXPECT_EQ(encoder.encode(file), file.encode());
}

// Texts that escaping, UTF-8 or the quoting of keys could get wrong.
const QStringList& awkwardTexts()
{
    // Built once on first use and then shared, so the returned reference stays valid for the loops
    // that run over it.
    static const QStringList texts = [] {
        // The text with "injected" would end its own string and add keys if its quotes were not
        // escaped. The long one has 73,001 characters but more than 143,000 bytes, as each of its
        // 70,000 accented letters takes two bytes in UTF-8, so room counted in characters falls
        // short.
        QStringList t{
            QString(),
            QStringLiteral("plain"),
            QStringLiteral("say \"hi\" \\ back\\slash / slash"),
            QStringLiteral("\b\f\n\r\t tabs and breaks"),
            QString::fromUtf16(u"\u00e9t\u00e9 \u4e2d\u6587 \U0001F600 \U00010348 end"),
            QString::fromUtf16(u"line\u2028separator\u2029paragraph"),
            QString::fromUtf16(u"\u007f delete \u0080 \u00a0 \ufeff bom \uffff"),
            QStringLiteral("\": \"injected\", \"id\": \""),
            QString(3000, QLatin1Char('x')) + QStringLiteral("\"") + QString(70000, QChar(0x00e9)),
        };
        // All 32 characters below U+0020, which JSON does not allow unescaped in a string. They
        // are appended one by one because the first is U+0000, which would end a text read up to
        // its terminator.
        QString controls;
        for (char16_t c = 0; c < 0x20; ++c)
            controls.append(QChar(c));
        t.append(controls);
        // Unpaired surrogates: no valid UTF-8 exists for them, so both writers must agree on the stand-in.
        t.append(QString(QChar(0xD83D)) + QStringLiteral(" lone high ") + QChar(0xDE00));
        return t;
    }();
    return texts;
}

// Dates at the edges of the text form, fractions that are floored away and negative seconds.
const QList<Instant>& edgeDates()
{
    // Flooring and cutting off differ only below zero: -0.5 has to become 2000-12-31T23:59:59Z,
    // whereas dropping the fraction would give the first second of 2001.
    static const QList<Instant> dates{
        Instant::fromSecondsSince2001(0),
        Instant::fromSecondsSince2001(-0.0),
        Instant::fromSecondsSince2001(-0.5),
        Instant::fromSecondsSince2001(0.999999),
        Instant::fromSecondsSince2001(-63113904000.0),       // 0001-01-01T00:00:00Z
        Instant::fromSecondsSince2001(-63113904000.0 + 0.5), // a fraction past the first second
        Instant::fromSecondsSince2001(252423993599.999),     // 9999-12-31T23:59:59Z
        Instant::fromSecondsSince1970(951782400),            // 2000-02-29
        Instant::fromSecondsSince1970(-1),                   // before 1970
    };
    return dates;
}

// Projects and tags stay empty, so a difference can only come from the task or from the fixed
// frame around it.
TodoFile fileOf(const TodoTask& task)
{
    TodoFile file;
    file.tasks.append(task);
    return file;
}

// A new encoder has nothing to reuse: every item is written from its fields.
void expectSameBytesFromNothing(const TodoFile& file)
{
    // A failed ASSERT_EQ leaves only this helper. The calling loop goes on, so one run reports
    // each case that differs.
    TaskFileEncoder encoder;
    ASSERT_EQ(encoder.encode(file), file.encode());
}

TEST(TaskFileEncoder, WritesEveryFieldOfATaskAsTheJSONFormDoes)
{
    TodoTask bare;
    bare.id = Uuid();
    // Every optional field is set and every id is different, so a field left out or two ids
    // swapped changes the bytes.
    TodoTask full{.id = uid(1),
                  .title = QStringLiteral("Full"),
                  .notes = QStringLiteral("notes"),
                  .projectId = uid(2),
                  .due = QStringLiteral("2025-03-01"),
                  .dueTime = QStringLiteral("09:30"),
                  .remindAt = Instant::fromSecondsSince1970(1741000000.75),
                  .priority = Priority::high,
                  .done = true,
                  .doneAt = Instant::fromSecondsSince1970(1741100000),
                  .createdAt = Instant::fromSecondsSince1970(1700000000),
                  .subtasks = {Subtask{uid(3), QStringLiteral("one"), false}, Subtask{uid(4), QString(), true}},
                  .tags = {TaskTag{uid(5), uid(6)}, TaskTag{uid(7), uid(8)}}};

    struct Case {
        const char* name;
        std::function<void(TodoTask&)> change;
    };
    // The names describe the change to the bare task. Applied to the full one, the same change
    // replaces a value and leaves the rest set, so "time without a day" still has its day there.
    const QList<Case> cases{
        {"bare", [](TodoTask&) {}},
        {"due without a time", [](TodoTask& t) { t.due = QStringLiteral("2025-03-01"); }},
        {"time without a day", [](TodoTask& t) { t.dueTime = QStringLiteral("23:59"); }},
        // Present but empty differs from absent.
        {"empty day and time",
         [](TodoTask& t) {
             // Assigning a QString engages the optional even when that string is null; only
             // std::nullopt or reset() would make the field absent.
             t.due = QString();
             t.dueTime = QString();
         }},
        {"project only", [](TodoTask& t) { t.projectId = uid(9); }},
        {"reminder only", [](TodoTask& t) { t.remindAt = Instant::fromSecondsSince2001(1.5); }},
        {"done without a date", [](TodoTask& t) { t.done = true; }},
        {"done date without done", [](TodoTask& t) { t.doneAt = Instant::fromSecondsSince2001(-1); }},
        {"one subtask",
         [](TodoTask& t) {
             t.subtasks = {Subtask{uid(10), QStringLiteral("s"), true}};
         }},
        {"one tag",
         [](TodoTask& t) {
             t.tags = {TaskTag{uid(11), Uuid()}};
         }},
        {"low", [](TodoTask& t) { t.priority = Priority::low; }},
        {"medium", [](TodoTask& t) { t.priority = Priority::medium; }},
        {"high", [](TodoTask& t) { t.priority = Priority::high; }},
        {"not a priority", [](TodoTask& t) { t.priority = static_cast<Priority>(7); }},
    };
    for (const TodoTask& base : {bare, full}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A fresh copy for each case keeps the changes from adding up.
            TodoTask task = base;
            c.change(task);
            expectSameBytesFromNothing(fileOf(task));
        }
    }

    // Every awkward text in every text field, and every edge date in every date field.
    for (const QString& text : awkwardTexts()) {
        SCOPED_TRACE(text.left(40).toStdString());
        TodoTask task = full;
        task.title = text;
        // Doubling the text puts its end directly before its start. For the unpaired surrogates
        // that gives a low one followed by a high one, which still form no pair.
        task.notes = text + text;
        task.due = text;
        task.dueTime = text;
        task.subtasks[1].title = text;
        expectSameBytesFromNothing(fileOf(task));
    }
    for (const Instant date : edgeDates()) {
        SCOPED_TRACE(date.secondsSince2001);
        TodoTask task = full;
        task.createdAt = date;
        task.remindAt = date;
        task.doneAt = date;
        expectSameBytesFromNothing(fileOf(task));
    }
}

TEST(TaskFileEncoder, WritesProjectsAndTagsAsTheJSONFormDoes)
{
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: an order that
    // passed through one would come out as 9007199254740992.
    const QList<qint64> orders{
        0, -1, 1, 9007199254740993LL, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    TodoFile file;
    int n = 100;
    for (const QString& text : awkwardTexts()) {
        for (const qint64 order : orders) {
            file.projects.append(Project{uid(n++), text, text, order});
            Tag tag{uid(n++), text, text, order, {}};
            // The low two bits of the order set the number of values: none for 0 and the minimum,
            // one for 1 and 2^53 + 1, three for -1 and the maximum. Only the first value carries
            // the awkward text.
            for (int v = 0; v < int(order & 3); ++v)
                tag.values.append(TagValue{uid(n++), v == 0 ? text : QStringLiteral("value %1").arg(v)});
            file.tags.append(tag);
        }
    }
    file.version = std::numeric_limits<qint64>::min();
    expectSameBytesFromNothing(file);
    // The whole file is checked first, then each pair alone, so that a failure can be traced to
    // one index. Projects and tags were appended in the same pass, which is why one index serves
    // both lists.
    for (qsizetype i = 0; i < file.projects.size(); ++i) {
        SCOPED_TRACE(i);
        TodoFile one;
        one.projects.append(file.projects[i]);
        one.tags.append(file.tags[i]);
        expectSameBytesFromNothing(one);
    }
}

// Random items over the whole range of every field, each file checked alone so that a failure names it.
TEST(TaskFileEncoder, WritesRandomItemsAsTheJSONFormDoes)
{
    std::mt19937 random(20251216);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto text = [&] {
        if (pick(0, 3) == 0)
            return awkwardTexts()[pick(0, int(awkwardTexts().size()) - 2)]; // not the very long one
        static const char16_t alphabet[] = u"aZ09 \"\\/\n\t\u0001\u001f\u007f\u00e9\u2028\u4e2d\U0001F600:{}[],";
        QString s;
        for (int i = pick(0, 24); i > 0; --i) {
            // pick() includes its upper end, so the 2 taken off leaves out the terminating zero of
            // the literal.
            const int at = pick(0, int(std::size(alphabet)) - 2);
            s.append(QChar(alphabet[at]));
            // The emoji takes two places in the alphabet. Drawing its first half brings the second
            // along as a valid pair; drawing the second half directly leaves a lone low surrogate,
            // so both kinds occur.
            if (QChar::isHighSurrogate(alphabet[at]))
                s.append(QChar(alphabet[at + 1]));
        }
        return s;
    };
    auto date = [&] {
        // Anywhere in the years the text form carries, with a fraction half of the time.
        const double seconds = std::uniform_real_distribution<double>(-63113904000.0, 252423993599.0)(random);
        // Flooring cannot leave the range, because its lower end is itself a whole second.
        return Instant::fromSecondsSince2001(pick(0, 1) ? std::floor(seconds) : seconds);
    };
    int n = 1;
    // One id in ten is null, and the rest are split between counted and generated ones.
    // Uuid::generate() is not given the seeded engine, so those ids need not repeat from run to
    // run.
    auto id = [&] { return pick(0, 9) == 0 ? Uuid() : (pick(0, 1) ? uid(n++) : Uuid::generate()); };

    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        TodoTask task;
        task.id = id();
        task.title = text();
        task.notes = text();
        if (pick(0, 1))
            task.projectId = id();
        if (pick(0, 1))
            task.due = text();
        if (pick(0, 1))
            task.dueTime = text();
        if (pick(0, 1))
            task.remindAt = date();
        task.priority = PriorityRaw::allCases()[pick(0, 2)];
        task.done = pick(0, 1);
        if (pick(0, 1))
            task.doneAt = date();
        task.createdAt = date();
        for (int s = pick(0, 3); s > 0; --s)
            task.subtasks.append(Subtask{id(), text(), pick(0, 1) == 1});
        for (int t = pick(0, 3); t > 0; --t)
            task.tags.append(TaskTag{id(), id()});
        TodoFile file = fileOf(task);
        if (i % 3 == 0) {
            // A default qint64 distribution covers 0 to the maximum, so orders are not negative
            // here; the test before this one has the negative ones.
            file.projects.append(Project{id(), text(), text(), std::uniform_int_distribution<qint64>()(random)});
            Tag tag{id(), text(), text(), std::uniform_int_distribution<qint64>()(random), {}};
            for (int v = pick(0, 3); v > 0; --v)
                tag.values.append(TagValue{id(), text()});
            file.tags.append(tag);
        }
        expectSameBytesFromNothing(file);
    }
}

// A date the text form cannot carry fails as the JSON form fails, at the same path, whichever field holds
// it and however many do.
TEST(TaskFileEncoder, RefusesUnwritableDatesFromNothingAsTheJSONFormDoes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> remindAt, doneAt;
        double createdAt;
        const char* path;
    };
    // The rows fix which field is reported when several are bad: remindAt before doneAt, and
    // doneAt before createdAt. That is not the order of the keys in the text, where createdAt
    // comes first, so a writer going key by key must still report in this order.
    const Case cases[] = {
        {252423993600.0, {}, 0, "tasks[1].remindAt"}, // 10000-01-01
        {{}, -63113904000.5, 0, "tasks[1].doneAt"},   // before 0001-01-01
        {{}, {}, nan, "tasks[1].createdAt"},          {{}, {}, -inf, "tasks[1].createdAt"},
        {inf, nan, nan, "tasks[1].remindAt"}, // the first field the JSON form writes
        {{}, 3e11, -1e12, "tasks[1].doneAt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TodoFile file;
        // A writable task in front moves the bad one to index 1, so a path that always said
        // tasks[0] would be noticed.
        file.tasks.append(TodoTask{.id = uid(1), .createdAt = Instant::fromSecondsSince2001(0)});
        TodoTask bad{.id = uid(2), .createdAt = Instant::fromSecondsSince2001(c.createdAt)};
        if (c.remindAt)
            bad.remindAt = Instant::fromSecondsSince2001(*c.remindAt);
        if (c.doneAt)
            bad.doneAt = Instant::fromSecondsSince2001(*c.doneAt);
        file.tasks.append(bad);

        std::optional<JSONError> expected;
        try {
            file.encode();
        } catch (const JSONError& e) {
            expected = e;
        }
        ASSERT_TRUE(expected);
        // The table pins the plain encoder's own path as well. Otherwise both encoders could
        // change together and still agree.
        EXPECT_EQ(expected->path(), QString::fromLatin1(c.path));
        TaskFileEncoder encoder;
        try {
            encoder.encode(file);
            ADD_FAILURE() << "encoded";
        } catch (const JSONError& e) {
            EXPECT_EQ(e.path(), expected->path());
            EXPECT_EQ(e.kind(), expected->kind());
            EXPECT_EQ(e.detail(), expected->detail());
        }
    }
}

// Both writers share the string and number text; this pins the bytes themselves.
TEST(TaskFileEncoder, WritesTheKnownTextOfAFile)
{
    TodoFile file;
    file.projects.append(Project{uid(1), QStringLiteral("Home/\"Garden\""), QStringLiteral("#7048C9"), -3});
    file.tags.append(Tag{uid(2),
                         QStringLiteral("Size"),
                         QStringLiteral("#D9731A"),
                         9007199254740993LL,
                         {TagValue{uid(3), QString::fromUtf16(u"\U0001F600 big\u2028")}}});
    file.tasks.append(TodoTask{.id = uid(4),
                               .title = QStringLiteral("Tab\there\\ \x01"),
                               .notes = QString(),
                               .projectId = uid(1),
                               .due = QStringLiteral("2025-03-01"),
                               .dueTime = QStringLiteral("09:30"),
                               .remindAt = Instant::fromSecondsSince1970(1741000000.75),
                               .priority = Priority::low,
                               .done = true,
                               .doneAt = Instant::fromSecondsSince2001(-63113904000.0),
                               .createdAt = Instant::fromSecondsSince2001(252423993599.999),
                               .subtasks = {Subtask{uid(5), QStringLiteral("\u00e9"), false}},
                               .tags = {TaskTag{uid(2), uid(3)}}});
    // Only the id and the creation date are given. The text shows what the defaults become: the
    // optional keys are left out, empty lists and texts are written, and the priority is medium.
    file.tasks.append(TodoTask{.id = uid(6), .createdAt = Instant::fromSecondsSince2001(-0.5)});
    // "<LS>" stands for U+2028, which is written as it is.
    QByteArray expected = R"({
  "projects": [
    {
      "color": "#7048C9",
      "id": "00000000-0000-4000-8000-000000000001",
      "name": "Home\/\"Garden\"",
      "order": -3
    }
  ],
  "tags": [
    {
      "color": "#D9731A",
      "id": "00000000-0000-4000-8000-000000000002",
      "name": "Size",
      "order": 9007199254740993,
      "values": [
        {
          "id": "00000000-0000-4000-8000-000000000003",
          "name": "😀 big<LS>"
        }
      ]
    }
  ],
  "tasks": [
    {
      "createdAt": "9999-12-31T23:59:59Z",
      "done": true,
      "doneAt": "0001-01-01T00:00:00Z",
      "due": "2025-03-01",
      "dueTime": "09:30",
      "id": "00000000-0000-4000-8000-000000000004",
      "notes": "",
      "priority": "low",
      "projectId": "00000000-0000-4000-8000-000000000001",
      "remindAt": "2025-03-03T11:06:40Z",
      "subtasks": [
        {
          "done": false,
          "id": "00000000-0000-4000-8000-000000000005",
          "title": "é"
        }
      ],
      "tags": [
        {
          "tagId": "00000000-0000-4000-8000-000000000002",
          "valueId": "00000000-0000-4000-8000-000000000003"
        }
      ],
      "title": "Tab\there\\ \u0001"
    },
    {
      "createdAt": "2000-12-31T23:59:59Z",
      "done": false,
      "id": "00000000-0000-4000-8000-000000000006",
      "notes": "",
      "priority": "medium",
      "subtasks": [],
      "tags": [],
      "title": ""
    }
  ],
  "version": 2
})";
    // A raw string takes no escapes, so the three UTF-8 bytes of U+2028 are put in afterwards.
    expected.replace("<LS>", "\xE2\x80\xA8");
    // The plain encoder is checked first. If only the last line fails, the difference lies in the
    // reusing encoder.
    ASSERT_EQ(file.encode(), expected);
    TaskFileEncoder encoder;
    EXPECT_EQ(encoder.encode(file), expected);
}

} // namespace
