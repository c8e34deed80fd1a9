#pragma once

#include "log/AppLog.h"
#include "model/ListSelection.h"
#include "model/Project.h"
#include "model/QuickParseResult.h"
#include "model/ReminderPlan.h"
#include "model/SimpleQueue.h"
#include "model/Tag.h"
#include "model/TagFilter.h"
#include "model/TodoFile.h"
#include "model/TodoTask.h"
#include "state/AccountAccess.h"
#include "state/AccountPresentation.h"
#include "state/DeletionHistory.h"
#include "state/DeletionNotice.h"
#include "state/ListCounts.h"
#include "state/PendingSaveState.h"
#include "state/ReminderScheduler.h"
#include "state/ShortcutAction.h"
#include "state/ShortcutBinding.h"
#include "state/SpaceSync.h"
#include "state/StateRules.h"
#include "state/TaskListIndex.h"
#include "state/TaskStore.h"
#include "support/Async.h"
#include "support/Calendar.h"
#include "support/Clock.h"
#include "support/Instant.h"
#include "support/Uuid.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veltrum {
class DeviceStore;
}

namespace pelmora {

namespace test {
class AppStateTestAccess;
}

class Preferences;

// What the state is built with. Only the store is required; every other neighbour may be absent.
struct AppStateSetup {
    std::shared_ptr<TaskStore> store;
    // The quiet period after the last edit before a save is written.
    std::chrono::milliseconds saveDelay{500};
    // Absent: every reminder step is skipped (fixture runs, data-folder overrides).
    std::shared_ptr<ReminderScheduler> reminders;
    // The user's settings; Preferences::standard() when absent. Must outlive the state.
    Preferences* preferences = nullptr;
    std::shared_ptr<AccountAccess> account;
    // Absent: no account space is ever bound.
    std::shared_ptr<SpaceSync> sync;
    std::shared_ptr<const veltrum::Clock> clock = veltrum::Clock::system();
    std::shared_ptr<veltrum::TimerSource> timers = veltrum::TimerSource::system();
    // The calendar of the lists (day keys, Today, Upcoming); the shell passes the local zone's.
    veltrum::Calendar calendar;
    // AppLog::shared() when absent.
    veltrum::AppLog* log = nullptr;
};

// Closures other parts of the application install after the state exists. An absent hook means the step is
// skipped; an absent hook with a Boolean answer counts as false. Hooks run on the main thread and must not
// block; the two that show a modal notice answer through a task (shown with open() and awaited).
struct AppStateHooks {
    // Simple-window controller.
    std::function<void()> presentSimpleWindow;
    std::function<void()> dismissSimpleWindow;
    std::function<void(bool pinned)> updateSimpleWindowLevel;
    // Quick-add controller: show or remove the tray item; register the global quick-add key (none: release
    // it), answering true when the hot key now uses the binding.
    std::function<void(bool visible)> applyMenuBarVisibility;
    std::function<bool(const std::optional<ShortcutBinding>& binding)> applyQuickShortcut;
    // Main window; the state itself never calls it.
    std::function<void()> showMainWindow;
    // Application delegate: the reminder notice (true: the action button was chosen), the desktop's
    // notification settings, and the offline-data notice (true: acknowledged).
    std::function<QCoro::Task<bool>(QString message, QString actionTitle)> presentReminderNotice;
    std::function<void()> openNotificationSettings;
    std::function<QCoro::Task<bool>()> presentOfflineDataNotice;
    // Shell: make the application follow the desktop's light or dark scheme again.
    std::function<void()> followSystemAppearance;
};

// The one observable object through which every view reads the open data and performs every change. Lives
// on the main thread; its asynchronous operations suspend and resume there.
//
// Observation: each observed property has a getter, a setter that notifies only on a real change (records
// compared field by field) and a NOTIFY signal; in-place changes of an observed collection always notify.
// Views that redraw from many properties listen to changed(Aspects) instead: it is emitted at most once per
// event-loop turn, after the writes, with the union of the aspects written. Derived members are
// recomputed on every read; the table below says which aspects each one reads.
//
// The operations are spread over files by concern (AppStateLoading.cpp, AppStateSaving.cpp, …); see
// README.md in this folder for the map and for how to add one.
class AppState : public QObject {
    Q_OBJECT

public:
    // What a write touched. Derived members and the aspects they read:
    //   canEdit, canExportBackup     lifecycle (also fired when the sync controller's guest-transfer
    //                                flag changes)
    //   dataSpaceKey                 lifecycle (the bound space changes only while isSwitchingAccount)
    //   baseTasks, count             data, day (+ selection for baseTasks)
    //   activeTagFilter              selection, filters
    //   tasks, visibleTasks          data, selection, day, filters (collapsed sections are filters)
    //   completedSectionKey          selection
    //   sortedProjects, sortedTags   data
    //   selectedTask, projectDetails, showsDetails   data, selection
    enum class Aspect : quint32 {
        data = 1u << 0,        // file
        selection = 1u << 1,   // selection, selectedID, drawer and detail-section flags, focus requests
        filters = 1u << 2,     // tagFilters, collapsedCompletedLists
        day = 1u << 3,         // today
        lifecycle = 1u << 4,   // loading, save state, quitting, importing, account switch, guest transfer
        simpleMode = 1u << 5,  // isSimpleMode, simpleQueue, finishing tasks, note, pin, expansion
        undo = 1u << 6,        // undo and redo stacks, deletionNotice
        preferences = 1u << 7, // shortcutBindings, showMenuBarIcon, reminderBannerDismissed
        sheets = 1u << 8,      // showsManageTags, accountPresentation, tagValueFocus
        messages = 1u << 9,    // shortcutError, dropError, undoError, backupMessage, cloudSavingMessage
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)
    Q_FLAG(Aspects)

