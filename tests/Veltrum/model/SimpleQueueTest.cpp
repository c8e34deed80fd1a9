#include "model/SimpleQueue.h"

#include "RuleFixtures.h"

#include <gtest/gtest.h>

using namespace veltrum;
using veltrum::testing::at;
using veltrum::testing::calendarIn;
using veltrum::testing::uid;

namespace {

const Instant now = at(2025, 3, 5, 10, 0);
const Instant created = at(2025, 1, 1);

TodoTask dueTask(int n, const char* due, Priority priority = Priority::medium, Instant createdAt = created)
{
    return TodoTask{
        .id = uid(n), .title = "t", .due = QString::fromUtf8(due), .priority = priority, .createdAt = createdAt};
}

TodoTask* find(QList<TodoTask>& tasks, int n)
{
    for (TodoTask& task : tasks) {
        if (task.id == uid(n))
            return &task;
    }
    return nullptr;
}

} // namespace

TEST(SimpleQueue, QueuesOpenTasksDueTodayOrEarlier)
{
    QList<TodoTask> tasks = {
        dueTask(1, "2025-03-05"),
        dueTask(2, "2025-03-04"), // overdue stays
        dueTask(3, "2025-03-06"), // tomorrow
        {.id = uid(4), .title = "undated", .createdAt = created},
    };
    tasks.append(dueTask(5, "2025-03-05"));
    tasks.last().done = true;

    SimpleQueue queue;
    queue.reconcile(tasks, now, calendarIn());
    // Equal priority: the earlier due day first.
    EXPECT_EQ(queue.ids(), (QList<Uuid>{uid(2), uid(1)}));

    // Reconciling again with the same tasks changes nothing.
    const SimpleQueue before = queue;
    queue.reconcile(tasks, now, calendarIn());
    EXPECT_EQ(queue, before);

    // "Today" is the calendar's: at 23:30 UTC on the 4th it is already the 5th in Berlin, not in UTC.
    SimpleQueue utc;
    utc.reconcile(tasks, at(2025, 3, 4, 23, 30, "UTC"), Calendar::utc());
    EXPECT_EQ(utc.ids(), (QList<Uuid>{uid(2)}));
    SimpleQueue berlin;
    berlin.reconcile(tasks, at(2025, 3, 4, 23, 30, "UTC"), calendarIn());
    EXPECT_EQ(berlin.ids(), (QList<Uuid>{uid(2), uid(1)}));

    queue.reconcile({}, now, calendarIn());
    EXPECT_TRUE(queue.ids().isEmpty());
}

TEST(SimpleQueue, QueuedTasksKeepTheirPlaces)
{
    QList<TodoTask> tasks = {dueTask(1, "2025-03-05", Priority::low), dueTask(2, "2025-03-05", Priority::low)};
    SimpleQueue queue;
    queue.reconcile(tasks, now, calendarIn());
    ASSERT_EQ(queue.ids(), (QList<Uuid>{uid(1), uid(2)}));

    find(tasks, 2)->done = true;
    queue.reconcile(tasks, now, calendarIn());
    EXPECT_EQ(queue.ids(), (QList<Uuid>{uid(1)}));

    // A more urgent newcomer still joins at the end.
    tasks.prepend(dueTask(3, "2025-03-01", Priority::high));
    queue.reconcile(tasks, now, calendarIn());
    EXPECT_EQ(queue.ids(), (QList<Uuid>{uid(1), uid(3)}));

    // Moved to next week it leaves; moved back it re-enters at the end, not at its old place.
    find(tasks, 1)->due = "2025-03-12";
    queue.reconcile(tasks, now, calendarIn());
    EXPECT_EQ(queue.ids(), (QList<Uuid>{uid(3)}));
    find(tasks, 1)->due = "2025-03-05";
    queue.reconcile(tasks, now, calendarIn());
    EXPECT_EQ(queue.ids(), (QList<Uuid>{uid(3), uid(1)}));

    // Ids of tasks that no longer exist go.
    tasks.removeIf([](const TodoTask& t) { return t.id == uid(3); });
    queue.reconcile(tasks, now, calendarIn());
    EXPECT_EQ(queue.ids(), (QList<Uuid>{uid(1)}));
}

TEST(SimpleQueue, NewcomersArriveByPriorityDayCreationAndId)
{
    const QList<TodoTask> tasks = {
        dueTask(1, "2025-03-05", Priority::low),
        dueTask(2, "2025-03-05", Priority::high),
        dueTask(3, "2025-03-05", Priority::medium),
        dueTask(4, "2025-03-05", Priority::medium, at(2024, 12, 1)),
        dueTask(6, "2025-03-03", Priority::medium, at(2025, 2, 1)),
        dueTask(7, "2025-03-05", Priority::medium),
        dueTask(5, "2025-03-05", Priority::medium),
    };
    SimpleQueue queue;
    queue.reconcile(tasks, now, calendarIn());
    EXPECT_EQ(queue.ids(), (QList<Uuid>{uid(2), uid(6), uid(4), uid(3), uid(5), uid(7), uid(1)}));
}

TEST(SimpleQueue, TaskIdPresentTwiceIsQueuedOnce)
{
    // Two tasks under one id (a merge gone wrong, a hand-edited file): one place in the queue, both
    // when it arrives and once it is queued.
    const QList<TodoTask> tasks = {dueTask(1, "2025-03-05"), dueTask(2, "2025-03-05", Priority::high),
                                   dueTask(1, "2025-03-04", Priority::low)};
    SimpleQueue queue;
    queue.reconcile(tasks, now, calendarIn());
    EXPECT_EQ(queue.ids(), (QList<Uuid>{uid(2), uid(1)}));
    queue.reconcile(tasks, now, calendarIn());
    EXPECT_EQ(queue.ids(), (QList<Uuid>{uid(2), uid(1)}));
}

TEST(SimpleQueue, ShowsTheFirstSeven)
{
    SimpleQueue queue;
    EXPECT_FALSE(queue.current());
    EXPECT_EQ(queue.count(), 0);
    EXPECT_TRUE(queue.visible().isEmpty());

    QList<TodoTask> tasks;
    for (int n = 1; n <= 9; ++n)
        tasks.append(dueTask(n, "2025-03-05"));
    queue.reconcile(tasks, now, calendarIn());
    EXPECT_EQ(queue.count(), 9);
    EXPECT_EQ(queue.current(), uid(1));
    EXPECT_EQ(queue.visible(), queue.ids().first(SimpleQueue::visibleLimit));
    EXPECT_EQ(SimpleQueue::visibleLimit, 7);

    tasks.resize(3);
    queue.reconcile(tasks, now, calendarIn());
    EXPECT_EQ(queue.visible(), (QList<Uuid>{uid(1), uid(2), uid(3)}));
}
