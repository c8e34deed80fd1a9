#include "shell/ShellNeighbours.h"

#include "editing/TaskDetail.h"
#include "platform/BuildIdentity.h"
#include "platform/DesktopNotificationCenter.h"
#include "quickadd/MainKeyboard.h"
#include "quickadd/QuickAddController.h"
#include "quickadd/ReminderNotice.h"
#include "quickadd/Reminders.h"
#include "quickadd/SystemReminderClient.h"
#include "settings/SettingsView.h"
#include "shell/ApplicationMenu.h"
#include "shell/CenterNotificationQueries.h"
#include "shell/DiagnosticSnapshots.h"
#include "shell/SimpleModeLoadProbe.h"
#include "shell/SystemGlobalHotKey.h"
#include "shell/TitleBarDoubleClick.h"
#include "simplemode/SimpleWindowController.h"
#include "state/AppState.h"
#include "tags/ManageTags.h"
#include "shell/TagFilterPlacement.h"
#include "tags/TaskTags.h"
#include "window/DeletionBanner.h"
#include "window/DetailsDrawer.h"
#include "window/DrawerCollapseButton.h"
#include "window/DrawerWidths.h"
#include "window/MainWindow.h"
#include "window/OfflineDataNotice.h"
#include "window/StateDeletionNotices.h"
#include "window/TaskList.h"

#include <QAction>
#include <QPointer>
#include <memory>

