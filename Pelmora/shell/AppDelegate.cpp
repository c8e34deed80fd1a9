/*
 * Owns the program's long-lived objects and makes most of them on first request. The accessors
 * build on one another, so asking for the main window also brings up the state, the menu actions
 * and the start-up tasks. Launching has two steps: willFinishLaunching applies the appearance and
 * starts loading, then didFinishLaunching installs hooks, optional windows and the update gate, or
 * only reports in check mode. Whether a run uses a fixture, a rehearsal folder or the user's own
 * data decides which outside services take part. The destructor takes things down in a fixed order
 * and closes the store last.
 */
#include "shell/AppDelegate.h"

#include "log/AppLog.h"
#include "log/LogRecord.h"
#include "platform/BuildIdentity.h"
#include "platform/Dialogs.h"
#include "platform/L10n.h"
#include "platform/Preferences.h"
#include "platform/WindowActivation.h"
#include "shell/AboutDialog.h"
#include "shell/ApplicationMenu.h"
#include "shell/FeedUpdater.h"
#include "shell/MainWindowHost.h"
#include "shell/ProgramTaskStore.h"
#include "shell/QuitCoordinator.h"
#include "shell/StartupTasks.h"
#include "shell/UpdateService.h"
#include "state/AppState.h"
#include "storage/Store.h"
#include "ui/AppearancePreference.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <cstdio>

