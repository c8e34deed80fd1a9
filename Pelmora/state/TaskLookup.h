#pragma once

#include "model/TodoTask.h"

#include <algorithm>

namespace pelmora {

// Whether `list` holds the task with `id`.
inline bool holdsTask(const QList<veltrum::TodoTask>& list, const veltrum::Uuid& id)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const veltrum::TodoTask& task) { return task.id == id; });
}

} // namespace pelmora
