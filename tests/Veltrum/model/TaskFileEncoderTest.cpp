// The reusing encoder must give exactly the bytes of the straightforward one, whatever changed between
// two files: edits, additions, removals, moves, and items that differ only in what the text form drops.

#include "model/TaskFileEncoder.h"

#include "RuleFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace veltrum;
using veltrum::testing::uid;

namespace {

class Files {
public:
    explicit Files(quint32 seed) : m_random(seed) {}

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
            switch (pick(0, 9)) {
            case 0:
                tasks.append(task(file));
                break;
            case 1:
                if (!tasks.isEmpty())
                    tasks.removeAt(pick(0, int(tasks.size()) - 1));
                break;
            case 2:
                if (tasks.size() > 1)
                    tasks.move(pick(0, int(tasks.size()) - 1), pick(0, int(tasks.size()) - 1));
                break;
            case 3:
                file.projects.append(project());
                break;
            case 4:
                if (!file.tags.isEmpty())
                    file.tags[pick(0, int(file.tags.size()) - 1)].values.append(
                        TagValue{uid(m_next++), QStringLiteral("v/\"%1\"").arg(m_next)});
                break;
            case 5:
                if (!tasks.isEmpty())
                    // A fraction of a second: another item, the same text.
                    tasks[pick(0, int(tasks.size()) - 1)].createdAt.secondsSince2001 += 0.25;
                break;
            case 6:
                file.tags.removeIf([&](const Tag&) { return pick(0, 3) == 0; });
                break;
            default:
                if (!tasks.isEmpty()) {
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
        if (pick(0, 1)) {
            task.due = QStringLiteral("2025-03-0%1").arg(pick(1, 9));
            if (pick(0, 1))
                task.remindAt = Instant::fromSecondsSince1970(1'741'000'000 + 900.0 * pick(0, 50));
        }
        for (int s = 0; s < pick(0, 2); ++s)
            task.subtasks.append(Subtask{uid(m_next++), QStringLiteral("Step %1").arg(s), pick(0, 1) == 1});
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
        TaskFileEncoder encoder;
        TodoFile file = files.first();
        for (int step = 0; step < 25; ++step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(encoder.encode(file), file.encode());
            ++compared;
            file = step % 10 == 9 ? TodoFile{} : files.changed(file);
        }
    }
    EXPECT_EQ(compared, 1000);
}

TEST(TaskFileEncoder, FailsAsTheWholeEncodingFailsAndThenGoesOn)
{
    Files files(7);
    TaskFileEncoder encoder;
    TodoFile file = files.first();
    ASSERT_EQ(encoder.encode(file), file.encode());

    TodoFile unwritable = file;
    unwritable.tasks[3].remindAt = Instant::fromSecondsSince1970(4.0e11); // past the year 9999
    QString expected;
    try {
        unwritable.encode();
    } catch (const JSONError& error) {
        expected = error.path();
    }
    ASSERT_EQ(expected, QStringLiteral("tasks[3].remindAt"));
    try {
        encoder.encode(unwritable);
        ADD_FAILURE() << "encoded";
    } catch (const JSONError& error) {
        EXPECT_EQ(error.path(), expected);
        EXPECT_EQ(error.kind(), JSONError::Kind::invalidValue);
    }
    EXPECT_EQ(encoder.encode(file), file.encode());
}

} // namespace