namespace pelmora {

namespace {

// A fixture location names a single file, while the other kinds name a root folder, hence the two
// ways of opening the store.
std::shared_ptr<TaskStore> realStore(const DataLocation& location, std::shared_ptr<const veltrum::Clock> clock,
                                     veltrum::AppLog* log)
{
    if (location.kind == DataLocation::Kind::fixture)
        return TaskStore::over(veltrum::Store::forFile(location.path, log));
    return TaskStore::over(veltrum::Store::forRoot(location.path, std::move(clock), log));
}

// Flushed at once, so a reader on a pipe gets the bytes without waiting for the buffer to fill or
// the process to end. The length is passed explicitly, so zero bytes within the data are written
// too.
void writeUnbuffered(FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

// For a fixture at /work/sample/tasks.json this gives /work/sample; for the other kinds the path
// is already the folder.
QString DataLocation::folder() const
{
    if (kind == Kind::fixture)
        return QFileInfo(path).absolutePath();
    return path;
}

// The setup is moved into m_setup first, and the two pointers are then read from m_setup rather
// than from the emptied parameter. m_setup must therefore stay declared ahead of both members.
AppDelegate::AppDelegate(AppDelegateSetup setup, QObject* parent)
    : QObject(parent), m_setup(std::move(setup)),
      m_preferences(m_setup.preferences ? m_setup.preferences : &Preferences::standard()),
      m_log(m_setup.log ? m_setup.log : &veltrum::AppLog::shared())
{
    // These three get their defaults here, so the other methods use them without testing for
    // absence.
    if (!m_setup.arguments)
        m_setup.arguments = [] { return processArguments(); };
    if (!m_setup.clock)
        m_setup.clock = veltrum::Clock::system();
    if (!m_setup.timers)
        m_setup.timers = veltrum::TimerSource::system();
}

AppDelegate::~AppDelegate()
{
    // The process's notification centre outlives the delegate.
    resignNotificationDelegate();
    // The window and the controllers hold on to the state; they go first.
    delete m_startupTasks;
    // Cleared because startupTasks() tests this pointer, and a stale one would pass for a live
    // object while the rest is taken down.
    m_startupTasks = nullptr;
    delete m_settingsWindow;
    m_mainWindow.reset();
    m_quickAdd.reset();
    m_simpleWindow.reset();
    m_accountStartup.reset();
    m_updates.reset();
    m_state.reset();
    // The store is closed after the state is gone, so nothing in the state can still be writing to
    // it. It is null when the state was never asked for.
    if (m_store)
        m_store->close();
}

QStringList AppDelegate::arguments() const
{
    return m_setup.arguments();
}

// A fixture wins over a rehearsal folder, and the user's own data is used only when neither is
// given. The kind matters as much as the path, since reminders and notification delivery depend on
// it.
DataLocation AppDelegate::dataLocation() const
{
    if (const std::optional<QString> fixturePath = fixture())
        return {DataLocation::Kind::fixture, *fixturePath};
    if (const std::optional<QString> rehearsal = rehearsalData())
        return {DataLocation::Kind::override, QFileInfo(*rehearsal).absolutePath()};
    // absolutePath leaves out the last component, so this is the folder that holds the default
    // file.
    return {DataLocation::Kind::standard, QFileInfo(veltrum::Store::defaultURL()).absolutePath()};
}

bool AppDelegate::isDevelopment() const
{
    return BuildIdentity::isDevelopment(m_setup.bundle);
}

std::optional<QString> AppDelegate::loadFailure() const
{
    // Answers without creating the store: before the state is first asked for, there has been no
    // load that could fail.
    if (!m_store)
        return std::nullopt;
    return m_store->lastLoadFailure();
}

// ---- Owned objects ------------------------------------------------------------------------------------------

AppState& AppDelegate::state()
{
    // m_state is set only at the end of this method, so none of the factories called on the way
    // may ask the delegate for the state; they would enter here again and build a second one.
    if (m_state)
        return *m_state;
    const DataLocation location = dataLocation();
    std::shared_ptr<TaskStore> store =
        m_setup.makeStore ? m_setup.makeStore(location) : realStore(location, m_setup.clock, m_log);
    // The delegate keeps its own share of the store, which loadFailure reads and the destructor
    // closes.
    m_store = std::make_shared<ProgramTaskStore>(std::move(store));

    const ShellNeighbours& neighbours = m_setup.neighbours;
    AppStateSetup setup;
    setup.store = m_store;
    setup.saveDelay = std::chrono::milliseconds(500);
    // Reminders only on the user's own data: a fixture or a rehearsal folder must not post notifications.
    if (location.kind == DataLocation::Kind::standard && neighbours.makeReminders)
        setup.reminders = neighbours.makeReminders();
    setup.preferences = m_preferences;
    if (neighbours.makeAccount)
        setup.account = neighbours.makeAccount();
    // The sync part is built over the account, so the account has to be made first. Without an
    // account factory it receives the setup's default account value.
    if (neighbours.makeSync)
        setup.sync = neighbours.makeSync(setup.account, location.folder());
    setup.clock = m_setup.clock;
    setup.timers = m_setup.timers;
    setup.calendar = veltrum::Calendar(QTimeZone::systemTimeZone());
    setup.log = m_log;
    m_state = std::make_unique<AppState>(std::move(setup));
    m_state->hooks().followSystemAppearance = [] { apply(AppearancePreference::system); };
    return *m_state;
}

UpdateService& AppDelegate::updates()
{
    if (m_updates)
        return *m_updates;
    // Updates are on only for a release build in an ordinary or rehearsal run. The service is made
    // in any case, because the menu action needs one to ask whether checking is possible.
    const bool enabled = !isDevelopment() && !isCheckMode() && !fixture();
    UpdateServiceOptions options;
    options.log = m_log;
    // The service keeps this callback, so it holds a guarded pointer and does nothing once the
    // delegate is gone.
    options.activate = [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->mainWindow().showMainWindow();
    };
    m_updates = std::make_unique<UpdateService>(
        enabled, m_setup.bundle, m_setup.updaterFactory ? m_setup.updaterFactory : FeedUpdater::factory(),
        std::move(options));
    return *m_updates;
}

QuitCoordinator& AppDelegate::quitCoordinator()
{
    if (m_quit)
        return *m_quit;
    QuitCoordinatorOptions options;
    // Check mode ends by itself; a load probe must end on time and saves nothing.
    options.endsImmediately = [this] { return isCheckMode() || m_probeRunning; };
    // Goes through state(), which creates the state if nobody has asked for it yet.
    options.prepare = [this] { return prepareToQuit(QPointer<AppState>(&state())); };
    options.refused = [this] { mainWindow().showMainWindow(); };
    // Uses only a state that already exists; creating one for a rescue would give it nothing to
    // save.
    options.rescue = [this] {
        if (m_state)
            m_state->writeRescueCopy();
    };
    options.unattendedBoundMs = sessionEndBoundMs;
    options.log = m_log;
    options.exit = m_setup.exit;
    options.logFlushBoundMs = m_setup.logFlushBoundMs;
    options.timers = m_setup.timers;
    m_quit = new QuitCoordinator(std::move(options), this);
    return *m_quit;
}

StartupTasks& AppDelegate::startupTasks()
{
    if (m_startupTasks)
        return *m_startupTasks;
    const bool checkMode = isCheckMode();
    const bool fixtureRun = fixture().has_value();
    // Check mode and fixture runs get no account steps. The object is made once, over the state,
    // and shared with the tasks; it stays null when there is no factory.
    if (!checkMode && !fixtureRun && m_setup.neighbours.makeAccountStartup && !m_accountStartup)
        m_accountStartup = m_setup.neighbours.makeAccountStartup(state());
    StartupTasksOptions options;
    options.checkMode = checkMode;
    options.fixture = fixtureRun;
    options.timers = m_setup.timers;
    options.isApplicationActive = m_setup.isApplicationActive;
    // The state is handed over as a function, so the tasks fetch it when they need it and creating
    // them does not by itself create the state.
    m_startupTasks = new StartupTasks([this]() -> AppState& { return state(); }, m_accountStartup, std::move(options));
    return *m_startupTasks;
}

QAction* AppDelegate::settingsAction()
{
    // The action is made once and shared by whoever asks. Two actions with the same key sequence
    // in one window would make the shortcut ambiguous for Qt, and neither would fire.
    if (!m_settingsAction) {
        m_settingsAction = new QAction(this);
        m_settingsAction->setObjectName(QStringLiteral("settings"));
        L10n::setStaticText(m_settingsAction, QStringLiteral("Settings…"));
        m_settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        connect(m_settingsAction, &QAction::triggered, this, &AppDelegate::showSettings);
    }
    return m_settingsAction;
}

QWidget* AppDelegate::settingsWindow() const
{
    return m_settingsWindow;
}

ApplicationMenuActions AppDelegate::menuActions()
{
    ApplicationMenuActions actions;
    // Without a settings window there is no way in to offer.
    if (m_setup.neighbours.makeSettingsWindow)
        actions.settings = settingsAction();
    actions.quit = quitAction();
    actions.about = aboutAction();
    // Asking for this action also creates the update service, because its enabled state comes from
    // there.
    actions.checkForUpdates = checkForUpdatesAction();
    return actions;
}

AccountSheetFactory* AppDelegate::accountSheets()
{
    // A separate flag records that the factory was called, so a factory that returned nothing is
    // not asked again each time.
    if (!m_accountSheetsMade) {
        m_accountSheetsMade = true;
        if (m_setup.neighbours.makeAccountSheets)
            m_accountSheets = m_setup.neighbours.makeAccountSheets();
    }
    return m_accountSheets.get();
}

void AppDelegate::showSettings()
{
    if (!m_settingsWindow) {
        if (!m_setup.neighbours.makeSettingsWindow)
            return;
        SettingsWindowSetup setup;
        setup.preferences = m_preferences;
        setup.log = m_log;
        setup.registerNotificationActions = m_setup.neighbours.registerNotificationActions;
        // The settings window may keep this callback for longer than the delegate lives, hence the
        // guarded pointer.
        setup.refreshQuickAdd = [self = QPointer<AppDelegate>(this)] {
            // The controller's slot, reached by name: the shell knows the controller only as a QObject.
            if (self && self->quickAdd())
                QMetaObject::invokeMethod(self->quickAdd(), "refreshLocalization");
        };
        setup.accountSheets = accountSheets();
        m_settingsWindow = m_setup.neighbours.makeSettingsWindow(state(), std::move(setup));
        if (!m_settingsWindow)
            return;
        // Each opening starts afresh, on the first page.
        m_settingsWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Only the minimised flag is removed, so a window that was maximised before it was minimised
    // comes back maximised.
    if (m_settingsWindow->isMinimized())
        m_settingsWindow->setWindowState(m_settingsWindow->windowState() & ~Qt::WindowMinimized);
    m_settingsWindow->show();
    WindowActivation::bringForward(m_settingsWindow);
}

QAction* AppDelegate::quitAction()
{
    if (!m_quitAction) {
        m_quitAction = new QAction(this);
        m_quitAction->setObjectName(QStringLiteral("quit"));
        L10n::setStaticText(m_quitAction, QStringLiteral("Quit Pelmora"));
        // Quitting goes through the coordinator, which runs the state's preparation first, and not
        // straight to the application's quit.
        connect(m_quitAction, &QAction::triggered, this, [this] { quitCoordinator().requestQuit(); });
    }
    return m_quitAction;
}

QAction* AppDelegate::aboutAction()
{
    if (!m_aboutAction) {
        m_aboutAction = new QAction(this);
        m_aboutAction->setObjectName(QStringLiteral("about"));
        L10n::setStaticText(m_aboutAction, QStringLiteral("About Pelmora"));
        connect(m_aboutAction, &QAction::triggered, this, &AppDelegate::showAbout);
    }
    return m_aboutAction;
}

QAction* AppDelegate::checkForUpdatesAction()
{
    if (!m_checkForUpdatesAction) {
        m_checkForUpdatesAction = new QAction(this);
        m_checkForUpdatesAction->setObjectName(QStringLiteral("checkForUpdates"));
        L10n::setStaticText(m_checkForUpdatesAction, QStringLiteral("Check for Updates…"));
        UpdateService& service = updates();
        // The current value is read once here, because the signal connected next reports only
        // later changes.
        m_checkForUpdatesAction->setEnabled(service.canCheckForUpdates());
        connect(&service, &UpdateService::canCheckForUpdatesChanged, m_checkForUpdatesAction, &QAction::setEnabled);
        connect(m_checkForUpdatesAction, &QAction::triggered, this, [this] { updates().checkForUpdates(); });
    }
    return m_checkForUpdatesAction;
}

MainWindowHost& AppDelegate::mainWindow()
{
    if (m_mainWindow)
        return *m_mainWindow;
    // Check mode and fixture runs start with the launch completed, and their windows neither take nor leave
    // the user's remembered width.
    const bool harnessRun = isCheckMode() || fixture().has_value();
    // The member is set before the state, actions and content are made, so a call to mainWindow()
    // during the rest of this method returns this host instead of building a second one.
    m_mainWindow = std::make_unique<MainWindowHost>(isDevelopment(), /*launchCompleted=*/harnessRun);
    AppState& appState = state();
    Preferences* windowPreferences = harnessRun ? nullptr : m_preferences;
    // Without the views (some of the delegate's own tests) the window holds an empty page.
    MainContentSetup contentSetup;
    contentSetup.windowPreferences = windowPreferences;
    contentSetup.actions = menuActions();
    contentSetup.accountSheets = accountSheets();
    QWidget* content =
        m_setup.neighbours.makeMainContent ? m_setup.neighbours.makeMainContent(appState, contentSetup) : new QWidget();
    m_mainWindow->setContent(content);
    ApplicationMenu::install(m_mainWindow->menuBar(), contentSetup.actions);

    // Connected before the window is returned, and so before a caller can show it; otherwise the
    // first shown signal would be missed and start-up would not begin.
    StartupTasks& tasks = startupTasks();
    connect(m_mainWindow.get(), &MainWindowHost::shown, &tasks, &StartupTasks::start);
    connect(m_mainWindow.get(), &MainWindowHost::hidden, &tasks, &StartupTasks::cancel);
    // A supplied watcher is a plain function that Qt cannot disconnect, so its callback checks a
    // guarded pointer. The connection in the other branch has the tasks as its context and ends
    // with them, which is why a reference is enough there.
    const QPointer<StartupTasks> watched(&tasks);
    if (m_setup.watchActivation) {
        m_setup.watchActivation([watched] {
            if (watched)
                watched->applicationBecameActive();
        });
    } else {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, &tasks, [&tasks](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                tasks.applicationBecameActive();
        });
    }
    // The main window's own content installs this hook once it exists; until then the host does.
    appState.hooks().showMainWindow = [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->mainWindow().showMainWindow();
    };
    return *m_mainWindow;
}

// ---- Launching ----------------------------------------------------------------------------------------------

bool AppDelegate::followsSystemAppearance() const
{
    return AppearancePreferenceRaw::fromStored(m_preferences->stored(PreferenceKeys::appAppearance)) ==
           AppearancePreference::system;
}

void AppDelegate::willFinishLaunching()
{
    // Launching happens once; a repeated call must not record a second start or load the data
    // again.
    if (m_launched)
        return;
    m_launched = true;
    m_log->record(QStringLiteral("app"), QStringLiteral("started"), veltrum::LogLevel::info);
    apply(AppearancePreferenceRaw::fromStored(m_preferences->stored(PreferenceKeys::appAppearance)));
    becomeNotificationDelegate();
    const DataLocation location = dataLocation();
    // Also in check mode, whose report lists what was registered.
    if (location.kind == DataLocation::Kind::standard && m_setup.neighbours.registerNotificationActions)
        m_setup.neighbours.registerNotificationActions();
    // The task is not awaited: it runs up to its first suspension here and carries on from the
    // event loop, so launching does not wait for the data. Check mode loads nothing.
    if (!isCheckMode())
        load(QPointer<AppState>(&state()));
}

void AppDelegate::didFinishLaunching()
{
    if (m_finishedLaunching)
        return;
    m_finishedLaunching = true;
    // Check mode stops here, without hooks, simple window, quick add or update gate.
    if (isCheckMode()) {
        reportIntegrations(QPointer<AppDelegate>(this));
        return;
    }
    installHooks();
    // Only the user's own data delivers: a fixture or an override run would show reminders a second time.
    if (dataLocation().kind == DataLocation::Kind::standard && m_setup.neighbours.startNotificationDelivery)
        m_setup.neighbours.startNotificationDelivery();
    AppState& appState = state();
    if (m_setup.neighbours.makeSimpleWindow)
        m_simpleWindow = m_setup.neighbours.makeSimpleWindow(appState);
    // Quick add shares the very action objects the menu bar uses, so their text and enabled state
    // agree in both places. It is given no settings action.
    if (m_setup.neighbours.makeQuickAdd)
        m_quickAdd = m_setup.neighbours.makeQuickAdd(
            appState, ApplicationMenuActions{quitAction(), aboutAction(), checkForUpdatesAction()});
    // Gives the updater the question it has to ask before installing; installGate answers yes only
    // after a successful flush.
    updates().setPrepareForInstall([state = QPointer<AppState>(&appState)] { return installGate(state); });
    if (fixture())
        startFixtureRuns();
}

// Copies only the neighbours that are present, so a hook without one keeps the value the state
// gave it.
void AppDelegate::installHooks()
{
    AppStateHooks& hooks = state().hooks();
    const ShellNeighbours& neighbours = m_setup.neighbours;
    if (neighbours.presentOfflineDataNotice)
        hooks.presentOfflineDataNotice = neighbours.presentOfflineDataNotice;
    if (neighbours.presentReminderNotice)
        hooks.presentReminderNotice = neighbours.presentReminderNotice;
    if (neighbours.openNotificationSettings)
        hooks.openNotificationSettings = neighbours.openNotificationSettings;
}

void AppDelegate::startFixtureRuns()
{
    // Started in this order; each runs on its own once started.
    const QStringList args = arguments();
    AppState& appState = state();
    if (const std::optional<ProbeRequest> request = probeRequest(args);
        request && m_setup.neighbours.makeSimpleLoadProbe) {
        // Set before the probe starts, because a coroutine runs at once up to its first
        // suspension. From then on the quit coordinator ends immediately, without saving.
        m_probeRunning = true;
        runProbe(QPointer<AppDelegate>(this), m_setup.neighbours.makeSimpleLoadProbe(appState), *request);
    }
    if (const std::optional<QString> folder = argument(QStringLiteral("--snapshots"), args);
        folder && m_setup.neighbours.makeSnapshotRenderer) {
        // A relative folder is taken from the current directory and tidied: started in /work,
        // "out/../shots" becomes /work/shots.
        runSnapshots(m_setup.neighbours.makeSnapshotRenderer(appState),
                     QDir::cleanPath(QDir::current().absoluteFilePath(*folder)));
    }
    if (args.contains(QStringLiteral("--report-ready")))
        reportReady(QPointer<AppDelegate>(this));
}

// The pointer is passed by value, so the coroutine's frame holds its own guarded copy and does
// nothing if the state is already gone.
QCoro::Task<void> AppDelegate::load(QPointer<AppState> state)
{
    if (state)
        co_await state->load(false);
}

// The shared pointer in the coroutine's frame keeps the probe alive until it has finished, even
// though the caller holds no copy.
QCoro::Task<void> AppDelegate::runProbe(QPointer<AppDelegate> self, std::shared_ptr<SimpleLoadProbe> probe,
                                        ProbeRequest request)
{
    // The delegate may be destroyed during the wait, so it is checked afterwards. Only a probe
    // that answers true ends the program, with exit code 0.
    const bool ends = co_await probe->runSimpleLoadProbe(request.mode, request.result, request.seconds);
    if (ends && self)
        co_await self->quitCoordinator().endNow(0);
}

QCoro::Task<void> AppDelegate::runSnapshots(std::shared_ptr<SnapshotRenderer> renderer, QString folder)
{
    // As with the probe, the frame's shared pointer is what keeps the renderer alive while it
    // draws.
    co_await renderer->renderDiagnosticSnapshots(std::move(folder));
}

// Refuses an installation while an import runs or when the state is gone, and otherwise lets the
// result of the flush decide, so unsaved changes hold the update back.
QCoro::Task<bool> AppDelegate::installGate(QPointer<AppState> state)
{
    if (!state || state->isImporting())
        co_return false;
    co_return co_await state->flush();
}

QCoro::Task<bool> AppDelegate::prepareToQuit(QPointer<AppState> state)
{
    // The opposite answer to installGate's: without a state there is nothing left to save, and
    // refusing would keep the program from quitting.
    if (!state)
        co_return true;
    co_return co_await state->prepareToQuit();
}

// ---- Reopening ----------------------------------------------------------------------------------------------

void AppDelegate::reopen()
{
    // Without a simple window to show, the main window comes back: a reopen that brought nothing would
    // leave a second launch no way to reach the program.
    if (state().isSimpleMode() && m_simpleWindow) {
        // Simple mode shows only its own window and returns, so the main window is not created
        // just for a reopen.
        m_simpleWindow->show();
        return;
    }
    mainWindow().showMainWindow();
}

void AppDelegate::showAbout()
{
    // The lambda captures nothing and takes the dialog as a parameter. Its closure dies at the end
    // of this statement while the coroutine is still waiting, and a capture would die with it; a
    // parameter is kept in the coroutine's frame.
    [](QPointer<AboutDialog> dialog) -> QCoro::Task<void> {
        co_await Dialogs::standard().showDialog(dialog);
        // The dialog's parent is the window that was active, and closing that window may have
        // deleted the dialog already; the guarded pointer is null then.
        if (dialog)
            dialog->deleteLater();
    }(new AboutDialog(m_setup.bundle, QApplication::activeWindow()));
}

void AppDelegate::writeOut(const QByteArray& bytes) const
{
    // A supplied sink replaces the stream entirely, so output can be collected without touching
    // the process's stdout.
    if (m_setup.standardOutput)
        m_setup.standardOutput(bytes);
    else
        writeUnbuffered(stdout, bytes);
}

void AppDelegate::writeErr(const QByteArray& bytes) const
{
    if (m_setup.standardError)
        m_setup.standardError(bytes);
    else
        writeUnbuffered(stderr, bytes);
}

} // namespace pelmora
