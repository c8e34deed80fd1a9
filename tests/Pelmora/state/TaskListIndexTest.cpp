// The kept-up-to-date list order and counts against the list rules worked out afresh: random files and long
// random edit sequences (fields changed, tasks added, removed and moved, days and lists switched), compared
// after every step.

#include "state/TaskListIndex.h"

#include "model/TaskLists.h"
#include "state/ListCounts.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <array>
#include <functional>
#include <random>

namespace pelmora {
namespace {

using veltrum::Calendar;
using veltrum::Instant;
using veltrum::ListSelection;
using veltrum::Priority;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

// 2025-03-05 10:00 UTC.
const Instant indexTestNow = Instant::fromSecondsSince2001(762861600.0);

class RandomEdits {
public:
    explicit RandomEdits(std::uint32_t seed) : m_random(seed)
    {
        for (int i = 0; i < 3; ++i)
            m_projects.append(Uuid::generate());
    }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    // Few distinct values, so that ties on every key but the id are common; some texts of unusual shapes
    // (and "9999", which equals the stand-in of a missing day) take the slow comparison path.
    TodoTask task()
    {
        TodoTask task;
        task.id = Uuid::generate();
        task.title = QStringLiteral("t");
        randomise(task);
        return task;
    }

    void randomise(TodoTask& task)
    {
        static const QStringList days{"2025-03-01", "2025-03-04", "2025-03-05", "2025-03-06",
                                      "2025-03-07", "2025-3-7",   "9999",       "2025-03-05 "};
        static const QStringList times{"09:00", "14:30", "9:00", "99"};
        task.due = below(3) == 0 ? std::nullopt : std::optional<QString>(days.at(below(below(4) == 0 ? 8 : 5)));
        task.dueTime = below(3) == 0 ? std::optional<QString>(times.at(below(4))) : std::nullopt;
        task.priority = std::array{Priority::high, Priority::medium, Priority::low}[below(3)];
        task.projectId = below(2) == 0 ? std::optional<Uuid>(m_projects.at(below(3))) : std::nullopt;
        task.createdAt = indexTestNow.addingSeconds(-86400.0 * below(3));
        task.done = below(3) == 0;
        // Done today, yesterday, or without a completion time.
        const int doneAt = below(3);
        task.doneAt = task.done && doneAt < 2 ? std::optional<Instant>(indexTestNow.addingSeconds(-3600.0 - 86400.0 * doneAt))
                                              : std::nullopt;
    }

    // One random change of the file, as the state's operations make them.
    void edit(TodoFile& file)
    {
        QList<TodoTask>& tasks = file.tasks;
        const int kind = below(10);
        if (tasks.isEmpty() || kind == 0) {
            tasks.append(task());
        } else if (kind == 1) {
            tasks.insert(below(int(tasks.size()) + 1), task());
        } else if (kind == 2) {
            tasks.removeAt(below(int(tasks.size())));
        } else if (kind == 3) {
            // Moved, as a deletion undone elsewhere.
            const TodoTask moved = tasks.takeAt(below(int(tasks.size())));
            tasks.insert(below(int(tasks.size()) + 1), moved);
        } else if (kind == 4) {
            // A change that leaves every list field as it was.
            tasks[below(int(tasks.size()))].notes += QLatin1Char('x');
        } else if (kind == 5) {
            // Many tasks at once, as a project deletion or an import.
            for (TodoTask& task : tasks) {
                if (below(2) == 0)
                    randomise(task);
            }
        } else {
            TodoTask& task = tasks[below(int(tasks.size()))];
            switch (below(5)) {
            case 0:
                task.done = !task.done;
                task.doneAt = task.done ? std::optional<Instant>(indexTestNow) : std::nullopt;
                break;
            case 1:
                randomise(task);
                break;
            case 2:
                task.priority = std::array{Priority::high, Priority::medium, Priority::low}[below(3)];
                break;
            case 3:
                task.projectId = below(2) == 0 ? std::optional<Uuid>(m_projects.at(below(3))) : std::nullopt;
                break;
            default:
                task.dueTime = below(2) == 0 ? std::optional<QString>(QStringLiteral("14:30")) : std::nullopt;
                break;
            }
        }
    }

    ListSelection list()
    {
        switch (below(5)) {
        case 0:
            return ListSelection::today();
        case 1:
            return ListSelection::upcoming();
        case 2:
            return ListSelection::inbox();
        case 3:
            return ListSelection::completed();
        default:
            return ListSelection::project(m_projects.at(below(3)));
        }
    }