    using TagFilters = QHash<veltrum::ListSelection, veltrum::TagFilter>;
    using OptionalId = std::optional<veltrum::Uuid>;
    using OptionalText = std::optional<QString>;
    using OptionalPresentation = std::optional<AccountPresentation>;
    using OptionalNotice = std::optional<DeletionNotice>;
    using IdSet = QSet<veltrum::Uuid>;

    // Data
    Q_PROPERTY(veltrum::TodoFile file READ file NOTIFY fileChanged)
    // Selection and view state
    Q_PROPERTY(veltrum::ListSelection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(OptionalId selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(bool detailsClosed READ detailsClosed WRITE setDetailsClosed NOTIFY detailsClosedChanged)
    Q_PROPERTY(bool subtasksExpanded READ subtasksExpanded WRITE setSubtasksExpanded NOTIFY subtasksExpandedChanged)
    Q_PROPERTY(bool notesExpanded READ notesExpanded WRITE setNotesExpanded NOTIFY notesExpandedChanged)
    Q_PROPERTY(
        int focusAddTaskRequest READ focusAddTaskRequest WRITE setFocusAddTaskRequest NOTIFY focusAddTaskRequestChanged)
    // Filters
    Q_PROPERTY(TagFilters tagFilters READ tagFilters NOTIFY tagFiltersChanged)
    Q_PROPERTY(QSet<QString> collapsedCompletedLists READ collapsedCompletedLists WRITE setCollapsedCompletedLists
                   NOTIFY collapsedCompletedListsChanged)
    // Day
    Q_PROPERTY(veltrum::Instant today READ today NOTIFY todayChanged)
    // Lifecycle
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(OptionalText loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(OptionalText rescueCopy READ rescueCopy NOTIFY rescueCopyChanged)
    Q_PROPERTY(PendingSaveState pendingSaveState READ pendingSaveState NOTIFY pendingSaveStateChanged)
    Q_PROPERTY(bool isTerminating READ isTerminating NOTIFY isTerminatingChanged)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
    Q_PROPERTY(bool isSwitchingAccount READ isSwitchingAccount NOTIFY isSwitchingAccountChanged)
    Q_PROPERTY(bool isRetryingReminders READ isRetryingReminders NOTIFY isRetryingRemindersChanged)
    // Simple mode
    Q_PROPERTY(bool isSimpleMode READ isSimpleMode NOTIFY isSimpleModeChanged)
    Q_PROPERTY(veltrum::SimpleQueue simpleQueue READ simpleQueue NOTIFY simpleQueueChanged)
    Q_PROPERTY(IdSet finishingSimpleTasks READ finishingSimpleTasks NOTIFY finishingSimpleTasksChanged)
    Q_PROPERTY(OptionalText simpleNote READ simpleNote NOTIFY simpleNoteChanged)
    Q_PROPERTY(bool simplePinned READ simplePinned NOTIFY simplePinnedChanged)
    Q_PROPERTY(bool simpleExpanded READ simpleExpanded WRITE setSimpleExpanded NOTIFY simpleExpandedChanged)
    // Undo
    Q_PROPERTY(OptionalNotice deletionNotice READ deletionNotice NOTIFY deletionNoticeChanged)
    Q_PROPERTY(bool canUndoDeletion READ canUndoDeletion NOTIFY undoHistoryChanged)
    Q_PROPERTY(bool canRedoDeletion READ canRedoDeletion NOTIFY undoHistoryChanged)
    // Preferences
    Q_PROPERTY(ShortcutBindings shortcutBindings READ shortcutBindings NOTIFY shortcutBindingsChanged)
    Q_PROPERTY(bool showMenuBarIcon READ showMenuBarIcon WRITE setShowMenuBarIcon NOTIFY showMenuBarIconChanged)
    Q_PROPERTY(bool reminderBannerDismissed READ reminderBannerDismissed WRITE setReminderBannerDismissed NOTIFY
                   reminderBannerDismissedChanged)
    // Sheets
    Q_PROPERTY(bool showsManageTags READ showsManageTags WRITE setShowsManageTags NOTIFY showsManageTagsChanged)
    Q_PROPERTY(OptionalPresentation accountPresentation READ accountPresentation WRITE setAccountPresentation NOTIFY
                   accountPresentationChanged)
    Q_PROPERTY(OptionalId tagValueFocus READ tagValueFocus WRITE setTagValueFocus NOTIFY tagValueFocusChanged)
    // Messages
    Q_PROPERTY(OptionalText shortcutError READ shortcutError WRITE setShortcutError NOTIFY shortcutErrorChanged)
    Q_PROPERTY(OptionalText dropError READ dropError WRITE setDropError NOTIFY dropErrorChanged)
    Q_PROPERTY(OptionalText undoError READ undoError WRITE setUndoError NOTIFY undoErrorChanged)
    Q_PROPERTY(OptionalText backupMessage READ backupMessage NOTIFY backupMessageChanged)
    Q_PROPERTY(OptionalText cloudSavingMessage READ cloudSavingMessage NOTIFY cloudSavingMessageChanged)

    // Builds the state: creates the data folder's device store (opening nothing), hands it to the account
    // client, reads the interface preferences and installs the sync controller's remote-change handler.
    // Loads nothing and writes nothing.
    explicit AppState(AppStateSetup setup, QObject* parent = nullptr);
    // Cancels every pending wait; coroutines still running find the state gone and resume nothing.
    ~AppState() override;

    // ---- Neighbours and constants --------------------------------------------------------------------------
    AppStateHooks& hooks() { return m_hooks; }
    TaskStore& store() const { return *m_store; }
    SpaceSync* sync() const { return m_sync.get(); }
    AccountAccess* account() const { return m_account.get(); }
    ReminderScheduler* reminders() const { return m_reminders.get(); }
    Preferences& preferences() const { return *m_preferences; }
    const std::shared_ptr<veltrum::DeviceStore>& deviceStore() const { return m_deviceStore; }
    // The folder that holds the store's task file.
    const QString& dataFolder() const { return m_dataFolder; }
    std::chrono::milliseconds saveDelay() const { return m_saveDelay; }
    const veltrum::Calendar& calendar() const { return m_calendar; }
    const veltrum::Clock& clock() const { return *m_clock; }
    veltrum::AppLog& log() const { return *m_log; }

    // ---- Observed properties -------------------------------------------------------------------------------
    const veltrum::TodoFile& file() const { return m_file; }

    const veltrum::ListSelection& selection() const { return m_selection; }
    // After every write, also of an equal value: reconcileSelection(), then revealSelectedCompletedTask().
    void setSelection(const veltrum::ListSelection& selection);
    const OptionalId& selectedID() const { return m_selectedID; }
    // After every write: revealSelectedCompletedTask().
    void setSelectedID(const OptionalId& id);
    bool detailsClosed() const { return m_detailsClosed; }
    void setDetailsClosed(bool closed);
    bool subtasksExpanded() const { return m_subtasksExpanded; }
    void setSubtasksExpanded(bool expanded);
    bool notesExpanded() const { return m_notesExpanded; }
    void setNotesExpanded(bool expanded);
    // A request counter: each raise asks the visible add-task field to take the focus.
    int focusAddTaskRequest() const { return m_focusAddTaskRequest; }
    void setFocusAddTaskRequest(int request);

    const TagFilters& tagFilters() const { return m_tagFilters; }
    // Keys "today" and "project:<UPPER-CASE ID>" of the lists whose done tasks are hidden. After every
    // write, also of an equal value: stored as an array sorted ascending.
    const QSet<QString>& collapsedCompletedLists() const { return m_collapsedCompletedLists; }
    void setCollapsedCompletedLists(const QSet<QString>& keys);

    // The "now" of the lists and counts; refreshToday() is its one writer.
    veltrum::Instant today() const { return m_today; }

    bool isLoading() const { return m_isLoading; }
    const OptionalText& loadError() const { return m_loadError; }
    // A rescue copy that an earlier run left because it ended with changes it could not save, found at the
    // load when it is newer than the local database; cleared when the open data is replaced.
    const OptionalText& rescueCopy() const { return m_rescueCopy; }
    const PendingSaveState& pendingSaveState() const { return m_pendingSaveState; }
    bool isTerminating() const { return m_isTerminating; }
    bool isImporting() const { return m_isImporting; }
    bool isSwitchingAccount() const { return m_isSwitchingAccount; }
    bool isRetryingReminders() const { return m_isRetryingReminders; }

    bool isSimpleMode() const { return m_isSimpleMode; }
    const veltrum::SimpleQueue& simpleQueue() const { return m_simpleQueue; }
    const IdSet& finishingSimpleTasks() const { return m_finishingSimpleTasks; }
    const OptionalText& simpleNote() const { return m_simpleNote; }
    bool simplePinned() const { return m_simplePinned; }
    bool simpleExpanded() const { return m_simpleExpanded; }
    void setSimpleExpanded(bool expanded);

    const OptionalNotice& deletionNotice() const { return m_deletionNotice; }

    const ShortcutBindings& shortcutBindings() const { return m_shortcutBindings; }
    bool showMenuBarIcon() const { return m_showMenuBarIcon; }
    // After every write, also of an equal value: stored, then applyMenuBarVisibility.
    void setShowMenuBarIcon(bool show);
    bool reminderBannerDismissed() const { return m_reminderBannerDismissed; }
    // Only the flag; dismissReminderProblem and keepReminderDismissalFor also store it.
    void setReminderBannerDismissed(bool dismissed);
    // Whether the user dismissed the reminder problem `message`: a dismissal holds for the very text
    // dismissed, never for later, different problems.
    bool reminderProblemDismissed(const QString& message) const;
    // Dismisses the problem shown now, keeping its text beside the flag.
    void dismissReminderProblem(const std::optional<QString>& message);
    // With `message` shown now: a problem other than the one dismissed ends the dismissal.
    void keepReminderDismissalFor(const QString& message);

    bool showsManageTags() const { return m_showsManageTags; }
    void setShowsManageTags(bool shown);
    const OptionalPresentation& accountPresentation() const { return m_accountPresentation; }
    void setAccountPresentation(const OptionalPresentation& presentation);
    const OptionalId& tagValueFocus() const { return m_tagValueFocus; }
    void setTagValueFocus(const OptionalId& tagID);

    const OptionalText& shortcutError() const { return m_shortcutError; }
    void setShortcutError(const OptionalText& message);
    const OptionalText& dropError() const { return m_dropError; }
    void setDropError(const OptionalText& message);
    // Why the last Undo of a deletion restored nothing; cleared by the next deletion or Undo that acts.
    const OptionalText& undoError() const { return m_undoError; }
    void setUndoError(const OptionalText& message);
    const OptionalText& backupMessage() const { return m_backupMessage; }
    const OptionalText& cloudSavingMessage() const { return m_cloudSavingMessage; }

    // ---- Derived: permissions and space -------------------------------------------------------------------
    bool canEdit() const;
    bool canExportBackup() const;
    QString dataSpaceKey() const;

    // ---- Derived: lists (AppStateLists.cpp) ---------------------------------------------------------------
    // The selected list's tasks in display order.
    QList<veltrum::TodoTask> baseTasks() const;
    // The selected list's tag filter (an empty one matches everything).
    veltrum::TagFilter activeTagFilter() const;
    // baseTasks narrowed by activeTagFilter.
    QList<veltrum::TodoTask> tasks() const;
    // "today", "project:<ID>", or nothing for lists without a collapsible completed section.
    std::optional<QString> completedSectionKey() const;
    // The rows of the task list: tasks without the done ones when the section is collapsed.
    QList<veltrum::TodoTask> visibleTasks() const;
    // The sidebar number: open tasks of the list (all tasks for Completed), ignoring filters and collapse.
    int count(const veltrum::ListSelection& list) const;
    // Every sidebar number; what the sidebar reads on a redraw.
    ListCounts counts() const;
    // Positions in file().tasks of baseTasks, in display order: the list without copying its tasks.
    const QList<qsizetype>& baseTaskPositions() const;
    // By order, then the id's upper-case text; stable.
    QList<veltrum::Project> sortedProjects() const;
    QList<veltrum::Tag> sortedTags() const;
    void toggleCompletedSection();

    // The completed-section key of a list, if it has one.
    static std::optional<QString> completedSectionKey(const veltrum::ListSelection& list);

    // ---- Derived: selection and drawer (AppStateSelection.cpp) --------------------------------------------
    std::optional<veltrum::TodoTask> selectedTask() const;
    std::optional<veltrum::Project> projectDetails() const;
    bool showsDetails() const;

    // ---- Selection operations (AppStateSelection.cpp) -----------------------------------------------------
    // Shows a task of the current filtered list in the drawer; an id outside it changes nothing.
    void selectTask(const veltrum::Uuid& id);
    // Shows a project's list and its details.
    void selectProject(const veltrum::Uuid& id);
    // Moves through visibleTasks, clamped at both ends; with nothing visible selected, a negative offset
    // goes to the last task and any other to the first.
    void moveSelection(int offset);
    // Takes "now" from the clock, then reconciles the selection.
    void refreshToday();

    // ---- Interface preferences (AppStatePreferences.cpp) --------------------------------------------------
    // Assigns a binding to an action, or clears it with none. False when another action uses the same key
    // and modifiers (shortcutError says which) or, for quickAdd, when the global key could not be applied.
    bool setShortcut(const std::optional<ShortcutBinding>& binding, ShortcutAction action);
    // Shortcuts, tray icon, language, appearance and simple-mode opacity back to their defaults. False,
    // changing nothing, when the quick-add key cannot be released.
    bool resetInterfacePreferences();

    // ---- Loading (AppStateLoading.cpp) --------------------------------------------------------------------
    // Loads the data once; every caller awaits the same load. With retry, loads again after a failure.
    QCoro::Task<void> load(bool retry = false);

    // ---- Saving and quitting (AppStateSaving.cpp) ---------------------------------------------------------
    // Writes the pending change now. True when no change made before the call is left unwritten.
    QCoro::Task<bool> flush();
    // Makes the data safe for quitting; true when the process may end.
    QCoro::Task<bool> prepareToQuit();
    // For an end nobody can refuse while changes are held only in memory (the save failed or has not
    // finished): writes the whole open file once as a new rescue copy (RescueCopy) and logs where it went
    // with the save's error. Answers its path; nothing when nothing was unsaved or the write failed (logged
    // with its cause). Synchronous: the process ends right after.
    std::optional<QString> writeRescueCopy();
    // Where rescue copies of this data folder go.
    QString rescueFolder() const;

    // ---- Save pipeline (AppStateSaving.cpp) ---------------------------------------------------------------
    enum class PersistOutcome { written, superseded, notCurrent, failed };
    // Marks the data changed: raises the revision and schedules a save after the quiet period.
    void markChanged();
    // Cancels a save that still waits and starts a new save operation.
    veltrum::Uuid beginPendingSave();
    bool isCurrentSave(qint64 revision, const veltrum::Uuid& operationID) const;
    // Keeps a save task as the pending one, unless it settled while starting or was replaced meanwhile.
    void keepPendingSave(veltrum::SharedTask<bool> task, const veltrum::Uuid& operationID);
    // Takes the file when the quiet period ends: while it sleeps, the state's task list stays unshared, so
    // an edit changes one task instead of copying the whole list.
    static QCoro::Task<bool> debouncedSave(QPointer<AppState> self, qint64 revision, veltrum::Uuid operationID, std::chrono::milliseconds delay,
                                           veltrum::CancelToken token, std::shared_ptr<veltrum::TimerSource> timers);
    // Writes one save operation and settles the save state when it is still current.
    static QCoro::Task<PersistOutcome> persist(QPointer<AppState> self, veltrum::TodoFile file, qint64 revision,
                                               veltrum::Uuid operationID);
    // flush()'s own write; `skipped` tells it that the write found itself no longer current.
    static QCoro::Task<bool> flushWrite(QPointer<AppState> self, veltrum::TodoFile file, qint64 revision,
                                        veltrum::Uuid operationID, std::shared_ptr<bool> skipped);

    // ---- Reminders (AppStateReminders.cpp) ----------------------------------------------------------------
    // Brings the scheduler in line with the open file (through a flush when a save is pending).
    QCoro::Task<void> refreshReminders();

    // ---- Task editing (AppStateEditing.cpp) ---------------------------------------------------------------
    using TaskMutation = std::function<void(veltrum::TodoTask&)>;
    // Changes one task in place. Texts the mutation changed are kept within the storage limits, and a
    // title made blank keeps its previous value. Observers of `file` are always notified; a save is
    // scheduled only when the task really changed.
    void edit(const veltrum::Uuid& id, const TaskMutation& mutation);
    // Adds a task to the list on screen, with one value per tag its filter pins down; selects it when the
    // filter shows it. Nothing for a blank title.
    std::optional<veltrum::Uuid> addTask(const QString& title, veltrum::Instant now);
    void toggle(const veltrum::Uuid& id, veltrum::Instant now);
    // Moves the due day (none clears the time too). A selected task that leaves the list on screen takes the
    // selection to the list that shows it, unless the drawer is closed or the list is filtered.
    void setDueDate(const veltrum::Uuid& id, const std::optional<veltrum::Instant>& date,
                    const veltrum::Calendar& calendar);
    // Only on a task with a due day, and only an exact "HH:MM".
    void setDueTime(const veltrum::Uuid& id, const std::optional<QString>& time);
    // None moves the task to the inbox. True also when it already was there.
    bool assignTask(const veltrum::Uuid& id, const std::optional<veltrum::Uuid>& projectID);
    void addSubtask(const QString& title, const veltrum::Uuid& taskID);
    bool renameSubtask(const veltrum::Uuid& subtaskID, const veltrum::Uuid& taskID, const QString& title);

    // ---- Projects (AppStateProjects.cpp) ------------------------------------------------------------------
    // Names are trimmed and kept within the storage limit; colours must be palette colours, exactly.
    bool renameProject(const veltrum::Uuid& id, const QString& name);
    std::optional<veltrum::Uuid> addProject(const QString& name, const std::optional<QString>& color = std::nullopt);
    void recolorProject(const veltrum::Uuid& id, const QString& color);
    // Before or after another project; a real move numbers the orders 0, 1, 2, … in display order.
    bool moveProject(const veltrum::Uuid& id, const veltrum::Uuid& target, bool after);
    bool moveProject(const veltrum::Uuid& id, int offset);

    // ---- Deletion, undo and redo (AppStateDeletion.cpp) ---------------------------------------------------
    // Deletes a task with an undo record and a notice; deleting the selected task closes the drawer.
    // (`delete` is a keyword.)
    void deleteTask(const veltrum::Uuid& id);
    // Deletes a project with an undo record and a notice; its tasks stay, without a project.
    void deleteProject(const veltrum::Uuid& id);
    // Undoes the newest deletion of any kind: task, project, tag or tag value.
    void undoDeletion();
    // The notice's Undo. Without an id, only while a notice is shown. With one: the notice shown, or the newest
    // deletion's notice just hidden by its timer; any other id restores nothing and sets undoError.
    void undoNoticedDeletion(const OptionalId& noticeID = std::nullopt);
    // Hides the notice: always without an id, else only the notice of that id, so the timer of an older
    // notice never hides a newer one. Works at any time.
    void dismissDeletionNotice(const OptionalId& noticeID = std::nullopt);
    // Deletes again the task whose deletion was undone last; repeated, all undone since the last deletion.
    void redoDeletion();
    bool canUndoDeletion() const { return m_deletions.canUndo(); }
    bool canRedoDeletion() const { return m_deletions.canRedo(); }

    // ---- Tag deletion (AppStateTagDeletion.cpp) -----------------------------------------------------------
    // Deletes a whole tag, or with a value id only that value: from the tag list, every task and every
    // list's filter, with an undo record and a notice.
    void deleteTag(const veltrum::Uuid& tagID, const OptionalId& valueID = std::nullopt);

    // ---- Backup export and import (AppStateBackup.cpp) -----------------------------------------------------
    // Where the open space's data lives, computed on every call: the bound account space's database when
    // one is open, else the store's data file.
    QString dataPath() const;
    // The folders beside the store's task file that no export may write into: "data-v3" and "accounts".
    QStringList protectedDataDirectories() const;
    // "tasks.backup.json" beside dataPath when it exists there, else beside the store's task file.
    QString rollingBackupURL() const;
    // Asks for a destination and writes the open data there as a backup; the outcome is backupMessage.
    // Returns at once: the file work runs in a task of its own.
    void exportBackup();
    // Asks for a backup file and, after a confirmation, replaces the open data with it. Returns at once.
    void importBackup();
    // Saves `file` (repaired to the storage limits) in place of the open data, then resets the state around
    // it. False, with the open data unchanged, when editing is not allowed or a save fails.
    QCoro::Task<bool> replaceWithBackup(veltrum::TodoFile file);

    // ---- Recovery and data exports (AppStateRecovery.cpp) -------------------------------------------------
    // Restores the rolling backup, or a file the user picks, after a confirmation; also after a failed
    // load. Returns at once.
    void recoverData(bool useRollingBackup);
    // Validates replacement data for the local store. Throws while an account space is bound.
    QCoro::Task<TaskStore::Recovery> prepareRecovery(QByteArray data);
    // Replaces the local data with a prepared recovery; true on success.
    QCoro::Task<bool> restoreData(TaskStore::Recovery recovery);
    // Copies the file that holds the data as first stored to a place the user picks. Returns at once.
    void exportOriginalData();
    QCoro::Task<QString> originalStorageURL();
    // A verified copy of the open space's database, put in place atomically.
    QCoro::Task<void> exportDatabase(QString destination);
    // Saves the account service's export of the bound account to a file the user picks. Throws
    // AccountFailure "unauthorized" before any panel without a bound account.
    QCoro::Task<void> exportAccountData();

    // ---- Tags and tag filters (AppStateTags.cpp) ----------------------------------------------------------
    // The filter of the list on screen (view state: no canEdit, no save).
    void toggleTagFilter(const veltrum::Uuid& tagID, const veltrum::Uuid& valueID);
    void clearTagFilter(const std::optional<veltrum::Uuid>& tagID = std::nullopt);
    // Tag and value names: 1 to 32 characters, unique among their siblings ignoring case, and within the
    // storage limit; refused otherwise.
    std::optional<veltrum::Uuid> addTag(const QString& name);
    bool renameTag(const veltrum::Uuid& id, const QString& name);
    void recolorTag(const veltrum::Uuid& id, const QString& color);
    void moveTagUp(const veltrum::Uuid& id);
    std::optional<veltrum::Uuid> addTagValue(const QString& name, const veltrum::Uuid& tagID);
    bool renameTagValue(const veltrum::Uuid& valueID, const veltrum::Uuid& tagID, const QString& name);
    void setTaskTag(const veltrum::Uuid& taskID, const veltrum::Uuid& tagID,
                    const std::optional<veltrum::Uuid>& valueID);
    // `offset` is an insertion position counted before the tag is taken out.
    void moveTaskTag(const veltrum::Uuid& taskID, const veltrum::Uuid& tagID, int offset);

    // ---- Simple mode (AppStateSimpleMode.cpp) -------------------------------------------------------------
    // Shows the simple panel over an up-to-date queue; again while on, it only brings the panel forward.
    void enterSimpleMode();
    // Completes the running previews first, then brings the main window back. Works at any time.
    void exitSimpleMode();
    void toggleSimplePin();
    // The rows of the panel: the tasks of the first queued ids; nothing while collapsed.
    QList<veltrum::TodoTask> visibleSimpleTasks() const;
    // Shows a visible open task as finishing and completes it after the preview time, unless taken back.
    void previewSimpleCompletion(const veltrum::Uuid& id);
    // Takes a preview back; the task stays as it is.
    void cancelSimpleCompletion(const veltrum::Uuid& id);
    // Completes one previewed task now, or with none every previewed task still queued, in queue order.
    void finishSimpleCompletion(const OptionalId& id = std::nullopt);
    // Adds a task due today from the panel; nothing for a blank title or outside simple mode.
    std::optional<veltrum::Uuid> addSimpleTask(const QString& title, veltrum::Instant now);
    // After the whole open file was replaced (backup import, recovery, another data space): every preview
    // is dropped, the queue is rebuilt from the new tasks and the note cleared.
    void resetSimpleModeAfterFileReplaced();

    // ---- Reminder actions (AppStateReminderActions.cpp) ---------------------------------------------------
    // Sets (whole seconds, floored) or clears one task's reminder and saves at once; true once saved.
    // A future time on an open task only; the scheduler is asked for permission first.
    QCoro::Task<bool> setReminder(veltrum::Uuid id, std::optional<veltrum::Instant> date);
    // Asks for notification permission again and re-synchronises; a call during a run returns at once.
    QCoro::Task<void> retryReminders();
    // Applies what the user chose on a delivered notification; true when the resulting save succeeded.
    // Waits for the first load; refuses a notification of another space or one that no longer matches.
    QCoro::Task<bool> handleReminderAction(ReminderAction action, veltrum::PlannedReminder reminder,
                                           veltrum::Instant now, std::optional<QString> expectedSpaceKey);

    // ---- Quick add (AppStateQuickAdd.cpp) -----------------------------------------------------------------
    // Adds one parsed quick-add line as a task of its project (or the inbox) and saves it before answering.
    // None when nothing was added: editing not allowed, a blank title, or the open space is no longer the
    // expected one (none: the space open at the call). A failed save still answers the new id.
    QCoro::Task<std::optional<veltrum::Uuid>> addQuickTask(veltrum::QuickParseResult result, veltrum::Instant now,
                                                           std::optional<QString> expectedSpaceKey = std::nullopt);

signals:
    // Once per event-loop turn at most, after the writes, with every aspect written since the last one.
    void changed(pelmora::AppState::Aspects aspects);

    void fileChanged();
    void selectionChanged();
    void selectedIDChanged();
    void detailsClosedChanged();
    void subtasksExpandedChanged();
    void notesExpandedChanged();
    void focusAddTaskRequestChanged();
    void tagFiltersChanged();
    void collapsedCompletedListsChanged();
    void todayChanged();
    void isLoadingChanged();
    void loadErrorChanged();
    void rescueCopyChanged();
    void pendingSaveStateChanged();
    void isTerminatingChanged();
    void isImportingChanged();
    void isSwitchingAccountChanged();
    void isRetryingRemindersChanged();
    void isSimpleModeChanged();
    void simpleQueueChanged();
    void finishingSimpleTasksChanged();
    void simpleNoteChanged();
    void simplePinnedChanged();
    void simpleExpandedChanged();
    void deletionNoticeChanged();
    // The undo or redo records changed (canUndoDeletion, canRedoDeletion).
    void undoHistoryChanged();
    void shortcutBindingsChanged();
    void showMenuBarIconChanged();
    void reminderBannerDismissedChanged();
    void showsManageTagsChanged();
    void accountPresentationChanged();
    void tagValueFocusChanged();
    void shortcutErrorChanged();
    void dropErrorChanged();
    void undoErrorChanged();
    void backupMessageChanged();
    void cloudSavingMessageChanged();

private:
    // Tests set what only later operations of the state set (the account switch and its message).
    friend class test::AppStateTestAccess;
    using Notify = void (AppState::*)();

    // ---- Observation machinery (AppState.cpp) -------------------------------------------------------------
    // Stores `value`; when it differs from the stored one, notifies `notify` and marks `aspect`.
    template <typename T> bool assign(T& member, const T& value, Aspect aspect, Notify notify)
    {
        if (member == value)
            return false;
        member = value;
        notifyWritten(aspect, notify);
        return true;
    }
    // For in-place changes of an observed collection, which always notify.
    void notifyWritten(Aspect aspect, Notify notify);
    // Collects aspects for the coalesced changed() of this event-loop turn.
    void touch(Aspects aspects);
    void emitCoalesced();

    // Setters of properties that only operations write.
    void setFile(const veltrum::TodoFile& file);
    void setTagFilters(const TagFilters& filters);
    void setToday(veltrum::Instant today);
    void setLoaded(bool loaded);
    void setIsLoading(bool loading);
    void setLoadError(const OptionalText& message);
    void setRescueCopy(const OptionalText& path);
    void setPendingSaveState(const PendingSaveState& state);
    void setIsTerminating(bool terminating);
    void setIsImporting(bool importing);
    void setIsSwitchingAccount(bool switching);
    void setIsRetryingReminders(bool retrying);
    void setIsSimpleMode(bool simple);
    void setSimpleQueue(const veltrum::SimpleQueue& queue);
    void setFinishingSimpleTasks(const IdSet& ids);
    void setSimpleNote(const OptionalText& note);
    void setSimplePinned(bool pinned);
    void setDeletionNotice(const OptionalNotice& notice);
    void setShortcutBindings(const ShortcutBindings& bindings);
    void setBackupMessage(const OptionalText& message);
    void setCloudSavingMessage(const OptionalText& message);

    EditConditions editConditions() const;

    // ---- Preferences (AppStatePreferences.cpp) ------------------------------------------------------------
    void readInterfacePreferences();
    void storeCollapsedCompletedLists();
    // Offers the offline-data notice after an added task, without waiting for it; one at a time.
    void acknowledgeOfflineDataNoticeIfNeeded();
    static QCoro::Task<void> presentOfflineDataNotice(QPointer<AppState> self);

    // ---- Selection rules (AppStateSelection.cpp) ----------------------------------------------------------
    // Prunes collapsed keys of lists that no longer exist (once loaded) and drops a selected task that the
    // current filtered list no longer holds.
    void reconcileSelection();
    // Expands the collapsed completed section that hides the selected done task.
    void revealSelectedCompletedTask();

    // ---- Loading and remote changes (AppStateLoading.cpp) -------------------------------------------------
    static QCoro::Task<void> performLoad(QPointer<AppState> self);
    // A merged file delivered by the sync controller: applied unless a local save is pending.
    void receiveRemote(const veltrum::TodoFile& file);

    // ---- Reminders (AppStateReminders.cpp) ----------------------------------------------------------------
    // Starts a synchronisation nobody waits for.
    void synchronizeRemindersDetached(const QList<veltrum::TodoTask>& tasks);
    static QCoro::Task<void> synchronizeReminders(std::shared_ptr<ReminderScheduler> reminders,
                                                  QList<veltrum::TodoTask> tasks, QString spaceKey);

    // ---- Deletion helpers (AppStateDeletion.cpp, AppStateTagDeletion.cpp) ----------------------------------
    // Every write of the undo records notifies.
    void notifyUndoHistory();
    // Shows a new notice: the translated format (one "%@") filled with the name. The text is fixed now.
    void showDeletionNotice(const QString& format, const QString& name);
    // Sets undoError to `format` with `name` in it.
    void sayNothingWasRestored(const QString& format, const QString& name);
    void undoTaskDeletion();
    void undoProjectDeletion();
    void undoTagDeletion();

    // ---- Backup and recovery helpers (AppStateBackup.cpp, AppStateRecovery.cpp) ---------------------------
    // Holds isImporting while it lives, so every way out of a replacement drops it again.
    class ImportingScope {
    public:
        explicit ImportingScope(AppState* state);
        ~ImportingScope();
        ImportingScope(const ImportingScope&) = delete;
        ImportingScope& operator=(const ImportingScope&) = delete;

    private:
        QPointer<AppState> m_state;
    };
    // The files an export must never overwrite while they are in use (the folders are
    // protectedDataDirectories).
    QStringList protectedDataFiles() const;
    // The one reset around a file that replaced the open data (import, restore): new file and revision,
    // idle save state, Inbox with nothing selected, no undo, no notice, no filters, simple mode rebuilt.
    void resetForReplacement(const veltrum::TodoFile& file, qint64 revision);
    // Simple mode around a replacement: finish what is finishing before, rebuild the queue after.
    void finishSimpleCompletionsBeforeReplacement();
    void resetSimpleModeForReplacement();
    static QCoro::Task<void> runExportBackup(QPointer<AppState> self);
    static QCoro::Task<void> runImportBackup(QPointer<AppState> self);
    static QCoro::Task<void> runRecovery(QPointer<AppState> self, bool useRollingBackup);
    static QCoro::Task<void> runExportOriginalData(QPointer<AppState> self);

    // ---- Editing helpers (AppStateEditing.cpp) ------------------------------------------------------------
    qsizetype taskIndex(const veltrum::Uuid& id) const;

    // ---- Simple-mode helpers (AppStateSimpleMode.cpp) -------------------------------------------------------
    // Brings the queue in line with the open file; with `dropLeftPreviews`, previews of ids that left it end.
    void reconcileSimpleQueue(bool dropLeftPreviews);
    // Sets the translated note for its display time; a newer note replaces it.
    void flashSimpleNote(const QString& english);
    void clearSimpleNote();
    void cancelSimpleModeTimers();
    static QCoro::Task<void> runSimpleCompletion(QPointer<AppState> self, veltrum::Uuid id, veltrum::CancelToken token,
                                                 std::shared_ptr<veltrum::TimerSource> timers,
                                                 std::shared_ptr<const veltrum::Clock> clock);
    static QCoro::Task<void> runSimpleNoteTimer(QPointer<AppState> self, veltrum::CancelToken token,
                                                std::shared_ptr<veltrum::TimerSource> timers,
                                                std::shared_ptr<const veltrum::Clock> clock);

    // ---- Reminder-action helpers (AppStateReminderActions.cpp) ---------------------------------------------
    // Shows the reminder notice when the scheduler cannot deliver reminders, offering a retry or the
    // notification settings.
    QCoro::Task<void> presentReminderIssueIfNeeded();

    // ---- Constants ----------------------------------------------------------------------------------------
    const std::shared_ptr<TaskStore> m_store;
    const std::chrono::milliseconds m_saveDelay;
    const std::shared_ptr<ReminderScheduler> m_reminders;
    Preferences* const m_preferences;
    const std::shared_ptr<AccountAccess> m_account;
    const std::shared_ptr<SpaceSync> m_sync;
    const std::shared_ptr<const veltrum::Clock> m_clock;
    const std::shared_ptr<veltrum::TimerSource> m_timers;
    const veltrum::Calendar m_calendar;
    veltrum::AppLog* const m_log;
    const QString m_dataFolder;
    std::shared_ptr<veltrum::DeviceStore> m_deviceStore;
    AppStateHooks m_hooks;

    // ---- Observed ----------------------------------------------------------------------------------------
    veltrum::TodoFile m_file;
    veltrum::ListSelection m_selection = veltrum::ListSelection::today();
    OptionalId m_selectedID;
    QSet<QString> m_collapsedCompletedLists;
    bool m_detailsClosed = false;
    bool m_subtasksExpanded = true;
    bool m_notesExpanded = false;
    int m_focusAddTaskRequest = 0;
    bool m_isSimpleMode = false;
    veltrum::SimpleQueue m_simpleQueue;
    IdSet m_finishingSimpleTasks;
    OptionalText m_simpleNote;
    bool m_simplePinned = true;
    bool m_simpleExpanded = true;
    bool m_showsManageTags = false;
    OptionalPresentation m_accountPresentation;
    OptionalId m_tagValueFocus;
    TagFilters m_tagFilters;
    OptionalNotice m_deletionNotice;
    // The undo records, their order and the redo list; in memory only (observed through undoHistoryChanged).
    DeletionHistory m_deletions;
    bool m_isLoading = true;
    OptionalText m_loadError;
    OptionalText m_rescueCopy;
    PendingSaveState m_pendingSaveState;
    bool m_isTerminating = false;
    OptionalText m_shortcutError;
    OptionalText m_dropError;
    OptionalText m_undoError;
    // The notice of the newest deletion record, also after its banner's timer hid it.
    OptionalId m_newestNoticeID;
    ShortcutBindings m_shortcutBindings;
    bool m_showMenuBarIcon = false;
    bool m_isRetryingReminders = false;
    bool m_reminderBannerDismissed = false;
    OptionalText m_backupMessage;
    bool m_isImporting = false;
    veltrum::Instant m_today;
    bool m_loaded = false;
    bool m_isSwitchingAccount = false;
    OptionalText m_cloudSavingMessage;

    // ---- Not observed ------------------------------------------------------------------------------------
    // The scheduled or running save, and the token that stops it while it still sleeps.
    veltrum::SharedTask<bool> m_pendingSave;
    veltrum::CancelToken m_pendingSaveToken;
    OptionalId m_pendingSaveOperationID;
    qint64 m_revision = 0;
    bool m_loadStarted = false;
    std::optional<veltrum::SharedTask<void>> m_loadTask;
    bool m_offlineNoticeOpen = false;

    Aspects m_pendingAspects;
    bool m_coalescedPosted = false;

    // The selected list's order and every count, brought up to date with the file when read.
    mutable TaskListIndex m_listIndex;
    const TaskListIndex& listIndex() const;

    // ---- Simple mode, not observed ------------------------------------------------------------------------
    // The pending completion of each previewed id; an id is in m_finishingSimpleTasks exactly while it has
    // an entry here.
    QHash<veltrum::Uuid, veltrum::CancelToken> m_simpleCompletions;
    std::optional<veltrum::CancelToken> m_simpleNoteTimer;
};

} // namespace pelmora

Q_DECLARE_OPERATORS_FOR_FLAGS(pelmora::AppState::Aspects)