namespace pelmora {

namespace {

// The drawer's task panel and the rows other folders place in it; process-wide, so installed once.
void installPanelFactories()
{
    DetailsDrawer::setDefaultTaskPanelFactory(
        [](AppState& state, const veltrum::Uuid& id, QWidget* parent) -> QWidget* {
            return new TaskDetail(&state, id, parent);
        });
    TaskDetail::setTagsRowFactory([](AppState& state, const veltrum::TodoTask& task, QWidget* parent) -> QWidget* {
        auto* tags = new TaskTags(&state, parent);
        tags->setTask(task);
        return tags;
    });
}

// The deletion banner over the state's notice; the main window and the Manage tags sheet each show one.
DeletionBanner* makeDeletionBanner(AppState& state)
{
    auto* notices = new StateDeletionNotices(&state);
    auto* banner = new DeletionBanner(notices, DeletionBanner::standardDisplayDuration);
    notices->setParent(banner);
    return banner;
}

// The in-window shortcuts join the main window once its launch presentation has completed: at once, or when
// the cover has left.
void addMainKeyboard(AppState& state, MainWindow& window)
{
    const QPointer<MainWindow> target = &window;
    auto add = [&state, target] {
        if (!target || target->findChild<MainKeyboard*>() != nullptr)
            return;
        AppState* const s = &state;
        new MainKeyboard(
            state, [s] { return s->showsDetails(); },
            [target] {
                if (target)
                    target->closeDetails();
            },
            target);
    };
    if (window.launchCompleted()) {
        add();
        return;
    }
    QObject::connect(&window, &MainWindow::launchCompletedChanged, &window, [add](bool completed) {
        if (completed)
            add();
    });
}

MainWindow* makeMainWindow(AppState& state, const MainContentSetup& content)
{
    installPanelFactories();

    Preferences* const windowPreferences = content.windowPreferences;
    auto* drawer = new DetailsDrawer(state);
    auto main = std::make_shared<QPointer<MainWindow>>();
    MainWindowSetup setup;
    // The sidebar's Settings row is the menu's command.
    if (content.actions.settings) {
        setup.sidebarEntryPoints.openSettings = [action = QPointer<QAction>(content.actions.settings)] {
            if (action)
                action->trigger();
        };
    }
    // Once, on the window the content is placed in.
    setup.installWindowHandlers = [&state, main, drawer = QPointer<DetailsDrawer>(drawer),
                                   windowPreferences](QWidget& window) {
        new TitleBarDoubleClick(&window);
        if (*main)
            followDrawerWidths(state, **main, drawer, window, windowPreferences);
    };
    auto* window = new MainWindow(state, std::move(setup));
    *main = window;

    auto* list = new TaskList(state, window->listTitle());
    QObject::connect(window, &MainWindow::listTitleChanged, list, &TaskList::setTitle);
    placeTagFilters(*list->header(), &state);
    window->setTaskList(list);

    window->setDrawer(drawer, new DrawerCollapseButton());

    window->setDeletionBanner(makeDeletionBanner(state));

    addMainKeyboard(state, *window);

    if (content.accountSheets)
        window->setAccountSheetFactory(content.accountSheets);

    window->setManageTagsFactory([](AppState& state) -> QWidget* {
        AppState* const target = &state;
        auto deleteTag = [target](const veltrum::Uuid& tagID, const std::optional<veltrum::Uuid>& valueID) {
            target->deleteTag(tagID, valueID);
        };
        auto* sheet = new ManageTags(&state, deleteTag);
        sheet->setBanner(makeDeletionBanner(state));
        return sheet;
    });
    return window;
}

// The process's notification centre and its one reminder client (space "local" until the scheduler sets
// another), made on first use. Never destroyed: the centre talks to the bus, which must not be torn down after
// the application object is gone; nothing of it needs to run at exit.
struct ProcessNotifications {
    std::shared_ptr<DesktopNotificationCenter> center;
    std::shared_ptr<SystemReminderClient> client;
};

ProcessNotifications& processNotifications()
{
    static ProcessNotifications* const made = [] {
        auto* notifications = new ProcessNotifications;
        notifications->center = std::make_shared<DesktopNotificationCenter>();
        notifications->client = std::make_shared<SystemReminderClient>(*notifications->center);
        return notifications;
    }();
    return *made;
}

// The simple-window controller as the delegate holds it.
class ControllerWindowHandle final : public SimpleWindowHandle {
public:
    explicit ControllerWindowHandle(std::shared_ptr<SimpleWindowController> controller)
        : m_controller(std::move(controller))
    {
    }
    void show() override { m_controller->show(); }

private:
    std::shared_ptr<SimpleWindowController> m_controller;
};

} // namespace

// Each subsystem that provides a neighbour adds its factory here.
ShellNeighbours programNeighbours()
{
    ShellNeighbours neighbours;
    neighbours.registerNotificationActions = [] { processNotifications().client->registerActions(); };
    neighbours.makeReminders = []() -> std::shared_ptr<ReminderScheduler> {
        return std::make_shared<Reminders>(processNotifications().client);
    };
    neighbours.startNotificationDelivery = [] { processNotifications().center->startDelivery(); };
    neighbours.setNotificationDelegate = [](NotificationCenterDelegate* delegate) {
        processNotifications().center->setDelegate(delegate);
    };
    neighbours.presentReminderNotice = [](QString message, QString actionTitle) {
        return ReminderNotice::present(std::move(message), std::move(actionTitle));
    };
    neighbours.openNotificationSettings = [] { ReminderNotice::openSettings(); };
    neighbours.makeNotificationCenter = []() -> std::shared_ptr<NotificationCenterQueries> {
        return std::make_shared<CenterNotificationQueries>(processNotifications().center);
    };
    neighbours.makeHotKey = []() -> std::shared_ptr<GlobalHotKey> { return std::make_shared<SystemGlobalHotKey>(); };
    neighbours.makeMainContent = [](AppState& state, const MainContentSetup& setup) -> QWidget* {
        return makeMainWindow(state, setup);
    };
    neighbours.makeSettingsWindow = [](AppState& state, SettingsWindowSetup setup) -> QWidget* {
        SettingsViewSetup view;
        view.preferences = setup.preferences;
        view.log = setup.log;
        view.registerNotificationActions = std::move(setup.registerNotificationActions);
        view.refreshQuickAdd = std::move(setup.refreshQuickAdd);
        if (AccountSheetFactory* sheets = setup.accountSheets)
            view.makeAccountPage = [sheets](AppState& s) { return sheets->makeAccountSettingsPage(s); };
        view.cloudSavingActions = setup.cloudSavingActions;
        return new SettingsView(state, std::move(view));
    };
    neighbours.presentOfflineDataNotice = [] { return OfflineDataNotice::present(); };
    // The load probe measures the panel of the controller that makeSimpleWindow made.
    const auto simpleWindow = std::make_shared<std::weak_ptr<SimpleWindowController>>();
    neighbours.makeSimpleWindow = [simpleWindow](AppState& state) -> std::shared_ptr<SimpleWindowHandle> {
        auto controller = std::make_shared<SimpleWindowController>(state, BuildIdentity::isDevelopment());
        *simpleWindow = controller;
        // The note's window has its own in-window shortcuts; in simple mode only "New task" acts, and nothing
        // there can close the details.
        QObject::connect(controller.get(), &SimpleWindowController::panelCreated, controller.get(),
                         [&state](QWidget* panel) {
                             new MainKeyboard(state, [] { return false; }, {}, panel);
                         });
        return std::make_shared<ControllerWindowHandle>(std::move(controller));
    };
    neighbours.makeSimpleLoadProbe = [simpleWindow](AppState& state) -> std::shared_ptr<SimpleLoadProbe> {
        return std::make_shared<SimpleModeLoadProbe>(state, simpleWindow->lock());
    };
    neighbours.makeQuickAdd = [](AppState& state, const ApplicationMenuActions& menu) -> std::shared_ptr<QObject> {
        return std::make_shared<QuickAddController>(state, ApplicationMenu::trayActions(menu));
    };
    neighbours.makeSnapshotRenderer = [](AppState& state) -> std::shared_ptr<SnapshotRenderer> {
        return std::make_shared<DiagnosticSnapshotRenderer>(state);
    };
    return neighbours;
}

} // namespace pelmora
