#include "state/AppState.h"

#include "model/TagRules.h"

namespace pelmora {

using veltrum::TodoTask;
using veltrum::Uuid;

qsizetype AppState::taskIndex(const Uuid& id) const
{
    for (qsizetype i = 0; i < m_file.tasks.size(); ++i) {
        if (m_file.tasks.at(i).id == id)
            return i;
    }
    return -1;
}

void AppState::edit(const Uuid& id, const TaskMutation& mutation)
{
    if (!canEdit())
        return;
    const qsizetype index = taskIndex(id);
    if (index < 0)
        return;
    const TodoTask before = m_file.tasks.at(index);
    TodoTask task = before;
    mutation(task);
    task.tags = veltrum::TagRules::normalized(task.tags, m_file.tags);

    const bool changed = !(task == before);
    // Written back only when it changed: the save in flight shares the list until then.
    if (changed)
        m_file.tasks[index] = std::move(task);
    // Views redraw also for an edit that changed nothing.
    notifyWritten(Aspect::data, &AppState::fileChanged);
    if (!changed)
        return;
    if (activeTagFilter().count() > 0)
        reconcileSelection();
    markChanged();
}

} // namespace pelmora
