#include "state/AppState.h"

#include "state/StorageText.h"
#include "support/Text.h"

#include <algorithm>

namespace pelmora {

using veltrum::Instant;
using veltrum::TodoTask;
using veltrum::Uuid;

QCoro::Task<std::optional<Uuid>> AppState::addQuickTask(veltrum::QuickParseResult result, Instant now,
                                                        std::optional<QString> expectedSpaceKey)
{
    const QPointer<AppState> self(this);
    const QString title = veltrum::Text::trimmed(StorageText::clampTitle(veltrum::Text::trimmed(result.title)));
    const QString expectedKey = expectedSpaceKey.value_or(dataSpaceKey());
    if (!canEdit() || title.isEmpty())
        co_return std::nullopt;
    // The open data space changed since the caller parsed the line.
    if (dataSpaceKey() != expectedKey)
        co_return std::nullopt;

    // "Now" for the reminder is the clock's, not the caller's: the line may have been typed a while ago.
    if (result.remindAt && *result.remindAt > m_clock->now()) {
        if (const std::shared_ptr<ReminderScheduler> reminders = m_reminders) {
            // Whatever the answer, the task keeps its reminder; the notice after the save tells the user.
            co_await reminders->requestPermissionIfNeeded();
            if (!self)
                co_return std::nullopt;
        }
    }
    if (!canEdit() || dataSpaceKey() != expectedKey)
        co_return std::nullopt;

    TodoTask task;
    task.id = Uuid::generate();
    task.title = title;
    const bool projectExists = result.projectId && std::any_of(m_file.projects.cbegin(), m_file.projects.cend(),
                                                               [&](const veltrum::Project& project) {
                                                                   return project.id == *result.projectId;
                                                               });
    task.projectId = projectExists ? result.projectId : std::nullopt;
    task.due = result.due;
    task.dueTime = result.dueTime;
    task.remindAt = result.remindAt && *result.remindAt > m_clock->now() ? result.remindAt : std::nullopt;
    task.priority = result.priority.value_or(veltrum::Priority::low);
    task.createdAt = now;
    const Uuid id = task.id;
    const bool hasReminder = task.remindAt.has_value();

    m_file.tasks.append(std::move(task));
    notifyWritten(Aspect::data, &AppState::fileChanged);
    markChanged();
    const bool flushed = co_await flush();
    if (!self)
        co_return id;
    if (flushed && hasReminder) {
        co_await presentReminderIssueIfNeeded();
        if (!self)
            co_return id;
    }
    acknowledgeOfflineDataNoticeIfNeeded();
    co_return id;
}

} // namespace pelmora
