/*
 * Runs simple mode: a queue of tasks in a small panel, where a ticked task shows as finishing for
 * a moment before it is completed. A tick puts the id in m_finishingSimpleTasks and a cancel token
 * in m_simpleCompletions, then starts a timer that ends in finishSimpleCompletion. Leaving the
 * mode finishes queued previews early, while cancelling one leaves its task open. While the mode
 * is on, markChanged reconciles the queue after a change and ends previews of tasks that left it.
 * The panel's note runs on a similar timer with its own token.
 */
#include "state/AppState.h"

#include "model/TaskLists.h"
#include "platform/L10n.h"
#include "state/StorageText.h"
#include "support/Text.h"

#include <algorithm>

namespace pelmora {

using veltrum::CancelledError;
using veltrum::CancelToken;
using veltrum::SimpleQueue;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// How long a ticked row shows as finishing before its task is completed.
constexpr qint64 completionPreviewMs = 1400;
// How long the panel's note stays.
constexpr qint64 noteDisplayMs = 2600;
// Timers do not count time spent suspended; waking this often to read the clock again ends a wait whose time
// passed during a suspend soon after the machine wakes.
constexpr qint64 deadlineRecheckMs = 250;

// Sleeps until `ms` have passed on the clock's monotonic count, which keeps running while the machine
// sleeps. Throws CancelledError when the token is cancelled.
QCoro::Task<void> sleepOnClock(qint64 ms, CancelToken token, std::shared_ptr<veltrum::TimerSource> timers,
                               std::shared_ptr<const veltrum::Clock> clock)
{
    const qint64 deadline = clock->monotonicMs() + ms;
    for (;;) {
        // Measured against the fixed deadline, so late wake-ups do not add up. With exact timers,
        // 1400 ms is five sleeps of 250 and one of 150.
        const qint64 remaining = deadline - clock->monotonicMs();
        if (remaining <= 0)
            co_return;
        co_await veltrum::sleepFor(std::min(remaining, deadlineRecheckMs), token, timers);
    }
}

} // namespace

void AppState::enterSimpleMode()
{
    if (!canEdit())
        return;
    // Previews still running are kept, since the panel may already be open.
    reconcileSimpleQueue(false);
    clearSimpleNote();
    // Calling this while the mode is on leaves a folded panel folded.
    if (!m_isSimpleMode) {
        setSimpleExpanded(true);
        setIsSimpleMode(true);
    }
    // Also when already on: brings the panel forward again.
    if (m_hooks.presentSimpleWindow)
        m_hooks.presentSimpleWindow();
}

void AppState::exitSimpleMode()
{
    // Done first, so that ticks still in preview are completed rather than lost with the panel.
    finishSimpleCompletion(std::nullopt);
    const bool wasOn = m_isSimpleMode;
    setIsSimpleMode(false);
    clearSimpleNote();
    if (wasOn && m_hooks.dismissSimpleWindow)
        m_hooks.dismissSimpleWindow();
}

void AppState::toggleSimplePin()
{
    setSimplePinned(!m_simplePinned);
    if (m_hooks.updateSimpleWindowLevel)
        m_hooks.updateSimpleWindowLevel(m_simplePinned);
}

QList<TodoTask> AppState::visibleSimpleTasks() const
{
    if (!m_simpleExpanded)
        return {};
    const QList<Uuid> ids = m_simpleQueue.visible();
    // Maps each id to its place in the queue, so the result follows queue order, not file order.
    // For a queue of B, A and a file of A, B, the map is B to 0 and A to 1, and the result is B,
    // A.
    QHash<Uuid, qsizetype> places;
    for (qsizetype i = 0; i < ids.size(); ++i)
        places.insert(ids.at(i), i);
    // One pass over the file, however many tasks it holds.
    QList<std::optional<TodoTask>> found(ids.size());
    for (const TodoTask& task : m_file.tasks) {
        const auto place = places.constFind(task.id);
        // If an id occurs twice in the file, the first task wins.
        if (place != places.cend() && !found.at(*place))
            found[*place] = task;
    }
    QList<TodoTask> out;
    out.reserve(ids.size());
    for (const std::optional<TodoTask>& task : std::as_const(found)) {
        // A queued id without a task leaves its place empty and is skipped, so the result can be
        // shorter than the queue.
        if (task)
            out.append(*task);
    }
    return out;
}

void AppState::previewSimpleCompletion(const Uuid& id)
{
    // A second tick during the preview is ignored and does not restart the timer.
    if (!canEdit() || !m_isSimpleMode || !m_simpleExpanded || m_finishingSimpleTasks.contains(id))
        return;
    if (!m_simpleQueue.visible().contains(id))
        return;
    const qsizetype index = taskIndex(id);
    if (index < 0 || m_file.tasks.at(index).done)
        return;

    clearSimpleNote();
    m_finishingSimpleTasks.insert(id);
    notifyWritten(Aspect::simpleMode, &AppState::finishingSimpleTasksChanged);
    CancelToken token;
    // The map and the timer share this token: cancelling it through the map ends the timer's wait.
    m_simpleCompletions.insert(id, token);
    runSimpleCompletion(QPointer<AppState>(this), id, token, m_timers, m_clock);
}

QCoro::Task<void> AppState::runSimpleCompletion(QPointer<AppState> self, Uuid id, CancelToken token,
                                                std::shared_ptr<veltrum::TimerSource> timers,
                                                std::shared_ptr<const veltrum::Clock> clock)
{
    try {
        co_await sleepOnClock(completionPreviewMs, token, std::move(timers), std::move(clock));
    } catch (const CancelledError&) {
        co_return;
    }
    // A cancelled preview never completes its task.
    if (!self || token.isCancelled())
        co_return;
    if (self->m_finishingSimpleTasks.contains(id))
        self->finishSimpleCompletion(id);
}

