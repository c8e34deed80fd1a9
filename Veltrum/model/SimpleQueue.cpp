/*
 * Keeps an ordered list of task ids in step with the full task list. reconcile collects the open
 * tasks due today or earlier, keeps the queued ids still among them in their old order, then
 * appends the others sorted by comesFirst. That sort touches newcomers alone, so a changed
 * priority does not move a task already queued.
 */
#include "model/SimpleQueue.h"

#include "model/TaskLists.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace veltrum {

namespace {

bool comesFirst(const TodoTask& a, const TodoTask& b)
{
    const int rankA = TaskLists::priorityRank(a.priority);
    const int rankB = TaskLists::priorityRank(b.priority);
    if (rankA != rankB)
        return rankA < rankB;
    // Stands in for a missing date and sorts after keys such as "2024-05-01", so undated tasks
    // come last within a priority.
    static const QString noDay = QStringLiteral("9999");
    const int due = (a.due ? *a.due : noDay).compare(b.due ? *b.due : noDay);
    if (due != 0)
        return due < 0;
    if (a.createdAt != b.createdAt)
        return a.createdAt < b.createdAt;
    return a.id < b.id; // Uuid order is the order of the upper-case texts
}

} // namespace

std::optional<Uuid> SimpleQueue::current() const
{
    if (m_ids.isEmpty())
        return std::nullopt;
    return m_ids.first();
}

void SimpleQueue::reconcile(const QList<TodoTask>& tasks, Instant now, const Calendar& calendar)
{
    const QString today = TaskLists::dayKey(now, calendar);

    std::vector<const TodoTask*> eligible;
    QSet<Uuid> eligibleIds;
    for (const TodoTask& task : tasks) {
        // Day keys compare as text: "2024-04-30" <= "2024-05-01" holds, so overdue tasks stay
        // eligible.
        if (!task.done && task.due && *task.due <= today) {
            eligible.push_back(&task);
            eligibleIds.insert(task.id);
        }
    }

    QList<Uuid> kept;
    QSet<Uuid> queued;
    for (const Uuid& id : std::as_const(m_ids)) {
        if (eligibleIds.contains(id)) {
            kept.append(id);
            queued.insert(id);
        }
    }

    std::vector<const TodoTask*> newcomers;
    for (const TodoTask* task : eligible) {
        // Inserting here also keeps a duplicated id from being queued twice.
        if (!queued.contains(task->id)) {
            queued.insert(task->id);
            newcomers.push_back(task);
        }
    }
    std::stable_sort(newcomers.begin(), newcomers.end(),
                     [](const TodoTask* a, const TodoTask* b) { return comesFirst(*a, *b); });
    for (const TodoTask* task : newcomers)
        kept.append(task->id);
    m_ids = std::move(kept);
}

} // namespace veltrum
