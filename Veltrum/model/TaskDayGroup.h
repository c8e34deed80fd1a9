#pragma once

#include "model/TodoTask.h"

#include <QList>
#include <QString>

namespace veltrum {

// One day section of the Upcoming list; the views key sections by `id`.
struct TaskDayGroup {
    QString id;            // the day key
    QList<TodoTask> tasks; // in list order

    friend bool operator==(const TaskDayGroup&, const TaskDayGroup&) = default;
};

} // namespace veltrum
