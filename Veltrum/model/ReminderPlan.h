#pragma once

#include "model/TodoTask.h"
#include "support/Instant.h"
#include "support/Uuid.h"

#include <QList>
#include <QString>
#include <limits>
#include <optional>

namespace veltrum {

// One reminder that ought to be pending.
struct PlannedReminder {
    Uuid taskID;
    QString title; // trimmed, "Untitled" when blank
    Instant fireDate;

    friend bool operator==(const PlannedReminder&, const PlannedReminder&) = default;
};

// Which reminders should be pending, and how a notification request names its task. Pure.
namespace ReminderPlan {

// Open tasks whose reminder lies strictly after `now`, earliest first (ties by id text), at most
// `limit` of them.
QList<PlannedReminder> pending(const QList<TodoTask>& tasks, Instant now,
                               qint64 limit = std::numeric_limits<qint64>::max());

// "task." followed by the upper-case id.
QString requestID(const Uuid& taskID);
// The inverse of requestID; the id part may be in either case. Nothing for anything else.
std::optional<Uuid> taskID(const QString& requestID);

} // namespace ReminderPlan
} // namespace veltrum
