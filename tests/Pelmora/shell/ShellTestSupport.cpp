#include "ShellTestSupport.h"

#include "shell/MainWindowHost.h"
#include "state/AppState.h"

#include <QDeadlineTimer>
#include <QThread>

namespace pelmora::test {

// Several rounds, because handling one event may post another, as when a coroutine goes on in
// steps. processEvents() does not wait here, so work that needs real time or another thread may
// still be open afterwards; the fixed count keeps events that repost themselves from hanging the
// test.
void pump()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {

// A simple window that only records being shown.
class RecordingSimpleWindow final : public SimpleWindowHandle {
public:
    explicit RecordingSimpleWindow(QStringList& events) : m_events(events) {}
    void show() override { m_events.append(QStringLiteral("simpleWindow.show")); }

private:
    // Refers to the harness's own list, so the window must not outlive the harness.
    QStringList& m_events;
};

} // namespace

// Members are initialised in the order the class declares them, not the order written here: folder
// must come before preferences and store, and clock before timers, which takes its raw pointer.
DelegateHarness::DelegateHarness(Options givenOptions)
    : options(std::move(givenOptions)), clock(std::make_shared<veltrum::ManualClock>()),
      timers(std::make_shared<veltrum::ManualTimerSource>(clock.get())),
      preferences(std::make_unique<Preferences>(folder.file(QStringLiteral("config/preferences.json")))),
      store(std::make_shared<FakeTaskStore>(folder.file(QStringLiteral("data"))))
{
    // Translations and the window read the standard preferences: point them at this test's file.
    Preferences::setStandard(preferences.get());
}

DelegateHarness::~DelegateHarness()
{
    // The delegate goes first, while everything its callbacks refer to still exists; pump() then
    // runs what its end has posted. The standard preferences are unset last, before the object
    // they point to is destroyed.
    delegate.reset();
    pump();
    Preferences::setStandard(nullptr);
}

AppDelegate& DelegateHarness::build()
{
    AppDelegateSetup setup;
    const QStringList arguments = QStringList{QStringLiteral("pelmora")} + options.arguments;
    setup.arguments = [arguments] { return arguments; };
    veltrum::JSON::Object bundle{{QStringLiteral("CFBundleIdentifier"), veltrum::JSON(QStringLiteral("local.marvolt"))},
                                 {QStringLiteral("CFBundleShortVersionString"), veltrum::JSON(QStringLiteral("1.4"))}};
    if (options.updateFeed) {
        bundle.insert(QStringLiteral("SUFeedURL"), veltrum::JSON(QStringLiteral("https://updates.example/feed.xml")));
        bundle.insert(QStringLiteral("SUPublicEDKey"),
                      veltrum::JSON(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")));
    }
    for (auto it = options.bundle.cbegin(); it != options.bundle.cend(); ++it)
        bundle.insert(it.key(), it.value());
    setup.bundle = BundleInfo(bundle);
    setup.preferences = preferences.get();
    setup.makeStore = [this](const DataLocation& location) -> std::shared_ptr<TaskStore> {
        storeLocation = location;
        events.append(QStringLiteral("store"));
        if (realStore)
            return realStore(location);
        return store;
    };
    setup.clock = clock;
    setup.timers = timers;
    setup.log = &log.log();
    setup.updaterFactory = [this](const UpdateConfiguration& configuration, const BundleInfo&,
                                  UpdaterDelegate& updaterDelegate) -> std::unique_ptr<Updater> {
        // The delegate owns the updater; the raw pointer kept for the test is valid only as long
        // as the delegate keeps it.
        auto made = std::make_unique<FakeUpdater>(configuration, updaterDelegate);
        updater = made.get();
        return made;
    };
    // Only records the status, so unlike a real exit it returns and the code after the call goes
    // on running.
    setup.exit = [this](int status) {
        exitStatus = status;
        events.append(QStringLiteral("exit(%1)").arg(status));
    };
    setup.standardOutput = [this](const QByteArray& bytes) { out += bytes; };
    setup.standardError = [this](const QByteArray& bytes) { err += bytes; };
    setup.isApplicationActive = [this] { return active; };
    setup.watchActivation = [this](std::function<void()> becameActive) { becomeActive = std::move(becameActive); };
    setup.logFlushBoundMs = 5000;

    if (options.neighbours) {
        ShellNeighbours& n = setup.neighbours;
        n.registerNotificationActions = [this] { events.append(QStringLiteral("registerNotificationActions")); };
        n.makeReminders = [this]() -> std::shared_ptr<ReminderScheduler> {
            events.append(QStringLiteral("reminders"));
            if (makeReminders)
                return makeReminders();
            return reminders;
        };
        n.presentReminderNotice = [](QString, QString) -> QCoro::Task<bool> { co_return false; };
        n.openNotificationSettings = [] {};
        // The choice is made at each call, so notificationCenter must stay set until the delegate
        // is gone, or a later call would reach the fake instead.
        n.setNotificationDelegate = [this](NotificationCenterDelegate* answers) {
            if (notificationCenter)
                notificationCenter->setDelegate(answers);
            else
                notifications->setDelegate(answers);
        };
        n.makeNotificationCenter = [this]() -> std::shared_ptr<NotificationCenterQueries> {
            if (centerQueries)
                return centerQueries;
            return center;
        };
        n.makeHotKey = [this]() -> std::shared_ptr<GlobalHotKey> {
            if (makeHotKey)
                return makeHotKey();
            return hotKey;
        };
        n.makeAccount = [this] {
            events.append(QStringLiteral("account"));
            return account;
        };
        // Compares pointers: "same account" means sync was given the very object that makeAccount
        // handed out, or that both are null.
        n.makeSync = [this](std::shared_ptr<AccountAccess> given, QString dataFolder) {
            events.append(QStringLiteral("sync(%1)").arg(given == account ? "same account" : "other account"));
            Q_UNUSED(dataFolder);
            return sync;
        };
        n.makeAccountStartup = [this](AppState&) {
            events.append(QStringLiteral("accountStartup"));
            return accountStartup;
        };
        n.presentOfflineDataNotice = []() -> QCoro::Task<bool> { co_return true; };
        n.makeSimpleWindow = [this](AppState&) {
            events.append(QStringLiteral("simpleWindow"));
            return std::make_shared<RecordingSimpleWindow>(events);
        };
        n.makeQuickAdd = [this](AppState&, const ApplicationMenuActions&) {
            events.append(QStringLiteral("quickAdd"));
            return makeQuickAdd ? makeQuickAdd() : std::make_shared<QObject>();
        };
        n.makeSimpleLoadProbe = [this](AppState&) { return probe; };
        n.makeSnapshotRenderer = [this](AppState&) { return snapshots; };
    }
    if (options.programContent)
        setup.neighbours.makeMainContent = programNeighbours().makeMainContent;
    if (options.programSettings)
        setup.neighbours.makeSettingsWindow = programNeighbours().makeSettingsWindow;
    delegate = std::make_unique<AppDelegate>(std::move(setup));
    return *delegate;
}

AppDelegate& DelegateHarness::launch()
{
    // Uses a delegate already made by build(), so a test can work on it before the start.
    AppDelegate& made = delegate ? *delegate : build();
    made.willFinishLaunching();
    made.mainWindow().show();
    made.didFinishLaunching();
    pump();
    return made;
}

} // namespace pelmora::test