    const QList<Uuid>& projects() const { return m_projects; }

private:
    std::mt19937 m_random;
    QList<Uuid> m_projects;
};

QList<Uuid> idsOf(const QList<TodoTask>& tasks)
{
    QList<Uuid> ids;
    for (const TodoTask& task : tasks)
        ids.append(task.id);
    return ids;
}

QList<Uuid> idsAt(const TodoFile& file, const QList<qsizetype>& positions)
{
    QList<Uuid> ids;
    for (const qsizetype position : positions)
        ids.append(file.tasks.at(position).id);
    return ids;
}

void expectSameCounts(const ListCounts& expected, const ListCounts& actual)
{
    EXPECT_EQ(expected.today, actual.today);
    EXPECT_EQ(expected.upcoming, actual.upcoming);
    EXPECT_EQ(expected.inbox, actual.inbox);
    EXPECT_EQ(expected.completed, actual.completed);
    EXPECT_EQ(expected.projects, actual.projects);
}

TEST(TaskListIndex, FollowsRandomEditsAsTheListRulesWorkThemOutAfresh)
{
    const Calendar calendar(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    int incremental = 0;
    int steps = 0;
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        RandomEdits random(seed);
        TodoFile file;
        // Small files make ties and emptied lists common; a larger one keeps the incremental path busy.
        const int size = seed % 3 == 0 ? 400 : random.below(30);
        for (int i = 0; i < size; ++i)
            file.tasks.append(random.task());
        TaskListIndex index;
        ListSelection list = random.list();
        Instant now = indexTestNow;
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            const int what = random.below(40);
            if (what == 0)
                list = random.list();
            else if (what == 1)
                // Later the same day, or into the next day, where Today and Upcoming change members.
                now = now.addingSeconds(random.below(2) == 0 ? 600.0 : 86400.0);
            else
                random.edit(file);

            index.update(list, file, now, calendar);
            ++steps;
            incremental += index.lastUpdate() == TaskListIndex::LastUpdate::incremental ? 1 : 0;
            ASSERT_EQ(idsOf(veltrum::TaskLists::tasks(list, file, now, calendar)), idsAt(file, index.order()));
            expectSameCounts(ListCounts::of(file, now, calendar), index.counts());
            if (testing::Test::HasFailure())
                return;
        }
    }
    // The comparison means little unless most steps went the incremental way.
    EXPECT_GT(incremental, steps / 2);
}

TEST(TaskListIndex, MovesOnlyWhatChanged)
{
    const Calendar calendar(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    RandomEdits random(7);
    TodoFile file;
    for (int i = 0; i < 2000; ++i)
        file.tasks.append(random.task());
    TaskListIndex index;
    index.update(ListSelection::inbox(), file, indexTestNow, calendar);
    EXPECT_EQ(index.lastUpdate(), TaskListIndex::LastUpdate::rebuilt);

    struct Case {
        const char* name;
        std::function<void(TodoFile&)> change;
        TaskListIndex::LastUpdate expected;
    };
    const std::vector<Case> cases{
        {"notes only", [](TodoFile& f) { f.tasks[5].notes = QStringLiteral("n"); },
         TaskListIndex::LastUpdate::unchanged},
        {"one task done", [](TodoFile& f) { f.tasks[9].done = !f.tasks[9].done; },
         TaskListIndex::LastUpdate::incremental},
        {"one task added", [&](TodoFile& f) { f.tasks.append(random.task()); }, TaskListIndex::LastUpdate::incremental},
        {"one task removed", [](TodoFile& f) { f.tasks.removeAt(100); }, TaskListIndex::LastUpdate::incremental},
        {"every task changed",
         [&](TodoFile& f) {
             for (TodoTask& task : f.tasks)
                 random.randomise(task);
         },
         TaskListIndex::LastUpdate::rebuilt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(file);
        index.update(ListSelection::inbox(), file, indexTestNow, calendar);
        EXPECT_EQ(index.lastUpdate(), c.expected);
        EXPECT_EQ(idsOf(veltrum::TaskLists::tasks(ListSelection::inbox(), file, indexTestNow, calendar)),
                  idsAt(file, index.order()));
    }
    // Another list or another day is worked out anew.
    index.update(ListSelection::today(), file, indexTestNow, calendar);
    EXPECT_EQ(index.lastUpdate(), TaskListIndex::LastUpdate::rebuilt);
    index.update(ListSelection::today(), file, indexTestNow.addingSeconds(86400.0), calendar);
    EXPECT_EQ(index.lastUpdate(), TaskListIndex::LastUpdate::rebuilt);
}

} // namespace
} // namespace pelmora
