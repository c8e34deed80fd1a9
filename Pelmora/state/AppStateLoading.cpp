#include "state/AppState.h"

#include "log/LogRecord.h"
#include "platform/L10n.h"
#include "state/RescueCopy.h"
#include "support/Error.h"

#include <QCoroFuture>
#include <stdexcept>

namespace pelmora {

namespace LogLevel = veltrum::LogLevel;
using veltrum::SharedTask;
using veltrum::TodoFile;

QCoro::Task<void> AppState::load(bool retry)
{
    if (m_loadTask) {
        // Joins the running load; `retry` plays no part.
        const SharedTask<void> running = *m_loadTask;
        co_await running;
        co_return;
    }
    if (m_loadStarted && !(retry && !m_loaded && !m_isLoading))
        co_return;

    // QCoro starts the task at once, so the flags go up first.
    m_loadStarted = true;
    setIsLoading(true);
    const SharedTask<void> task(performLoad(QPointer<AppState>(this)));
    // A load that finished without suspending has already left nothing to join.
    if (!task.isReady())
        m_loadTask = task;
    co_await task;
}

QCoro::Task<void> AppState::performLoad(QPointer<AppState> self)
{
    // Looked at before the store opens anything.
    const QString folder = self->rescueFolder();
    const std::optional<QString> rescue = RescueCopy::newerThan(
        folder, RescueCopy::writeMarks(self->m_store->backupURL(), self->m_store->dataURL(), folder));

    std::optional<TodoFile> file;
    std::optional<QString> failure;
    std::optional<QString> detail;
    try {
        if (const std::shared_ptr<SpaceSync> sync = self->m_sync) {
            file = co_await sync->open();
            if (!self)
                co_return;
        }
        // A bound space that failed to open throws above: the local store is not read then.
        if (!file) {
            const std::shared_ptr<TaskStore> store = self->m_store;
            file = co_await store->load();
            if (!self)
                co_return;
        }
    } catch (const std::exception& error) {
        // The message below says what was kept; the error's sentence adds only the cause.
        failure = L10n::errorCause(error);
        detail = veltrum::describe(error);
    } catch (...) {
        failure = L10n::errorCause(std::runtime_error("unknown error"));
    }
    if (!self)
        co_return;

    self->setRescueCopy(rescue);
    if (file) {
        self->setFile(*file);
        self->setLoaded(true);
        self->setLoadError(std::nullopt);
        self->setIsLoading(false);
    } else {
        self->m_log->record(QStringLiteral("storage"), QStringLiteral("load_failed"), LogLevel::error, std::nullopt,
                            std::nullopt, std::nullopt, detail);
        self->setLoadError(L10n::format(L10n::tr(QStringLiteral("Your existing file has been preserved. %@")),
                                        failure.value_or(QString())));
        self->setIsLoading(false);
    }
    if (self->m_loaded) {
        self->reconcileSelection();
        co_await self->refreshReminders();
        if (!self)
            co_return;
    }
    self->m_loadTask.reset();
}

void AppState::receiveRemote(const TodoFile& file)
{
    if (!m_sync || !m_sync->active())
        return;
    if (!m_loaded)
        return;
    if (file == m_file)
        return;
    if (!m_pendingSaveState.isIdle()) {
        // The local change goes first; the merged records come back with the view after that save.
        QString event;
        switch (m_pendingSaveState.kind()) {
        case PendingSaveState::Kind::scheduled:
            event = QStringLiteral("remote_view_deferred_scheduled");
            break;
        case PendingSaveState::Kind::saving:
            event = QStringLiteral("remote_view_deferred_saving");
            break;
        case PendingSaveState::Kind::failed:
        case PendingSaveState::Kind::idle:
            event = QStringLiteral("remote_view_deferred_failed");
            break;
        }
        m_log->record(QStringLiteral("sync"), event, LogLevel::info,
                      m_pendingSaveOperationID ? std::optional<QString>(m_pendingSaveOperationID->upper())
                                               : std::nullopt);
        return;
    }

    m_sync->setBasis(file);
    setFile(file);
    if (m_isSimpleMode)
        reconcileSimpleQueue(false);
    reconcileSelection();
    m_log->record(QStringLiteral("sync"), QStringLiteral("remote_view_applied"), LogLevel::info);
    synchronizeRemindersDetached(m_file.tasks);
}

} // namespace pelmora
