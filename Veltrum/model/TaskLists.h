#pragma once

#include "model/ListSelection.h"
#include "model/TaskDayGroup.h"
#include "model/TodoFile.h"
#include "model/TodoTask.h"
#include "support/Calendar.h"
#include "support/Instant.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltrum {

// Which tasks a list shows and in which order. Pure: nothing is cached, so every call reflects the
// file passed in. Each call is one pass over the tasks plus a sort of the kept ones.
namespace TaskLists {

// "%04d-%02d-%02d" of the date's year, month and day in the calendar's zone. Keys of real days sort
// as text in day order.
QString dayKey(Instant date, const Calendar& calendar);

// Priorities in display order: high 0, medium 1, low 2.
int priorityRank(Priority priority);

// The list's tasks (copies) in display order. The order is total: the id breaks every tie.
QList<TodoTask> tasks(const ListSelection& in, const TodoFile& file, Instant now, const Calendar& calendar);

// The Upcoming list cut into one group per due day, in day order; no empty groups.
QList<TaskDayGroup> upcomingGroups(const TodoFile& file, Instant now, const Calendar& calendar);

// A new task with the shown list's defaults, so it appears in that list at once; nothing for a blank
// title. The caller adds it to the file.
std::optional<TodoTask> newTask(const QString& title, const ListSelection& in, Instant now, const Calendar& calendar);

} // namespace TaskLists
} // namespace veltrum
