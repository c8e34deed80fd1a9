#pragma once

#include "state/AccountPresentation.h"
#include "support/Async.h"
#include "support/Clock.h"
#include "window/Sidebar.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppState;
class LaunchCover;
class LaunchPresentation;
class LoadProblemLine;
class MessageLine;
class DeletionBanner;
class SystemSleep;
class ReminderBanner;

// Makes the account sheet's content for a presentation. A change of presentation while the sheet is open
// asks for a new one, so each page starts from its initial values.
class AccountSheetFactory {
public:
    virtual ~AccountSheetFactory() = default;
    virtual QWidget* makeAccountSheet(AppState& state, AccountPresentation presentation) = 0;
    // The user center embedded as the settings window's account page, made each time the page is chosen.
    virtual QWidget* makeAccountSettingsPage(AppState& state) = 0;
};

struct MainWindowSetup {
    // Fixture runs and check mode start complete: no launch cover is ever shown.
    bool launchCompleted = false;
    // The launch cover's pauses and the midnight timer run on these (virtual time in tests).
    std::shared_ptr<const veltrum::Clock> clock = veltrum::Clock::system();
    std::shared_ptr<veltrum::TimerSource> timers = veltrum::TimerSource::system();
    // None follows the desktop through Motion.
    std::optional<bool> reduceMotion;
    // Installed once on the window the main window is placed in (the title-bar double-click handler, which
    // belongs to the shell).
    std::function<void(QWidget& window)> installWindowHandlers;
    SidebarEntryPoints sidebarEntryPoints;
    // Announces the wake after a sleep; none: the program's listener on the system bus.
    SystemSleep* sleep = nullptr;
};

// The content of the main window: the problem lines over the work area (sidebar, separator, task list and
// details drawer side by side), with the deletion banner and the launch cover laid over them and the Manage
// tags and account sheets shown from the state's flags.
//
// Views of later parts come in through setters: the task list pane, the drawer column, the deletion banner
// and the sheet factories. Until a setter has run, its place stays empty.
//
// The work area is disabled while the state cannot be edited; the problem lines, the banner and the sheets
// stay usable, so Retry works when nothing else does.
class MainWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool launchCompleted READ launchCompleted NOTIFY launchCompletedChanged)
public:
    static constexpr int sidebarWidth = Sidebar::columnWidth;
    static constexpr int separatorWidth = 1;
    static constexpr int bannerMaxWidth = 520;
    static constexpr int bannerSideInset = 24;
    static constexpr int bannerTopInset = 40;
    // How often the wall clock is looked at for a day that changed unseen (a sleep, the clock set).
    static constexpr qint64 clockCheckMs = 60 * 1000;
    static constexpr int drawerWidth = 320;

    MainWindow(AppState& state, MainWindowSetup setup, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The list's heading: the fixed list's name translated, a project's name as stored, or empty when the
    // selected project no longer exists.
    static QString listTitle(const AppState& state);
    QString listTitle() const;
    // The task list's width once the window widening has reported a main width.
    static int listWidth(int presentedMainWidth) { return qMax(0, presentedMainWidth - sidebarWidth - separatorWidth); }

    bool launchCompleted() const;
    Sidebar* sidebar() const { return m_sidebar; }
    LaunchPresentation* launchPresentation() const { return m_launch; }
    LaunchCover* launchCover() const { return m_cover; }
    QWidget* workArea() const;
    QWidget* taskListPane() const { return m_taskList; }

    // ---- Places for the views of other parts ----
    // The task list pane; it follows listTitleChanged() for its heading. The window owns it.
    void setTaskList(QWidget* pane);
    // The drawer column's content and the button that straddles its leading edge (calls closeDetails()).
    void setDrawer(QWidget* drawer, QWidget* collapseButton);
    // The two widths the window widening reports: the drawer's width now and the width left of it.
    void setPresentedWidths(int drawerWidth, std::optional<int> mainWidth);
    int presentedDrawerWidth() const { return m_presentedDrawerWidth; }
    std::optional<int> presentedMainWidth() const { return m_presentedMainWidth; }
    // The deletion banner card, laid over the top edge (absent while Manage tags is open).
    void setDeletionBanner(DeletionBanner* banner);
    DeletionBanner* deletionBanner() const;
    // The Manage tags sheet's content, made each time the state asks for the sheet.
    void setManageTagsFactory(std::function<QWidget*(AppState&)> factory);
    void setAccountSheetFactory(AccountSheetFactory* factory);
    QDialog* manageTagsSheet() const { return m_manageTags; }
    QDialog* accountSheet() const { return m_accountSheet; }

    // Ends text editing in the window, clears the selected task and closes the drawer.
    void closeDetails();
    // Takes today from the clock again and re-arms the midnight timer (activation, wake, a jump of the
    // clock).
    void dayMayHaveChanged();

    LoadProblemLine* loadProblemLine() const { return m_loadLine; }
    ReminderBanner* reminderBanner() const { return m_reminderLine; }
    MessageLine* shortcutLine() const { return m_shortcutLine; }
    MessageLine* dropLine() const { return m_dropLine; }
    // Why an Undo of a deletion restored nothing.
    MessageLine* undoLine() const { return m_undoLine; }

signals:
    void launchCompletedChanged(bool completed);
    void listTitleChanged(const QString& title);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Tab follows the screen: lines, sidebar, task list, drawer, banner.
    bool focusNextPrevChild(bool next) override;

private:
    // The task list takes the keyboard once the window is usable, so that its keys work at once.
    void focusTaskList();
    class WorkArea;
    class Content;

    void refresh();
    void refreshLines();
    void refreshSheets();
    void placeOverlays();
    void armMidnight();
    void armClockCheck();
    void applicationActivated();
    void installWindowHandlersOnce();

    AppState& m_state;
    MainWindowSetup m_setup;
    Content* m_content = nullptr;
    LoadProblemLine* m_loadLine = nullptr;
    ReminderBanner* m_reminderLine = nullptr;
    MessageLine* m_shortcutLine = nullptr;
    MessageLine* m_dropLine = nullptr;
    MessageLine* m_undoLine = nullptr;
    WorkArea* m_workArea = nullptr;
    Sidebar* m_sidebar = nullptr;
    QPointer<QWidget> m_taskList;
    QPointer<QWidget> m_drawer;
    QPointer<QWidget> m_collapseButton;
    int m_presentedDrawerWidth = 0;
    std::optional<int> m_presentedMainWidth;
    QPointer<DeletionBanner> m_banner;
    LaunchPresentation* m_launch = nullptr;
    LaunchCover* m_cover = nullptr;
    std::function<QWidget*(AppState&)> m_manageTagsFactory;
    AccountSheetFactory* m_accountFactory = nullptr;
    QPointer<QDialog> m_manageTags;
    QPointer<QDialog> m_accountSheet;
    std::optional<AccountPresentation> m_accountShown;
    QString m_title;
    veltrum::TimerSource::TimerId m_midnight = 0;
    // Timers do not count the time the computer sleeps: a check of the wall clock every minute notices
    // a midnight passed meanwhile, or the clock set back, where no wake was announced.
    veltrum::TimerSource::TimerId m_clockCheck = 0;
    veltrum::Instant m_armedAt;
    veltrum::Instant m_nextDay;
    QPointer<QWidget> m_handlersWindow;
};

} // namespace pelmora
