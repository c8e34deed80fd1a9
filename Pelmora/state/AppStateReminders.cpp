#include "state/AppState.h"

namespace pelmora {

void AppState::synchronizeRemindersDetached(const QList<veltrum::TodoTask>& tasks)
{
    if (!m_reminders)
        return;
    // Nobody awaits it; the task holds the scheduler, not the state.
    synchronizeReminders(m_reminders, tasks, dataSpaceKey());
}

QCoro::Task<void> AppState::synchronizeReminders(std::shared_ptr<ReminderScheduler> reminders,
                                                 QList<veltrum::TodoTask> tasks, QString spaceKey)
{
    co_await reminders->synchronize(std::move(tasks), std::move(spaceKey));
}

} // namespace pelmora
