#pragma once

#include "platform/BundleInfo.h"
#include "platform/NotificationCenter.h"
#include "shell/ShellNeighbours.h"
#include "shell/Updater.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QAction;

namespace veltrum {
class AppLog;
}

namespace pelmora {

class AppState;
class ProgramTaskStore;
class MainWindowHost;
class Preferences;
class QuitCoordinator;
class StartupTasks;
class TaskStore;
class UpdateService;

// Where the data of this run lives.
struct DataLocation {
    enum class Kind {
        // "--fixture": one JSON task file.
        fixture,
        // "PelmoraDataDirectory" of the build's Info.json.
        override,
        // $XDG_DATA_HOME/Marvolt.
        standard,
    };
    Kind kind = Kind::standard;
    // The fixture file, or the data folder.
    QString path;

    // The folder that holds the data: the fixture's folder, or the data folder itself.
    QString folder() const;
    friend bool operator==(const DataLocation&, const DataLocation&) = default;
};

// What the delegate is built with; tests replace any of it.
struct AppDelegateSetup {
    // The process arguments, read anew on every use; AppDelegate::processArguments() when empty.
    std::function<QStringList()> arguments;
    BundleInfo bundle = BundleInfo::main();
    // Preferences::standard() when none; must outlive the delegate.
    Preferences* preferences = nullptr;
    ShellNeighbours neighbours;
    // The store of a data location; the real one (Store over the file or the folder) when empty.
    std::function<std::shared_ptr<TaskStore>(const DataLocation&)> makeStore;
    std::shared_ptr<const veltrum::Clock> clock = veltrum::Clock::system();
    std::shared_ptr<veltrum::TimerSource> timers = veltrum::TimerSource::system();
    // AppLog::shared() when none.
    veltrum::AppLog* log = nullptr;
    // FeedUpdater::factory() when empty.
    UpdaterFactory updaterFactory;
    // Leaves the event loop with a status; QCoreApplication::exit when empty.
    std::function<void(int status)> exit;
    // Standard output and error, written at once; the process's own when empty.
    std::function<void(const QByteArray&)> standardOutput;
    std::function<void(const QByteArray&)> standardError;
    // QGuiApplication's state when empty.
    std::function<bool()> isApplicationActive;
    // Calls the given function whenever the application becomes active; QGuiApplication's
    // applicationStateChanged when empty.
    std::function<void(std::function<void()> becameActive)> watchActivation;
    qint64 logFlushBoundMs = 3000;
};

// The application delegate: owns the long-lived objects (the state, the update service, the main window,
// the quit coordinator and the controllers other subsystems provide), chooses the data, runs start-up and
// the harness runs, and answers reopening. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // How long a session end, or a quit nobody can answer, waits for the data to be safe: an interactive
    // logout is cancelled after it, an end without interaction rescues what memory holds and ends.
    static constexpr int sessionEndBoundMs = 20'000;

