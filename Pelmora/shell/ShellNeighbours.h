#pragma once

#include "shell/AccountStartup.h"
#include "shell/ApplicationMenu.h"
#include "shell/GlobalHotKey.h"
#include "shell/NotificationCenterQueries.h"
#include "shell/SimpleLoadProbe.h"
#include "shell/SimpleWindowHandle.h"
#include "shell/SnapshotRenderer.h"
#include "state/AccountAccess.h"
#include "state/ReminderScheduler.h"
#include "state/SpaceSync.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace veltrum {
class AppLog;
}

namespace pelmora {

class AccountSheetFactory;
class AppState;
class CloudSavingActions;
class NotificationCenterDelegate;
class Preferences;

// What the main window's content is made with.
struct MainContentSetup {
    // Where the window remembers its width: null in a fixture run and in check mode, whose windows must
    // neither take nor leave the user's width.
    Preferences* windowPreferences = nullptr;
    // The delegate's commands (the sidebar's Settings row triggers `settings`).
    ApplicationMenuActions actions;
    // The process's account sheets, or none.
    AccountSheetFactory* accountSheets = nullptr;
};

// What the settings window is made with; each part may be absent.
struct SettingsWindowSetup {
    Preferences* preferences = nullptr;
    veltrum::AppLog* log = nullptr;
    // The notification actions' registration (the window calls it only while the state has a scheduler).
    std::function<void()> registerNotificationActions;
    // Re-translates the quick-add controller.
    std::function<void()> refreshQuickAdd;
    AccountSheetFactory* accountSheets = nullptr;
    CloudSavingActions* cloudSavingActions = nullptr;
};

// How the delegate makes the parts of the application that other subsystems provide. Each subsystem
// registers its own factories (see ProgramNeighbours.cpp); a factory left empty skips its step, as an
// absent hook does. Tests register fakes.
struct ShellNeighbours {
    // ---- Notifications and reminders -----------------------------------------------------------------------
    // Registers the reminder category and its actions with the notification centre.
    std::function<void()> registerNotificationActions;
    // The reminder scheduler of the default data folder.
    std::function<std::shared_ptr<ReminderScheduler>()> makeReminders;
    // The state's hooks for the reminder notice and the desktop's notification settings.
    std::function<QCoro::Task<bool>(QString message, QString actionTitle)> presentReminderNotice;
    std::function<void()> openNotificationSettings;
    // Makes `delegate` the delegate of the process's notification centre (null: none, before it goes).
    std::function<void(NotificationCenterDelegate* delegate)> setNotificationDelegate;
    // Starts showing due reminders and listening to the answers; only the instance on the default data folder,
    // and never in check mode.
    std::function<void()> startNotificationDelivery;
    // What the integration report queries.
    std::function<std::shared_ptr<NotificationCenterQueries>()> makeNotificationCenter;
    std::function<std::shared_ptr<GlobalHotKey>()> makeHotKey;

    // ---- Account -------------------------------------------------------------------------------------------
    std::function<std::shared_ptr<AccountAccess>()> makeAccount;
    // The sync controller of a data folder, sharing the account client.
    std::function<std::shared_ptr<SpaceSync>(std::shared_ptr<AccountAccess> account, QString dataFolder)> makeSync;
    std::function<std::shared_ptr<AccountStartup>(AppState& state)> makeAccountStartup;

    // ---- Windows and controllers ---------------------------------------------------------------------------
    // The main window's content; the placeholder when empty. The host takes ownership.
    std::function<QWidget*(AppState& state, const MainContentSetup& setup)> makeMainContent;
    // The settings window (a top-level widget the caller owns); none when empty.
    std::function<QWidget*(AppState& state, SettingsWindowSetup setup)> makeSettingsWindow;
    // The account sheets of the process (the main window's sheets and the settings' account page), made
    // once; none when empty or when it answers none.
    std::function<std::shared_ptr<AccountSheetFactory>()> makeAccountSheets;
    // The state's hook for the offline-data notice.
    std::function<QCoro::Task<bool>()> presentOfflineDataNotice;
    // Each installs its own hooks on the state when made.
    std::function<std::shared_ptr<SimpleWindowHandle>(AppState& state)> makeSimpleWindow;
    // The quick-add controller; its tray menu reuses the menu bar's commands.
    std::function<std::shared_ptr<QObject>(AppState& state, const ApplicationMenuActions& menu)> makeQuickAdd;

    // ---- Harness runs --------------------------------------------------------------------------------------
    std::function<std::shared_ptr<SimpleLoadProbe>(AppState& state)> makeSimpleLoadProbe;
    std::function<std::shared_ptr<SnapshotRenderer>(AppState& state)> makeSnapshotRenderer;
};

// The factories of the program as built.
ShellNeighbours programNeighbours();

} // namespace pelmora
