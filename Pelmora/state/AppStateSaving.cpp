#include "state/AppState.h"

#include "log/LogRecord.h"
#include "platform/L10n.h"
#include "state/RescueCopy.h"
#include "support/Error.h"

#include <QCoroFuture>
#include <stdexcept>

namespace pelmora {

using veltrum::CancelledError;
using veltrum::CancelToken;
namespace LogLevel = veltrum::LogLevel;
using veltrum::SharedTask;
using veltrum::TodoFile;
using veltrum::Uuid;

namespace {

const QString storageModule = QStringLiteral("storage");

} // namespace

void AppState::markChanged()
{
    // Previews of tasks that left the queue (completed or deleted another way) end here.
    if (m_isSimpleMode)
        reconcileSimpleQueue(true);
    ++m_revision;
    const Uuid operationID = beginPendingSave();
    setPendingSaveState(PendingSaveState::scheduled());
    m_log->record(storageModule, QStringLiteral("save_scheduled"), LogLevel::debug, operationID.upper());
    keepPendingSave(SharedTask<bool>(debouncedSave(QPointer<AppState>(this), m_revision, operationID,
                                                   m_saveDelay, m_pendingSaveToken, m_timers)),
                    operationID);
}

Uuid AppState::beginPendingSave()
{
    // Stops a debounce that still sleeps; a write that has begun runs to its end.
    m_pendingSaveToken.cancel();
    m_pendingSaveToken = CancelToken();
    m_pendingSave = SharedTask<bool>();
    const Uuid operationID = Uuid::generate();
    m_pendingSaveOperationID = operationID;
    return operationID;
}

bool AppState::isCurrentSave(qint64 revision, const Uuid& operationID) const
{
    return m_pendingSaveOperationID == operationID && m_revision == revision;
}

void AppState::keepPendingSave(SharedTask<bool> task, const Uuid& operationID)
{
    // QCoro starts the task at once: a save that already settled (or was replaced meanwhile) is not kept.
    if (!task.isReady() && m_pendingSaveOperationID == operationID)
        m_pendingSave = std::move(task);
}

QCoro::Task<bool> AppState::debouncedSave(QPointer<AppState> self, qint64 revision, Uuid operationID,
                                          std::chrono::milliseconds delay, CancelToken token,
                                          std::shared_ptr<veltrum::TimerSource> timers)
{
    try {
        co_await veltrum::sleepFor(delay.count(), token, std::move(timers));
    } catch (const CancelledError&) {
        co_return false;
    }
    if (!self || token.isCancelled())
        co_return false;
    // Still the current save, the open file is the one of this revision: every change since the
    // scheduling would have made a newer save current (and a replacement cancels this one).
    const PersistOutcome outcome = co_await persist(self, self->m_file, revision, operationID);
    co_return outcome != PersistOutcome::failed;
}

QCoro::Task<AppState::PersistOutcome> AppState::persist(QPointer<AppState> self, TodoFile file, qint64 revision,
                                                        Uuid operationID)
{
    if (!self)
        co_return PersistOutcome::failed;
    if (!self->isCurrentSave(revision, operationID))
        co_return PersistOutcome::notCurrent;

    const QString operationText = operationID.upper();
    self->setPendingSaveState(PendingSaveState::saving());
    self->m_log->record(storageModule, QStringLiteral("save_started"), LogLevel::info, operationText);

    const std::shared_ptr<SpaceSync> sync = self->m_sync;
    std::optional<QString> failure;
    std::optional<QString> detail;
    try {
        if (sync && sync->active()) {
            // The answer is not used: the view is read after the currency check below.
            co_await sync->save(std::move(file));
        } else {
            const std::shared_ptr<TaskStore> store = self->m_store;
            co_await store->save(std::move(file), revision);
        }
    } catch (const std::exception& error) {
        failure = L10n::errorDescription(error);
        detail = veltrum::describe(error);
    } catch (...) {
        failure = L10n::errorDescription(std::runtime_error("unknown error"));
    }
    if (!self)
        co_return failure ? PersistOutcome::failed : PersistOutcome::written;

    if (failure) {
        self->m_log->record(storageModule, QStringLiteral("save_failed"), LogLevel::error, operationText, std::nullopt,
                            std::nullopt, detail);
        // A superseded failure leaves the state to the newer save, which is already scheduled or running.
        if (self->isCurrentSave(revision, operationID)) {
            self->m_pendingSave = SharedTask<bool>();
            self->setPendingSaveState(PendingSaveState::failed(*failure));
            self->m_pendingSaveOperationID.reset();
        }
        co_return PersistOutcome::failed;
    }
    if (!self->isCurrentSave(revision, operationID)) {
        self->m_log->record(storageModule, QStringLiteral("save_superseded"), LogLevel::info, operationText);
        co_return PersistOutcome::superseded;
    }

    // Cleared from inside the very task: the shared task keeps itself alive until this returns.
    self->m_pendingSave = SharedTask<bool>();
    self->setPendingSaveState(PendingSaveState::idle());
    self->m_pendingSaveOperationID.reset();
    self->m_log->record(storageModule, QStringLiteral("save_completed"), LogLevel::info, operationText);
    if (sync)
        self->receiveRemote(sync->view());
    if (const std::shared_ptr<ReminderScheduler> reminders = self->m_reminders)
        co_await reminders->synchronize(self->m_file.tasks, self->dataSpaceKey());
    co_return PersistOutcome::written;
}

QCoro::Task<bool> AppState::flushWrite(QPointer<AppState> self, TodoFile file, qint64 revision, Uuid operationID,
                                       std::shared_ptr<bool> skipped)
{
    const PersistOutcome outcome = co_await persist(self, std::move(file), revision, operationID);
    *skipped = outcome == PersistOutcome::notCurrent;
    co_return outcome != PersistOutcome::failed;
}

QCoro::Task<bool> AppState::flush()
{
    const QPointer<AppState> self(this);
    for (;;) {
        if (!self)
            co_return false;
        if (!m_loaded || m_pendingSaveState.isIdle())
            co_return true;

        if (m_pendingSaveState.kind() == PendingSaveState::Kind::saving && m_pendingSave.isValid()) {
            const SharedTask<bool> running = m_pendingSave;
            if (!co_await running)
                co_return false;
            // A change made during that write is written too.
            continue;
        }

        // Scheduled, failed, or saving without a task: write now with the current revision.
        const Uuid operationID = beginPendingSave();
        setPendingSaveState(PendingSaveState::saving());
        auto skipped = std::make_shared<bool>(false);
        const SharedTask<bool> write(flushWrite(self, m_file, m_revision, operationID, skipped));
        keepPendingSave(write, operationID);
        const bool written = co_await write;
        // A write that found itself no longer current wrote nothing: what was pending at the call may still be
        // unwritten, so look again rather than answer true.
        if (written && *skipped)
            continue;
        co_return written;
    }
}

QCoro::Task<bool> AppState::prepareToQuit()
{
    if (m_isImporting)
        co_return false;
    const QPointer<AppState> self(this);
    // While editing is still allowed: the previews complete and are written by the flush below.
    finishSimpleCompletion(std::nullopt);
    setIsTerminating(true);
    const bool flushed = co_await flush();
    if (!self)
        co_return false;
    if (flushed) {
        co_await refreshReminders();
        co_return true;
    }
    setIsTerminating(false);
    co_return false;
}

std::optional<QString> AppState::writeRescueCopy()
{
    if (!m_loaded || m_pendingSaveState.isIdle())
        return std::nullopt;
    const QString saveError =
        m_pendingSaveState.isFailed() ? m_pendingSaveState.message() : QStringLiteral("the save had not finished");
    try {
        const QString path = RescueCopy::write(m_file, rescueFolder(), m_clock->now());
        m_log->record(storageModule, QStringLiteral("rescue_written"), LogLevel::error, std::nullopt, std::nullopt,
                      std::nullopt, QStringLiteral("%1 (save: %2)").arg(path, saveError));
        return path;
    } catch (const std::exception& error) {
        m_log->record(storageModule, QStringLiteral("rescue_failed"), LogLevel::error, std::nullopt, std::nullopt,
                      std::nullopt, QStringLiteral("%1 (save: %2)").arg(veltrum::describe(error), saveError));
        return std::nullopt;
    }
}

QString AppState::rescueFolder() const
{
    return RescueCopy::folder(m_store->url(), m_store->dataURL());
}

} // namespace pelmora