void AppState::cancelSimpleCompletion(const Uuid& id)
{
    if (const auto entry = m_simpleCompletions.find(id); entry != m_simpleCompletions.end()) {
        // Copied out first, because erasing the entry destroys the token stored in it.
        CancelToken token = entry.value();
        m_simpleCompletions.erase(entry);
        token.cancel();
    }
    if (m_finishingSimpleTasks.remove(id))
        notifyWritten(Aspect::simpleMode, &AppState::finishingSimpleTasksChanged);
}

void AppState::finishSimpleCompletion(const OptionalId& id)
{
    QList<Uuid> ids;
    if (id) {
        ids.append(*id);
    } else {
        // A finishing id that is no longer queued is left to its own timer.
        for (const Uuid& queued : m_simpleQueue.ids()) {
            if (m_finishingSimpleTasks.contains(queued))
                ids.append(queued);
        }
    }
    for (const Uuid& each : std::as_const(ids)) {
        // Read before the cancel, which takes the id out of the set.
        const bool wasFinishing = m_finishingSimpleTasks.contains(each);
        cancelSimpleCompletion(each);
        // When editing is blocked, the preview still ends but the task stays open.
        if (!wasFinishing || !canEdit())
            continue;
        const qsizetype index = taskIndex(each);
        // A task completed meanwhile keeps its first completion time.
        if (index < 0 || m_file.tasks.at(index).done)
            continue;
        clearSimpleNote();
        toggle(each, m_clock->now());
    }
}

std::optional<Uuid> AppState::addSimpleTask(const QString& title, veltrum::Instant now)
{
    if (!canEdit() || !m_isSimpleMode)
        return std::nullopt;
    std::optional<TodoTask> task = veltrum::TaskLists::newTask(title, veltrum::ListSelection::today(), now, m_calendar);
    if (!task)
        return std::nullopt;
    // Trimmed again after the clamp, because a cut just behind a space would leave that space at
    // the end.
    task->title = veltrum::Text::trimmed(StorageText::clampTitle(veltrum::Text::trimmed(task->title)));
    if (task->title.isEmpty())
        return std::nullopt;

    // Counted before markChanged adds the new task. With one place free below visibleLimit the
    // task takes it and no note is needed; with visibleLimit already queued it lands behind the
    // visible ones, and the note says so.
    const qsizetype queuedBefore = m_simpleQueue.count();
    m_file.tasks.append(*task);
    notifyWritten(Aspect::data, &AppState::fileChanged);
    // Reconciles the queue, which takes the new task at its end.
    markChanged();
    if (queuedBefore < SimpleQueue::visibleLimit)
        clearSimpleNote();
    else
        flashSimpleNote(QStringLiteral("Added after these"));
    acknowledgeOfflineDataNoticeIfNeeded();
    return task->id;
}

void AppState::resetSimpleModeAfterFileReplaced()
{
    // Previews are dropped, not finished: their ids were ticked in the file that has just been
    // replaced.
    auto completions = std::exchange(m_simpleCompletions, {});
    for (CancelToken& token : completions)
        token.cancel();
    setFinishingSimpleTasks({});
    // Starts from an empty queue, unlike reconcileSimpleQueue, so no order from the replaced file
    // carries over.
    SimpleQueue queue;
    queue.reconcile(m_file.tasks, m_today, m_calendar);
    setSimpleQueue(queue);
    clearSimpleNote();
}

void AppState::reconcileSimpleQueue(bool dropLeftPreviews)
{
    SimpleQueue queue = m_simpleQueue;
    queue.reconcile(m_file.tasks, m_today, m_calendar);
    setSimpleQueue(queue);
    if (!dropLeftPreviews)
        return;
    // Iterates over a copy, because cancelSimpleCompletion removes ids from the member set.
    const IdSet finishing = m_finishingSimpleTasks;
    for (const Uuid& id : finishing) {
        if (!m_simpleQueue.ids().contains(id))
            cancelSimpleCompletion(id);
    }
}

void AppState::flashSimpleNote(const QString& english)
{
    // Without this, a note shown 2000 ms after another would be cleared by the older timer after
    // 600 ms instead of staying its full 2600.
    if (m_simpleNoteTimer)
        m_simpleNoteTimer->cancel();
    setSimpleNote(L10n::tr(english));
    CancelToken token;
    m_simpleNoteTimer = token;
    runSimpleNoteTimer(QPointer<AppState>(this), token, m_timers, m_clock);
}

QCoro::Task<void> AppState::runSimpleNoteTimer(QPointer<AppState> self, CancelToken token,
                                               std::shared_ptr<veltrum::TimerSource> timers,
                                               std::shared_ptr<const veltrum::Clock> clock)
{
    try {
        co_await sleepOnClock(noteDisplayMs, token, std::move(timers), std::move(clock));
    } catch (const CancelledError&) {
        co_return;
    }
    // A newer note cancelled this timer and runs its own.
    if (!self || token.isCancelled())
        co_return;
    // The timer forgets its own token before it removes the note, so no finished timer is left to
    // cancel.
    self->m_simpleNoteTimer.reset();
    self->setSimpleNote(std::nullopt);
}

void AppState::clearSimpleNote()
{
    if (m_simpleNoteTimer) {
        m_simpleNoteTimer->cancel();
        m_simpleNoteTimer.reset();
    }
    setSimpleNote(std::nullopt);
}

void AppState::cancelSimpleModeTimers()
{
    // Only stops the waits: the finishing ids, the map entries and the note stay as they are, and
    // no change is signalled.
    for (CancelToken& token : m_simpleCompletions)
        token.cancel();
    if (m_simpleNoteTimer)
        m_simpleNoteTimer->cancel();
}

} // namespace pelmora
