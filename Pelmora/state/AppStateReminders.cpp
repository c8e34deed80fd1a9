#include "state/AppState.h"

namespace pelmora {

QCoro::Task<void> AppState::refreshReminders()
{
    if (!m_loaded || (m_sync && m_sync->blocksEditsForGuestMigration()))
        co_return;
    if (!m_pendingSaveState.isIdle()) {
        // A successful save synchronises the reminders itself.
        co_await flush();
        co_return;
    }
    if (const std::shared_ptr<ReminderScheduler> reminders = m_reminders)
        co_await reminders->synchronize(m_file.tasks, dataSpaceKey());
}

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