    explicit AppDelegate(AppDelegateSetup setup = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // ---- Harness flags and the data-folder override (AppDelegateFlags.cpp) -------------------------------
    // Read anew on every call; nothing is cached.
    static QStringList processArguments();
    // The argument after the first one equal to `flag` (exact, case-sensitive), even when it is itself a
    // flag; none when the flag is absent or last.
    static std::optional<QString> argument(const QString& flag, const QStringList& arguments = processArguments());
    // The absolute path of the "--fixture" file (a relative one taken from the current folder).
    static std::optional<QString> fixtureURL(const QStringList& arguments = processArguments());
    // "tasks.json" in the "PelmoraDataDirectory" folder, when that value is text beginning with "/".
    static std::optional<QString> rehearsalDataURL(const BundleInfo& info = BundleInfo::main());
    // "--check-notifications" or "--check-integrations" anywhere in the arguments.
    static bool checkNotifications(const QStringList& arguments = processArguments());

    struct ProbeRequest {
        QString mode;
        QString result;
        double seconds = 30;
        friend bool operator==(const ProbeRequest&, const ProbeRequest&) = default;
    };
    static inline const QStringList probeModes = {QStringLiteral("expanded"), QStringLiteral("marquee"),
                                                  QStringLiteral("static"), QStringLiteral("hidden")};
    // The load probe the flags ask for: a valid mode and a result path (the fixture is checked apart).
    static std::optional<ProbeRequest> probeRequest(const QStringList& arguments = processArguments());
    // The probe's seconds: 30 for no text or a text that is not wholly a number, at least 1 (NaN gives 1).
    static double probeSeconds(const std::optional<QString>& text);

    // The same questions about this delegate's own arguments and bundle.
    QStringList arguments() const;
    bool isCheckMode() const { return checkNotifications(arguments()); }
    std::optional<QString> fixture() const { return fixtureURL(arguments()); }
    std::optional<QString> rehearsalData() const { return rehearsalDataURL(m_setup.bundle); }
    DataLocation dataLocation() const;
    bool isDevelopment() const;

    // ---- Owned objects, each made on first use ----------------------------------------------------------
    AppState& state();
    bool hasState() const { return m_state != nullptr; }
    UpdateService& updates();
    MainWindowHost& mainWindow();
    QuitCoordinator& quitCoordinator();
    StartupTasks& startupTasks();
    // "Settings…" (Ctrl+,): shows the one settings window, made on first use, or brings it forward.
    QAction* settingsAction();
    QAction* quitAction();
    QAction* aboutAction();
    QAction* checkForUpdatesAction();
    SimpleWindowHandle* simpleWindow() const { return m_simpleWindow.get(); }
    QObject* quickAdd() const { return m_quickAdd.get(); }
    // The open settings window, if any.
    QWidget* settingsWindow() const;
    // The commands of the menu bar and the tray menu.
    ApplicationMenuActions menuActions();
    // The English sentence of a failed load, when the store is the real one.
    std::optional<QString> loadFailure() const;

    // ---- Launching -------------------------------------------------------------------------------------------
    // Before any window shows: "app"/"started", the stored appearance, the notification actions, the load.
    void willFinishLaunching();
    // Once the event loop runs: check mode's report, or the hooks, controllers, install gate and the
    // fixture runs.
    void didFinishLaunching();
    // Whether "appAppearance" asks to follow the desktop (the first frame then waits for its answer).
    bool followsSystemAppearance() const;

    // ---- Reopening and quitting ------------------------------------------------------------------------------
    // Another launch or the desktop asks for the application: the simple-mode panel in simple mode when there
    // is one, else the main window.
    void reopen();
    // A load probe was started (quitting is immediate while it runs).
    bool isProbeRunning() const { return m_probeRunning; }

    // ---- Harness runs (AppDelegateHarness.cpp) ---------------------------------------------------------------
    // Waits for the load, then writes "Pelmora ready: N tasks", or "Pelmora load failed: " and the error.
    static QCoro::Task<void> reportReady(QPointer<AppDelegate> self);
    // Writes the integration report and quits; without the integrations of this build, says so and ends
    // with status 2.
    static QCoro::Task<void> reportIntegrations(QPointer<AppDelegate> self);

private:
    // ---- Answers to reminder notifications (AppDelegateNotifications.cpp) ------------------------------------
    class NotificationAnswers;
    void becomeNotificationDelegate();
    void resignNotificationDelegate();
    // A reminder comes due while the application is active: not shown when it belongs to another data space,
    // else shown (sound, list, banner) once the reminders were brought up to date.
    static QCoro::Task<quint32> willPresent(QPointer<AppDelegate> self, NotificationRequest request);
    // The user's answer to a reminder, handed to the state; completes once the main window step is done too.
    static QCoro::Task<void> didReceive(QPointer<AppDelegate> self, NotificationResponse response);
    void bringMainWindowForward();

    void startFixtureRuns();
    void installHooks();
    void writeOut(const QByteArray& bytes) const;
    void writeErr(const QByteArray& bytes) const;
    void showAbout();
    void showSettings();
    AccountSheetFactory* accountSheets();
    static QCoro::Task<bool> installGate(QPointer<AppState> state);
    static QCoro::Task<bool> prepareToQuit(QPointer<AppState> state);
    static QCoro::Task<void> runProbe(QPointer<AppDelegate> self, std::shared_ptr<SimpleLoadProbe> probe,
                                      ProbeRequest request);
    static QCoro::Task<void> runSnapshots(std::shared_ptr<SnapshotRenderer> renderer, QString folder);
    static QCoro::Task<void> load(QPointer<AppState> state);

    AppDelegateSetup m_setup;
    Preferences* m_preferences;
    veltrum::AppLog* m_log;
    std::shared_ptr<ProgramTaskStore> m_store;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<MainWindowHost> m_mainWindow;
    QuitCoordinator* m_quit = nullptr;
    StartupTasks* m_startupTasks = nullptr;
    QAction* m_settingsAction = nullptr;
    QAction* m_quitAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_checkForUpdatesAction = nullptr;
    std::shared_ptr<SimpleWindowHandle> m_simpleWindow;
    std::shared_ptr<QObject> m_quickAdd;
    QPointer<QWidget> m_settingsWindow;
    std::shared_ptr<AccountSheetFactory> m_accountSheets;
    bool m_accountSheetsMade = false;
    std::shared_ptr<AccountStartup> m_accountStartup;
    std::unique_ptr<NotificationCenterDelegate> m_notificationAnswers;
    bool m_launched = false;
    bool m_finishedLaunching = false;
    bool m_probeRunning = false;
};

} // namespace pelmora
