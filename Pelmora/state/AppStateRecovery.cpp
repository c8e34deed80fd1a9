#include "state/AppState.h"

#include "log/LogRecord.h"
#include "model/TaskLists.h"
#include "platform/Dialogs.h"
#include "platform/L10n.h"
#include "state/UserFiles.h"
#include "storage/StoreError.h"
#include "support/Error.h"
#include "support/Files.h"
#include "support/Uuid.h"
#include "syncstore/AccountSpaceStore.h"
#include "syncstore/SyncRequester.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <stdexcept>

namespace pelmora {

using veltrum::TodoFile;
namespace LogLevel = veltrum::LogLevel;

namespace {

const QString backupModule = QStringLiteral("backup");

QString recoveryFailedText()
{
    return L10n::tr(QStringLiteral("Recovery failed. Original data has been preserved."));
}

QString originalExportFailedText()
{
    return L10n::tr(QStringLiteral("Could not export original data."));
}

} // namespace

// ---- Recovery ----------------------------------------------------------------------------------------------

void AppState::recoverData(bool useRollingBackup)
{
    // A failed load is the case recovery is for: being loaded is not required.
    if (m_isLoading || m_isImporting)
        return;
    runRecovery(QPointer<AppState>(this), useRollingBackup);
}

QCoro::Task<void> AppState::runRecovery(QPointer<AppState> self, bool useRollingBackup)
{
    std::optional<QString> source;
    if (useRollingBackup) {
        source = self->rollingBackupURL();
    } else {
        source = co_await Dialogs::standard().openPanel(QString());
        if (!self || !source || source->isEmpty())
            co_return;
    }

    // Unsaved edits are written before the current files are captured: written only later, inside the
    // restore, they would change what the recovery captured and the store would refuse it as changed on disk.
    if (self->m_loaded && (!co_await self->flush() || !self))
        co_return;

    std::optional<TaskStore::Recovery> recovery;
    std::optional<QString> failure;
    try {
        const QByteArray bytes = veltrum::Files::read(*source);
        recovery = co_await self->prepareRecovery(bytes);
    } catch (const std::exception& error) {
        failure = veltrum::describe(error);
    }
    if (!self)
        co_return;
    if (!recovery) {
        self->m_log->record(backupModule, QStringLiteral("invalid_recovery"), LogLevel::warn, std::nullopt,
                            std::nullopt, std::nullopt, failure);
        self->setBackupMessage(recoveryFailedText());
        co_return;
    }

    Alert alert;
    alert.style = AlertStyle::warning;
    alert.message = L10n::tr(QStringLiteral("Restore this backup?"));
    alert.informativeText = L10n::format(
        L10n::tr(QStringLiteral("%lld tasks · %lld projects. The original file will be preserved before replacement.")),
        qint64(recovery->replacement.tasks.size()), qint64(recovery->replacement.projects.size()));
    alert.buttons = {L10n::tr(QStringLiteral("Cancel")), L10n::tr(QStringLiteral("Restore"))};
    alert.returnButton = 0;
    alert.escapeButton = 0;
    const int chosen = co_await Dialogs::standard().alert(alert);
    if (!self || chosen != 1)
        co_return;

    const bool restored = co_await self->restoreData(std::move(*recovery));
    if (self && restored)
        self->setBackupMessage(L10n::tr(QStringLiteral("Data restored.")));
}

QCoro::Task<TaskStore::Recovery> AppState::prepareRecovery(QByteArray data)
{
    // Recovery replaces the local space only; an account's space is restored through its own sync.
    if (m_sync && m_sync->activeID())
        throw veltrum::StoreError::notLoaded();
    const std::shared_ptr<TaskStore> store = m_store;
    co_return co_await store->prepareRecovery(std::move(data));
}

QCoro::Task<bool> AppState::restoreData(TaskStore::Recovery recovery)
{
    if ((m_sync && m_sync->activeID()) || m_isLoading || m_isImporting || m_isTerminating)
        co_return false;
    const QPointer<AppState> self(this);
    // After a failed load nothing was read, so nothing can be waiting to be written.
    if (m_loaded && (!co_await flush() || !self))
        co_return false;
    // The flush may have ended while another replacement or the quit started.
    if (m_isImporting || m_isTerminating)
        co_return false;

    const ImportingScope importing(this);
    // No debounced save of the old data may follow the restored file.
    m_pendingSaveToken.cancel();
    m_pendingSaveToken = veltrum::CancelToken();
    m_pendingSave = veltrum::SharedTask<bool>();

    std::optional<TodoFile> restored;
    std::optional<QString> failure;
    try {
        const std::shared_ptr<TaskStore> store = m_store;
        restored = co_await store->recover(std::move(recovery));
    } catch (const std::exception& error) {
        failure = veltrum::describe(error);
    }
    if (!self)
        co_return false;
    if (!restored) {
        m_log->record(QStringLiteral("storage"), QStringLiteral("recovery_failed"), LogLevel::error, std::nullopt,
                      std::nullopt, std::nullopt, failure);
        setBackupMessage(recoveryFailedText());
        co_return false;
    }

    // Freshly loaded: the failure banner of a failed load goes.
    m_loadStarted = true;
    setLoaded(true);
    setLoadError(std::nullopt);
    resetForReplacement(*restored, m_revision + 1);
    if (const std::shared_ptr<ReminderScheduler> reminders = m_reminders) {
        co_await reminders->synchronize(restored->tasks, dataSpaceKey());
        if (!self)
            co_return false;
    }
    co_return true;
}

// ---- Original data -----------------------------------------------------------------------------------------

void AppState::exportOriginalData()
{
    runExportOriginalData(QPointer<AppState>(this));
}

QCoro::Task<void> AppState::runExportOriginalData(QPointer<AppState> self)
{
    const QString original = co_await self->originalStorageURL();
    if (!self)
        co_return;
    const bool database = QFileInfo(original).suffix() == QLatin1String("sqlite3");
    const std::optional<QString> destination = co_await Dialogs::standard().savePanel(
        QString(), database ? QStringLiteral("Pelmora-original.sqlite3") : QStringLiteral("Pelmora-original.json"));
    if (!self || !destination || destination->isEmpty())
        co_return;

    bool exported = false;
    std::optional<QString> failure;
    try {
        // Nothing in use may be overwritten: the original and its folder, and every file and folder the
        // backup export protects as well (the live database, another space's, an account's files).
        QStringList files = self->protectedDataFiles();
        files.append(original);
        QStringList folders = self->protectedDataDirectories();
        folders.append(QFileInfo(original).absolutePath());
        if (UserFiles::isProtected(*destination, files, folders))
            throw veltrum::FileError(QStringLiteral("write"), *destination, EACCES);
        if (database) {
            co_await self->exportDatabase(*destination);
        } else {
            UserFiles::writeVerified(*destination, veltrum::Files::read(original));
        }
        exported = true;
    } catch (const std::exception& error) {
        failure = veltrum::describe(error);
    }
    if (!self)
        co_return;
    if (exported) {
        self->setBackupMessage(L10n::tr(QStringLiteral("Original data exported.")));
        self->m_log->record(backupModule, QStringLiteral("original_exported"), LogLevel::info);
    } else {
        self->m_log->record(backupModule, QStringLiteral("original_export_failed"), LogLevel::error, std::nullopt,
                            std::nullopt, std::nullopt, failure);
        self->setBackupMessage(originalExportFailedText());
    }
}

QCoro::Task<QString> AppState::originalStorageURL()
{
    if (m_sync && m_sync->activeID()) {
        if (const std::shared_ptr<veltrum::AccountSpaceStore> store = m_sync->store())
            co_return co_await store->originalDataURL();
        co_return dataPath();
    }
    const std::shared_ptr<TaskStore> store = m_store;
    co_return co_await store->originalDataURL();
}

QCoro::Task<void> AppState::exportDatabase(QString destination)
{
    std::shared_ptr<veltrum::AccountSpaceStore> accountStore;
    if (m_sync && m_sync->activeID()) {
        accountStore = m_sync->store();
        if (!accountStore)
            throw veltrum::StoreError::notLoaded();
    }
    const std::shared_ptr<TaskStore> store = m_store;

    // The copy is made under a new name beside the destination and verified by the database layer; only a
    // complete copy then takes the chosen name, so a file already there survives a failed copy.
    const QFileInfo target(destination);
    const QString partial = target.dir().filePath(
        QStringLiteral(".%1.%2.partial").arg(target.fileName(), veltrum::Uuid::generate().lower()));
    try {
        if (accountStore)
            co_await accountStore->databaseBackup(partial);
        else
            co_await store->databaseBackup(partial);
        veltrum::Files::rename(partial, destination);
        veltrum::Files::fsyncDirectory(target.absolutePath());
    } catch (...) {
        veltrum::Files::removeFile(partial);
        throw;
    }
}

// ---- Account data ------------------------------------------------------------------------------------------

QCoro::Task<void> AppState::exportAccountData()
{
    const std::optional<QString> accountID = m_sync ? m_sync->activeID() : std::nullopt;
    if (!accountID || !m_account)
        throw AccountFailure::unauthorized();
    const std::shared_ptr<veltrum::SyncRequester> requester = m_account->syncRequester(*accountID);
    if (!requester)
        throw AccountFailure::unauthorized();

    const QPointer<AppState> self(this);
    const QString proposed =
        QStringLiteral("Pelmora-account-%1.json").arg(veltrum::TaskLists::dayKey(m_clock->now(), m_calendar));
    const std::optional<QString> destination = co_await Dialogs::standard().savePanel(QString(), proposed);
    if (!destination || destination->isEmpty())
        co_return;

    const QByteArray body =
        co_await requester->request(QStringLiteral("/account/export"), QStringLiteral("GET"), std::nullopt);
    UserFiles::writeVerified(*destination, body);
    if (self)
        m_log->record(QStringLiteral("sync"), QStringLiteral("account_exported"), LogLevel::info);
}

} // namespace pelmora
