/*
 * Works out which reminders should be pending and turns task ids into request ids and back.
 * pending filters the tasks, sorts what is left and cuts to the limit last, so the cut drops the
 * latest fire dates. requestID and taskID share one prefix, which keeps the two directions in
 * step.
 */
#include "model/ReminderPlan.h"

#include "support/Text.h"

#include <algorithm>

namespace veltrum::ReminderPlan {

namespace {
const QString prefix = QStringLiteral("task.");
} // namespace

QList<PlannedReminder> pending(const QList<TodoTask>& tasks, Instant now, qint64 limit)
{
    if (limit <= 0)
        return {};
    QList<PlannedReminder> planned;
    for (const TodoTask& task : tasks) {
        if (task.done || !task.remindAt || !(now < *task.remindAt))
            continue;
        QString title = Text::trimmed(task.title);
        if (title.isEmpty())
            title = QStringLiteral("Untitled");
        planned.append(PlannedReminder{task.id, title, *task.remindAt});
    }
    // Uuid order is the order of the upper-case texts. Stable, so that duplicate ids keep input order.
    std::stable_sort(planned.begin(), planned.end(), [](const PlannedReminder& a, const PlannedReminder& b) {
        if (a.fireDate != b.fireDate)
            return a.fireDate < b.fireDate;
        return a.taskID < b.taskID;
    });
    if (limit < planned.size())
        planned.resize(qsizetype(limit));
    return planned;
}

QString requestID(const Uuid& taskID)
{
    return prefix + taskID.upper();
}

std::optional<Uuid> taskID(const QString& requestID)
{
    if (!requestID.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = QStringView(requestID).mid(prefix.size());
    const std::optional<Uuid> id = Uuid::parse(rest);
    // Parsing alone is not enough: the rest must equal the id's own printed form apart from case,
    // so another spelling the parser might accept is refused.
    if (!id || rest.compare(id->upper(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return id;
}

} // namespace veltrum::ReminderPlan
