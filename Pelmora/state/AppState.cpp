/*
 * Builds the state around its neighbours and carries plain property writes to the views. A setter
 * here, setLoaded() aside, goes through assign(), which drops an equal value or stores a new one,
 * marks its aspect and emits the property's own signal at once. Marked aspects gather until
 * emitCoalesced() runs from the event loop and sends them in one changed(). The permissions and
 * the space key are not stored but worked out at each call.
 */
#include "state/AppState.h"

#include "platform/Preferences.h"
#include "storage/DeviceStore.h"

#include <QFileInfo>
#include <QMetaObject>

namespace pelmora {

using veltrum::AppLog;
using veltrum::Instant;
using veltrum::TodoFile;

namespace {

// The folder that holds the store's task file: the data folder, or the folder of an explicit JSON file.
QString folderOf(const QString& taskFile)
{
    // Works on the path's text without reading the disk: "/data/tasks.json" gives "/data", and a
    // bare "tasks.json" gives ".".
    return QFileInfo(taskFile).path();
}

} // namespace

// Members are initialised in the order the class declares them, so m_store must stay declared
// before m_dataFolder, which reads the member because setup.store has been moved from by then.
AppState::AppState(AppStateSetup setup, QObject* parent)
    : QObject(parent), m_store(std::move(setup.store)), m_saveDelay(setup.saveDelay),
      m_reminders(std::move(setup.reminders)),
      m_preferences(setup.preferences ? setup.preferences : &Preferences::standard()),
      m_account(std::move(setup.account)), m_sync(std::move(setup.sync)), m_clock(std::move(setup.clock)),
      m_timers(std::move(setup.timers)), m_calendar(std::move(setup.calendar)),
      m_log(setup.log ? setup.log : &AppLog::shared()), m_dataFolder(folderOf(m_store->url()))
{
    Q_ASSERT(m_store && m_clock && m_timers);
    m_today = m_clock->now();

    // Opens its database on first use only.
    m_deviceStore = std::make_shared<veltrum::DeviceStore>(m_dataFolder, m_clock);
    if (m_account)
        m_account->setProfileStore(m_deviceStore);

    readInterfacePreferences();

    if (m_sync) {
        // The controller calls this only while the state exists.
        m_sync->setRemoteChangeHandler(this, [this](const TodoFile& file) { receiveRemote(file); });
        // The permissions read this flag from the controller and the state keeps no copy, so
        // without this touch views would not hear that they may have changed.
        connect(m_sync.get(), &SpaceSync::blocksEditsForGuestMigrationChanged, this,
                [this] { touch(Aspect::lifecycle); });
    }
}

AppState::~AppState()
{
    // A debounce still sleeping ends now, without writing; everything else that is running finds the
    // state gone when it resumes.
    m_pendingSaveToken.cancel();
    // The save token stops only the debounce; completion previews and the note wait on tokens of
    // their own.
    cancelSimpleModeTimers();
}

// ---- Observation machinery -------------------------------------------------------------------------------

void AppState::notifyWritten(Aspect aspect, Notify notify)
{
    touch(aspect);
    // Sent from inside the write: a directly connected slot runs before the setter returns and
    // already reads the new value.
    emit(this->*notify)();
}

void AppState::touch(Aspects aspects)
{
    // Added even when a call is already posted: if setToday() and setIsLoading() both change their
    // values in one turn, one call sends day and lifecycle together.
    m_pendingAspects |= aspects;
    if (m_coalescedPosted)
        return;
    m_coalescedPosted = true;
    // Queued, so views redraw once per turn and never inside the write itself.
    QMetaObject::invokeMethod(this, &AppState::emitCoalesced, Qt::QueuedConnection);
}

void AppState::emitCoalesced()
{
    // The flag is cleared and the set emptied before the signal goes out, so a listener that
    // writes during changed() posts a fresh call instead of losing its aspect.
    m_coalescedPosted = false;
    const Aspects aspects = std::exchange(m_pendingAspects, Aspects());
    if (aspects)
        emit changed(aspects);
}

// ---- Plain setters ---------------------------------------------------------------------------------------

void AppState::setFile(const TodoFile& file)
{
    // An edit made in place cannot be announced by passing m_file back in, as assign() would find
    // it equal to itself and notify no one; notifyWritten() serves that case.
    assign(m_file, file, Aspect::data, &AppState::fileChanged);
}

void AppState::setDetailsClosed(bool closed)
{
    assign(m_detailsClosed, closed, Aspect::selection, &AppState::detailsClosedChanged);
}

void AppState::setSubtasksExpanded(bool expanded)
{
    assign(m_subtasksExpanded, expanded, Aspect::selection, &AppState::subtasksExpandedChanged);
}

void AppState::setNotesExpanded(bool expanded)
{
    assign(m_notesExpanded, expanded, Aspect::selection, &AppState::notesExpandedChanged);
}

void AppState::setFocusAddTaskRequest(int request)
{
    // Only a different number is announced, so each request must raise the counter: going from 3
    // to 4 notifies, setting 3 again does nothing.
    assign(m_focusAddTaskRequest, request, Aspect::selection, &AppState::focusAddTaskRequestChanged);
}

void AppState::setTagFilters(const TagFilters& filters)
{
    assign(m_tagFilters, filters, Aspect::filters, &AppState::tagFiltersChanged);
}

void AppState::setToday(Instant today)
{
    assign(m_today, today, Aspect::day, &AppState::todayChanged);
}

void AppState::setLoaded(bool loaded)
{
    // Observed inside the state only: it has no signal of its own.
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    // The flag is one of the edit conditions, so views still need to hear of it through changed().
    touch(Aspect::lifecycle);
}

void AppState::setIsLoading(bool loading)
{
    assign(m_isLoading, loading, Aspect::lifecycle, &AppState::isLoadingChanged);
}

void AppState::setLoadError(const OptionalText& message)
{
    assign(m_loadError, message, Aspect::lifecycle, &AppState::loadErrorChanged);
}

void AppState::setRescueCopy(const OptionalText& path)
{
    assign(m_rescueCopy, path, Aspect::lifecycle, &AppState::rescueCopyChanged);
}

void AppState::setPendingSaveState(const PendingSaveState& state)
{
    assign(m_pendingSaveState, state, Aspect::lifecycle, &AppState::pendingSaveStateChanged);
}

void AppState::setIsTerminating(bool terminating)
{
    assign(m_isTerminating, terminating, Aspect::lifecycle, &AppState::isTerminatingChanged);
}

void AppState::setIsImporting(bool importing)
{
    assign(m_isImporting, importing, Aspect::lifecycle, &AppState::isImportingChanged);
}

void AppState::setIsSwitchingAccount(bool switching)
{
    assign(m_isSwitchingAccount, switching, Aspect::lifecycle, &AppState::isSwitchingAccountChanged);
}

void AppState::setIsRetryingReminders(bool retrying)
{
    assign(m_isRetryingReminders, retrying, Aspect::lifecycle, &AppState::isRetryingRemindersChanged);
}

void AppState::setIsSimpleMode(bool simple)
{
    assign(m_isSimpleMode, simple, Aspect::simpleMode, &AppState::isSimpleModeChanged);
}

void AppState::setSimpleQueue(const veltrum::SimpleQueue& queue)
{
    assign(m_simpleQueue, queue, Aspect::simpleMode, &AppState::simpleQueueChanged);
}

void AppState::setFinishingSimpleTasks(const IdSet& ids)
{
    assign(m_finishingSimpleTasks, ids, Aspect::simpleMode, &AppState::finishingSimpleTasksChanged);
}

void AppState::setSimpleNote(const OptionalText& note)
{
    assign(m_simpleNote, note, Aspect::simpleMode, &AppState::simpleNoteChanged);
}

void AppState::setSimplePinned(bool pinned)
{
    assign(m_simplePinned, pinned, Aspect::simpleMode, &AppState::simplePinnedChanged);
}

void AppState::setSimpleExpanded(bool expanded)
{
    assign(m_simpleExpanded, expanded, Aspect::simpleMode, &AppState::simpleExpandedChanged);
}

void AppState::setDeletionNotice(const OptionalNotice& notice)
{
    assign(m_deletionNotice, notice, Aspect::undo, &AppState::deletionNoticeChanged);
}

void AppState::setShortcutBindings(const ShortcutBindings& bindings)
{
    assign(m_shortcutBindings, bindings, Aspect::preferences, &AppState::shortcutBindingsChanged);
}

void AppState::setReminderBannerDismissed(bool dismissed)
{
    assign(m_reminderBannerDismissed, dismissed, Aspect::preferences, &AppState::reminderBannerDismissedChanged);
}

void AppState::setShowsManageTags(bool shown)
{
    assign(m_showsManageTags, shown, Aspect::sheets, &AppState::showsManageTagsChanged);
}

void AppState::setAccountPresentation(const OptionalPresentation& presentation)
{
    assign(m_accountPresentation, presentation, Aspect::sheets, &AppState::accountPresentationChanged);
}

void AppState::setTagValueFocus(const OptionalId& tagID)
{
    assign(m_tagValueFocus, tagID, Aspect::sheets, &AppState::tagValueFocusChanged);
}

void AppState::setShortcutError(const OptionalText& message)
{
    // An absent text and an empty one are different values, so clearing the message takes
    // std::nullopt. Repeating the stored text sends no signal.
    assign(m_shortcutError, message, Aspect::messages, &AppState::shortcutErrorChanged);
}

void AppState::setUndoError(const OptionalText& message)
{
    assign(m_undoError, message, Aspect::messages, &AppState::undoErrorChanged);
}

void AppState::setDropError(const OptionalText& message)
{
    assign(m_dropError, message, Aspect::messages, &AppState::dropErrorChanged);
}

void AppState::setBackupMessage(const OptionalText& message)
{
    assign(m_backupMessage, message, Aspect::messages, &AppState::backupMessageChanged);
}

void AppState::setCloudSavingMessage(const OptionalText& message)
{
    assign(m_cloudSavingMessage, message, Aspect::messages, &AppState::cloudSavingMessageChanged);
}

// ---- Permissions and space -------------------------------------------------------------------------------

EditConditions AppState::editConditions() const
{
    // The flags go in by position, so swapping two of these bools would still compile; keep the
    // order EditConditions expects. Without a sync controller the last one is false.
    return EditConditions{m_loaded,      m_isLoading,          m_isTerminating,
                          m_isImporting, m_isSwitchingAccount, m_sync && m_sync->blocksEditsForGuestMigration()};
}

bool AppState::canEdit() const
{
    return StateRules::canEdit(editConditions());
}

bool AppState::canExportBackup() const
{
    return StateRules::canExportBackup(editConditions());
}

QString AppState::dataSpaceKey() const
{
    // Without a controller no account space can be bound, so the local key applies. Otherwise the
    // key comes from the active ID and origin as they are now, so one kept from an earlier call
    // may name a space no longer open.
    if (!m_sync)
        return StateRules::localSpaceKey;
    return StateRules::dataSpaceKey(m_sync->activeID(), m_sync->activeOrigin());
}

} // namespace pelmora
