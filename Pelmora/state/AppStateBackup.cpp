#include "state/AppState.h"

#include "log/LogRecord.h"
#include "model/TaskLists.h"
#include "platform/Dialogs.h"
#include "platform/L10n.h"
#include "storage/BackupFiles.h"
#include "storage/SpaceValidation.h"
#include "support/Files.h"
#include "syncstore/AccountSpaceStore.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <stdexcept>

namespace pelmora {

using veltrum::TodoFile;
namespace LogLevel = veltrum::LogLevel;

namespace {

const QString backupModule = QStringLiteral("backup");
const QString rollingBackupName = QStringLiteral("tasks.backup.json");

QString importFailedText(const QString& reason)
{
    return L10n::format(L10n::tr(QStringLiteral("Import failed. Your current tasks have been kept. %@")), reason);
}

QString describe(const std::exception& error)
{
    return L10n::errorDescription(error);
}

// For "Import failed. Your current tasks have been kept. %@", which already says what was kept.
QString importCause(const std::exception& error)
{
    return L10n::errorCause(error);
}

QList<QUrl> fileURLs(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

} // namespace

AppState::ImportingScope::ImportingScope(AppState* state) : m_state(state)
{
    m_state->setIsImporting(true);
}

AppState::ImportingScope::~ImportingScope()
{
    if (m_state)
        m_state->setIsImporting(false);
}

// ---- Data locations ----------------------------------------------------------------------------------------

QString AppState::dataPath() const
{
    if (m_sync && m_sync->activeID()) {
        if (const std::shared_ptr<veltrum::AccountSpaceStore> store = m_sync->store())
            return store->url();
    }
    return m_store->dataURL();
}

QStringList AppState::protectedDataDirectories() const
{
    const QDir folder = QFileInfo(m_store->url()).dir();
    return {folder.filePath(QStringLiteral("data-v3")), folder.filePath(QStringLiteral("accounts"))};
}

QString AppState::rollingBackupURL() const
{
    const QString beside = QFileInfo(dataPath()).dir().filePath(rollingBackupName);
    if (veltrum::Files::exists(beside))
        return beside;
    return QFileInfo(m_store->url()).dir().filePath(rollingBackupName);
}

QStringList AppState::protectedDataFiles() const
{
    return {dataPath(), m_store->url(), rollingBackupURL()};
}

// ---- Export ------------------------------------------------------------------------------------------------

void AppState::exportBackup()
{
    if (!canExportBackup())
        return;
    runExportBackup(QPointer<AppState>(this));
}

QCoro::Task<void> AppState::runExportBackup(QPointer<AppState> self)
{
    const QString proposed = QStringLiteral("Pelmora-backup-%1.json")
                                 .arg(veltrum::TaskLists::dayKey(self->m_clock->now(), self->m_calendar));
    const std::optional<QString> destination =
        co_await Dialogs::standard().savePanel(L10n::tr(QStringLiteral("Export Pelmora backup")), proposed);
    if (!self || !destination || destination->isEmpty())
        co_return;

    // The data and the locations as they are now that the file is chosen.
    self->setBackupMessage(std::nullopt);
    const TodoFile file = self->m_file;
    const QList<QUrl> protecting = fileURLs(self->protectedDataFiles());
    const QList<QUrl> folders = fileURLs(self->protectedDataDirectories());

    std::optional<QString> failure;
    try {
        const auto backups = std::make_shared<veltrum::BackupFiles>();
        co_await backups->write(file, QUrl::fromLocalFile(*destination), protecting, folders);
        // Read back: the file must decode, pass the backup rules and hold every item. (Times are stored in
        // whole seconds, so the file read back need not equal the open one field by field.)
        const auto check = std::make_shared<veltrum::BackupFiles>();
        const TodoFile written = co_await check->read(QUrl::fromLocalFile(*destination));
        if (written.tasks.size() != file.tasks.size() || written.projects.size() != file.projects.size() ||
            written.tags.size() != file.tags.size())
            throw veltrum::FileError(QStringLiteral("verify"), *destination, EIO);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!self)
        co_return;
    if (failure) {
        self->m_log->record(backupModule, QStringLiteral("export_failed"), LogLevel::error);
        self->setBackupMessage(L10n::format(L10n::tr(QStringLiteral("Export failed: %@")), *failure));
        co_return;
    }
    self->m_log->record(backupModule, QStringLiteral("exported"), LogLevel::info);
    self->setBackupMessage(L10n::format(L10n::tr(QStringLiteral("Exported %lld tasks to %@.")),
                                        qint64(file.tasks.size()), QFileInfo(*destination).fileName()));
}

// ---- Import ------------------------------------------------------------------------------------------------

void AppState::importBackup()
{
    if (!canEdit())
        return;
    runImportBackup(QPointer<AppState>(this));
}

QCoro::Task<void> AppState::runImportBackup(QPointer<AppState> self)
{
    const std::optional<QString> source =
        co_await Dialogs::standard().openPanel(L10n::tr(QStringLiteral("Import Pelmora backup")));
    if (!self || !source || source->isEmpty())
        co_return;
    self->setBackupMessage(std::nullopt);

    std::optional<TodoFile> backup;
    std::optional<QString> failure;
    try {
        const auto backups = std::make_shared<veltrum::BackupFiles>();
        backup = co_await backups->read(QUrl::fromLocalFile(*source));
    } catch (const std::exception& error) {
        failure = importCause(error);
    }
    if (!self)
        co_return;
    if (!backup) {
        self->m_log->record(backupModule, QStringLiteral("import_failed"), LogLevel::error);
        self->setBackupMessage(importFailedText(failure.value_or(QString())));
        co_return;
    }
    if (!self->canEdit())
        co_return;

    Alert alert;
    alert.style = AlertStyle::warning;
    alert.message = L10n::tr(QStringLiteral("Replace current tasks with this backup?"));
    alert.informativeText =
        L10n::format(L10n::tr(QStringLiteral("This replaces %lld tasks and %lld projects with %lld tasks and %lld "
                                             "projects. The current saved data will be kept as tasks.backup.json.")),
                     qint64(self->m_file.tasks.size()), qint64(self->m_file.projects.size()),
                     qint64(backup->tasks.size()), qint64(backup->projects.size()));
    alert.buttons = {L10n::tr(QStringLiteral("Cancel")), L10n::tr(QStringLiteral("Replace tasks"))};
    // Replacing is the one step that cannot be taken back: Return and Escape both cancel.
    alert.returnButton = 0;
    alert.escapeButton = 0;
    const int chosen = co_await Dialogs::standard().alert(alert);
    if (!self || chosen != 1)
        co_return;

    const qint64 count = backup->tasks.size();
    const bool replaced = co_await self->replaceWithBackup(std::move(*backup));
    if (!self)
        co_return;
    if (replaced) {
        self->m_log->record(backupModule, QStringLiteral("imported"), LogLevel::info);
        self->setBackupMessage(L10n::format(L10n::tr(QStringLiteral("Imported %lld tasks from %@.")), count,
                                            QFileInfo(*source).fileName()));
        co_return;
    }
    if (self->m_backupMessage)
        co_return;
    if (self->m_pendingSaveState.kind() == PendingSaveState::Kind::failed) {
        self->setBackupMessage(importFailedText(self->m_pendingSaveState.message()));
    } else if (const std::optional<QString> refusal = StateRules::editRefusal(self->editConditions())) {
        // A quit, another replacement or an account change began while the alert was open; the person who
        // chose "Replace tasks" learns why nothing happened.
        self->setBackupMessage(importFailedText(L10n::tr(*refusal)));
    }
}

QCoro::Task<bool> AppState::replaceWithBackup(TodoFile file)
{
    if (!canEdit())
        co_return false;
    const QPointer<AppState> self(this);
    finishSimpleCompletionsBeforeReplacement();
    const ImportingScope importing(this);

    // The current data is stored first, so the store's rolling backup holds it.
    if (!co_await flush() || !self)
        co_return false;

    const qint64 revision = m_revision + 1;
    // A backup may hold texts the reader accepts but the database does not (a blank title, an over-long
    // note); stored unrepaired they would fail this save or, in an account space, every later one.
    TodoFile replacement = veltrum::SpaceValidation::repair(std::move(file));
    std::optional<QString> failure;
    try {
        const std::shared_ptr<SpaceSync> sync = m_sync;
        if (sync && sync->active()) {
            TodoFile saved = co_await sync->save(replacement);
            if (self)
                sync->setBasis(saved);
            replacement = std::move(saved);
        } else {
            const std::shared_ptr<TaskStore> store = m_store;
            co_await store->save(replacement, revision);
        }
    } catch (const std::exception& error) {
        failure = importCause(error);
    }
    if (!self)
        co_return false;
    if (failure) {
        m_log->record(backupModule, QStringLiteral("import_failed"), LogLevel::error);
        setBackupMessage(importFailedText(*failure));
        co_return false;
    }

    resetForReplacement(replacement, revision);
    if (const std::shared_ptr<ReminderScheduler> reminders = m_reminders) {
        co_await reminders->synchronize(replacement.tasks, dataSpaceKey());
        if (!self)
            co_return false;
    }
    co_return true;
}

// ---- The replacement reset ---------------------------------------------------------------------------------

void AppState::resetForReplacement(const TodoFile& file, qint64 revision)
{
    setFile(file);
    m_revision = revision;
    // Whatever an earlier run left in a rescue copy, the person has now chosen what the data is.
    setRescueCopy(std::nullopt);
    // A debounce of the old data must not follow the new file: stop it and forget the operation.
    m_pendingSaveToken.cancel();
    m_pendingSaveToken = veltrum::CancelToken();
    m_pendingSave = veltrum::SharedTask<bool>();
    m_pendingSaveOperationID.reset();
    setPendingSaveState(PendingSaveState::idle());

    setSelectedID(std::nullopt);
    setSelection(veltrum::ListSelection::inbox());

    m_deletions.clear();
    m_newestNoticeID.reset();
    notifyUndoHistory();
    dismissDeletionNotice();
    setTagFilters({});

    resetSimpleModeForReplacement();
}

void AppState::finishSimpleCompletionsBeforeReplacement()
{
    // Ticked tasks are completed in the file being stored before it is replaced.
    finishSimpleCompletion(std::nullopt);
}

void AppState::resetSimpleModeForReplacement()
{
    resetSimpleModeAfterFileReplaced();
}

} // namespace pelmora
