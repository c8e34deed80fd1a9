/*
 * Builds the main window's widget tree and keeps it in step with AppState: a state or language
 * change runs refresh(), which passes title, editability, messages, sheets and geometry on to the
 * child widgets. User actions go the other way and write to the state instead of changing the
 * widgets directly. Until the launch presentation completes, a cover lies over the content, which
 * is then hidden from accessibility. A midnight timer, a check each minute, application activation
 * and a wake from sleep all lead to dayMayHaveChanged(), which renews today and re-arms both
 * timers.
 */
#include "window/MainWindow.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "platform/SystemSleep.h"
#include "state/AppState.h"
#include "ui/Motion.h"
#include "ui/Theme.h"
#include "window/DeletionBanner.h"
#include "window/LaunchCover.h"
#include "window/LaunchPresentation.h"
#include "window/LoadProblemLine.h"
#include "window/MessageLine.h"
#include "window/ReminderBanner.h"
#include "window/RowListView.h"
#include "window/ScreenTabOrder.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace pelmora {

using veltrum::ListSelection;

namespace {

// The pointer is taken by value so that it lives in the coroutine's own frame; a reference would
// dangle once the caller's temporary is gone and the coroutine is still suspended.
QCoro::Task<void> refreshReminders(QPointer<AppState> state)
{
    if (state)
        co_await state->refreshReminders();
}

} // namespace

// The lines and the work area. While the launch cover lies over them, accessibility clients see nothing of
// them.
class MainWindow::Content : public QWidget {
public:
    explicit Content(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("mainContent")); }
    // The dynamic property serves as flag and as marker: the accessible factory recognises this
    // widget by the property being set at all, so false must be stored too, not left out.
    void setCovered(bool covered) { setProperty("pelmoraCovered", covered); }
};

// Sidebar, separator, task list and drawer column side by side. Laid out by hand: the list and the drawer
// take the widths the window widening reports, frame by frame.
class MainWindow::WorkArea : public QWidget {
public:
    WorkArea(MainWindow* owner, QWidget* parent) : QWidget(parent), m_owner(owner)
    {
        setObjectName(QStringLiteral("workArea"));
    }

    int listLeft() const { return sidebarWidth + separatorWidth; }

    // The reported width counts even when the state no longer shows details, so a closing drawer
    // keeps its column while it shrinks: a report of 120 after closing still gives 120.
    int drawerColumnWidth() const
    {
        const bool present = m_owner->m_state.showsDetails() || m_owner->m_presentedDrawerWidth > 0;
        return present ? m_owner->m_presentedDrawerWidth : 0;
    }

    // A reported main width fixes the list's width regardless of how wide this widget is at the
    // moment. Without one, the list takes what sidebar, separator and drawer leave over, never
    // less than 0.
    int listColumnWidth() const
    {
        if (m_owner->m_presentedMainWidth)
            return listWidth(*m_owner->m_presentedMainWidth);
        return qMax(0, width() - listLeft() - drawerColumnWidth());
    }

    // Reads the owner's current fields and can be run at any time; the null checks cover a resize
    // before the sidebar exists and panes that have not been set yet.
    void place()
    {
        const int h = height();
        if (m_owner->m_sidebar != nullptr)
            m_owner->m_sidebar->setGeometry(0, 0, sidebarWidth, h);
        const int list = listColumnWidth();
        if (m_owner->m_taskList)
            m_owner->m_taskList->setGeometry(listLeft(), 0, list, h);
        const int drawer = drawerColumnWidth();
        // The drawer starts where the list ends, not at the right edge, so it does not slide while
        // the window widens; whatever reaches past the edge is clipped.
        const int drawerLeft = listLeft() + list;
        if (m_owner->m_drawer) {
            m_owner->m_drawer->setGeometry(drawerLeft, 0, drawer, h);
            m_owner->m_drawer->setVisible(drawer > 0);
        }
        if (m_owner->m_collapseButton) {
            QWidget* button = m_owner->m_collapseButton;
            const QSize size = button->sizeHint();
            // Straddles the edge between list and drawer.
            button->setGeometry(drawerLeft - size.width() / 2, (h - size.height()) / 2, size.width(), size.height());
            // Needs both conditions: the button goes as soon as the state closes the details,
            // although the drawer may still be shrinking, and it does not appear before the drawer
            // has any width.
            button->setVisible(m_owner->m_state.showsDetails() && drawer > 0);
            // The button overlaps both neighbours, and a pane parented later would otherwise be
            // stacked above it.
            button->raise();
        }
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(sidebarWidth, 0, separatorWidth, height()), Theme::border().resolve(this));
        painter.fillRect(QRect(listLeft(), 0, width() - listLeft(), height()), Theme::window().resolve(this));
    }

private:
    MainWindow* m_owner;
};

namespace {

// Must stay equal to the literal in Content::setCovered(), or the content would no longer be
// recognised and hidden.
constexpr char coveredProperty[] = "pelmoraCovered";

// The window's content while the launch cover lies over it: offered to accessibility as nothing.
class HiddenWhileCoveredAccessible : public QAccessibleWidget {
public:
    explicit HiddenWhileCoveredAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}
    // The property is read at each query, so uncovering the content takes effect on an interface
    // that a client already holds. The count and child() have to agree, which is why both test it.
    int childCount() const override { return covered() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        return covered() ? nullptr : QAccessibleWidget::child(index);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (covered())
            state.invisible = true;
        return state;
    }

private:
    bool covered() const { return widget()->property(coveredProperty).toBool(); }
};

// The cover is a picture, not a control: nothing in it is offered to accessibility.
class CoverAccessible : public QAccessibleWidget {
public:
    explicit CoverAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

} // namespace

namespace {

// Declared ahead because installAccessibleFactoryOnce() passes its address; the body is at the
// end.
QAccessibleInterface* mainWindowAccessibleFactory(const QString&, QObject* object);

void installAccessibleFactoryOnce()
{
    // The initialiser of a local static runs on the first call only, so further windows do not
    // register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(mainWindowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

// The state is kept by reference and must outlive the window. The lines, work area and sidebar are
// made before the launch presentation, whose result is applied to them, and refresh() comes after
// all of these because it uses them without null checks.
MainWindow::MainWindow(AppState& state, MainWindowSetup setup, QWidget* parent)
    : QWidget(parent), m_state(state), m_setup(std::move(setup))
{
    installAccessibleFactoryOnce();
    setObjectName(QStringLiteral("mainWindow"));
    setMinimumSize(1, 1);
    Theme::setColor(this, QPalette::WindowText, Theme::ink());

    m_content = new Content(this);
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_loadLine = new LoadProblemLine(state, m_content);
    m_reminderLine = new ReminderBanner(state, m_content);
    m_shortcutLine = new MessageLine(QStringLiteral("shortcutProblemLine"), false, m_content);
    m_dropLine = new MessageLine(QStringLiteral("dropProblemLine"), true, m_content);
    // Dismissing clears the error in the state rather than hiding the line, since refreshLines()
    // sets the line from the state and would bring a message still stored there back.
    connect(m_dropLine, &MessageLine::dismissed, this, [this] { m_state.setDropError(std::nullopt); });
    m_undoLine = new MessageLine(QStringLiteral("undoProblemLine"), true, m_content);
    connect(m_undoLine, &MessageLine::dismissed, this, [this] { m_state.setUndoError(std::nullopt); });
    m_workArea = new WorkArea(this, m_content);
    m_sidebar = new Sidebar(state, m_workArea);
    m_sidebar->setEntryPoints(m_setup.sidebarEntryPoints);
    // The order here is the order from top to bottom. The casts give the braced list one common
    // element type.
    for (QWidget* line : {static_cast<QWidget*>(m_loadLine), static_cast<QWidget*>(m_reminderLine),
                          static_cast<QWidget*>(m_shortcutLine), static_cast<QWidget*>(m_dropLine),
                          static_cast<QWidget*>(m_undoLine)})
        stack->addWidget(line);
    // Only the work area has a stretch factor, so spare height goes to it and not to the lines.
    stack->addWidget(m_workArea, 1);

    const bool reduceMotion = m_setup.reduceMotion.value_or(Motion::shared().reduceMotion());
    m_launch = new LaunchPresentation(m_setup.launchCompleted, m_setup.clock, m_setup.timers, this);
    m_launch->setReduceMotion(reduceMotion);
    m_launch->setLoading(state.isLoading());
    m_content->setCovered(!m_launch->isComplete());
    m_sidebar->setHidesBrandLogo(!m_launch->isComplete());
    // With a launch that is complete from the start no cover is made and m_cover stays null, which
    // the other methods test for.
    if (!m_launch->isComplete()) {
        m_cover = new LaunchCover(
            m_launch,
            [sidebar = QPointer<Sidebar>(m_sidebar)]() -> std::optional<QRectF> {
                // The sidebar is destroyed along with the content, possibly before the cover,
                // hence the guarded pointer and the empty answer.
                if (!sidebar)
                    return std::nullopt;
                return sidebar->logoRectInWindow();
            },
            this);
        connect(m_launch, &LaunchPresentation::completed, this, [this] {
            m_content->setCovered(false);
            m_sidebar->setHidesBrandLogo(false);
            if (m_cover != nullptr) {
                // Gone in one frame, without a fade of its own.
                m_cover->hide();
                // Deletion is deferred because a call from the cover may still be on the stack.
                // The pointer is cleared at once, so that placement and focus handling no longer
                // count on a cover.
                m_cover->deleteLater();
                m_cover = nullptr;
            }
            // The window around this content keeps the application's flag, when it has one.
            if (window() != this && window()->metaObject()->indexOfProperty("launchCompleted") >= 0)
                window()->setProperty("launchCompleted", true);
            focusTaskList();
            emit launchCompletedChanged(true);
        });
    }
    connect(&state, &AppState::isLoadingChanged, this, [this] { m_launch->setLoading(m_state.isLoading()); });

    connect(&state, &AppState::changed, this, [this](AppState::Aspects) { refresh(); });
    // There may be no scheduler. A change in it affects only the lines, so the title, sheets and
    // geometry are left alone.
    if (ReminderScheduler* reminders = state.reminders())
        connect(reminders, &ReminderScheduler::changed, this, &MainWindow::refreshLines);
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &MainWindow::refresh);
    refresh();

    // The application, not this window, becoming active: a click from another program into any of its
    // windows, not a move between its own windows.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState active) {
        if (active == Qt::ApplicationActive)
            applicationActivated();
    });
    connect(m_setup.sleep != nullptr ? m_setup.sleep : SystemSleep::shared(), &SystemSleep::resumed, this,
            &MainWindow::dayMayHaveChanged);
    armMidnight();
}

// The timer source is shared and can outlive the window, so pending timers are stopped here. An id
// of 0 means none is pending; the callbacks reset their id when they fire.
MainWindow::~MainWindow()
{
    if (m_midnight != 0)
        m_setup.timers->stop(m_midnight);
    if (m_clockCheck != 0)
        m_setup.timers->stop(m_clockCheck);
}

QString MainWindow::listTitle(const AppState& state)
{
    const ListSelection& selection = state.selection();
    // A project selection is settled inside this block: an id without a matching project gives an
    // empty title instead of falling through to the fixed names.
    if (const std::optional<veltrum::Uuid> id = selection.projectId()) {
        for (const veltrum::Project& project : state.file().projects)
            if (project.id == *id)
                return project.name;
        return QString();
    }
    if (selection == ListSelection::today())
        return L10n::tr(QStringLiteral("Today"));
    if (selection == ListSelection::upcoming())
        return L10n::tr(QStringLiteral("Upcoming"));
    if (selection == ListSelection::inbox())
        return L10n::tr(QStringLiteral("Inbox"));
    return L10n::tr(QStringLiteral("Completed"));
}

QString MainWindow::listTitle() const
{
    return m_title;
}

QWidget* MainWindow::workArea() const
{
    return m_workArea;
}

bool MainWindow::launchCompleted() const
{
    return m_launch->isComplete();
}

// Takes ownership and deletes the previous pane first, so the pane already set must not be passed
// again. Null just empties the place.
void MainWindow::setTaskList(QWidget* pane)
{
    delete m_taskList;
    m_taskList = pane;
    if (pane != nullptr) {
        pane->setParent(m_workArea);
        // Changing the parent hides a widget, so it has to be shown again.
        pane->show();
        // The setter is looked up by name, so a pane of any type will do and one without it is
        // skipped. The current title is handed over here because refresh() sends it only when it
        // changes.
        if (pane->metaObject()->indexOfMethod("setTitle(QString)") >= 0)
            QMetaObject::invokeMethod(pane, "setTitle", Q_ARG(QString, m_title));
    }
    m_workArea->place();
}

// Replaces and deletes both widgets, so neither may be passed a second time. They are not shown
// here: place() decides their visibility from the drawer's width and the state.
void MainWindow::setDrawer(QWidget* drawer, QWidget* collapseButton)
{
    delete m_drawer;
    delete m_collapseButton;
    m_drawer = drawer;
    m_collapseButton = collapseButton;
    if (drawer != nullptr)
        drawer->setParent(m_workArea);
    if (collapseButton != nullptr) {
        collapseButton->setParent(m_workArea);
        if (auto* button = qobject_cast<QAbstractButton*>(collapseButton))
            connect(button, &QAbstractButton::clicked, this, &MainWindow::closeDetails);
    }
    m_workArea->place();
}

// Meant to be called for each frame of the widening, so it only lays out the work area again. A
// negative drawer width becomes 0, and an empty main width returns the list to the leftover space.
void MainWindow::setPresentedWidths(int drawerWidth, std::optional<int> mainWidth)
{
    m_presentedDrawerWidth = qMax(0, drawerWidth);
    m_presentedMainWidth = mainWidth;
    m_workArea->place();
}

DeletionBanner* MainWindow::deletionBanner() const
{
    return m_banner;
}

void MainWindow::setDeletionBanner(DeletionBanner* banner)
{
    delete m_banner;
    m_banner = banner;
    // As a sibling of the content the banner can lie over it and is not disabled together with the
    // work area.
    if (banner != nullptr)
        banner->setParent(this);
    placeOverlays();
    refresh();
}

// The state may have asked for the sheet before the factory arrived, so the sheets are brought up
// to date at once. A sheet already open keeps its content.
void MainWindow::setManageTagsFactory(std::function<QWidget*(AppState&)> factory)
{
    m_manageTagsFactory = std::move(factory);
    refreshSheets();
}

// The factory is not owned or deleted here and must outlive its use. Null prevents new sheets but
// leaves an open one alone.
void MainWindow::setAccountSheetFactory(AccountSheetFactory* factory)
{
    m_accountFactory = factory;
    refreshSheets();
}

void MainWindow::closeDetails()
{
    // Focus is cleared before the selection, so an editor receives its focus-out event while its
    // task is still selected. Focus in another window is left as it is.
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && focused->window() == window())
        focused->clearFocus();
    m_state.setSelectedID(std::nullopt);
    m_state.setDetailsClosed(true);
}

void MainWindow::refresh()
{
    const QString title = listTitle(m_state);
    if (title != m_title) {
        // Stored before anyone is told, so that a receiver calling listTitle() already reads the
        // new title.
        m_title = title;
        if (m_taskList && m_taskList->metaObject()->indexOfMethod("setTitle(QString)") >= 0)
            QMetaObject::invokeMethod(m_taskList, "setTitle", Q_ARG(QString, title));
        emit listTitleChanged(title);
    }
    m_workArea->setEnabled(m_state.canEdit());
    refreshLines();
    // The sheet shows its own banner; this one only steps aside and otherwise shows as its notice says.
    if (m_banner)
        m_banner->setSuppressed(m_state.showsManageTags());
    refreshSheets();
    m_workArea->place();
    placeOverlays();
}

void MainWindow::refreshLines()
{
    m_loadLine->refresh();
    // The load line must be refreshed first, as its result is used here. isHidden() is asked
    // because isVisible() would also be false while the window itself is not shown.
    m_reminderLine->setBelowLoadProblem(!m_loadLine->isHidden());
    m_reminderLine->refresh();
    m_shortcutLine->setMessage(m_state.shortcutError());
    m_dropLine->setMessage(m_state.dropError());
    m_undoLine->setMessage(m_state.undoError());
}

void MainWindow::refreshSheets()
{
    // Manage tags: a window-modal sheet while the state asks for it; closing it clears the flag.
    if (m_state.showsManageTags() && m_manageTags == nullptr && m_manageTagsFactory) {
        auto* sheet = new QDialog(this);
        sheet->setObjectName(QStringLiteral("manageTagsSheet"));
        sheet->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* content = m_manageTagsFactory(m_state);
        layout->addWidget(content);
        // The window manager titles the sheet's own window after the sheet's heading.
        sheet->setWindowTitle(content->windowTitle());
        // Runs whether the user or refreshSheets() closes the sheet. The signal comes from inside
        // the dialog, so its deletion has to wait for the event loop.
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            sheet->deleteLater();
            m_state.setShowsManageTags(false);
        });
        m_manageTags = sheet;
        sheet->open();
    } else if (!m_state.showsManageTags() && m_manageTags != nullptr) {
        QDialog* sheet = m_manageTags;
        // Cleared before close(), because closing runs the finished handler, which writes to the
        // state; if that leads back here, the sheet is no longer found and is not closed twice.
        m_manageTags = nullptr;
        sheet->close();
    }

    // Account: one page per presentation; a change of presentation builds the page anew.
    const std::optional<AccountPresentation> wanted = m_state.accountPresentation();
    // The pointer is cleared before closing, so the finished handler does not take this for a
    // close by the user and wipe the presentation. Going from one page to another, the old sheet
    // closes, the state keeps the new wish, and the next block builds its page. With nothing
    // wanted, only the closing happens.
    if (m_accountSheet != nullptr && wanted != m_accountShown) {
        QDialog* sheet = m_accountSheet;
        m_accountSheet = nullptr;
        m_accountShown.reset();
        sheet->close();
    }
    if (wanted && m_accountSheet == nullptr && m_accountFactory != nullptr) {
        auto* sheet = new QDialog(this);
        sheet->setObjectName(QStringLiteral("accountSheet"));
        sheet->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_accountFactory->makeAccountSheet(m_state, *wanted));
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            sheet->deleteLater();
            // Closed by the user (not replaced by another page): no sheet is wanted any more.
            if (m_accountSheet == sheet) {
                m_accountSheet = nullptr;
                m_accountShown.reset();
                m_state.setAccountPresentation(std::nullopt);
            }
        });
        m_accountSheet = sheet;
        // Sheet and presentation are recorded before opening, so that a refresh during open()
        // finds them matching and builds no second sheet.
        m_accountShown = wanted;
        sheet->open();
    }
}

// Keeps the stacking order: content at the bottom, then the banner, and the cover on top while it
// exists.
void MainWindow::placeOverlays()
{
    m_content->setGeometry(rect());
    if (m_cover != nullptr) {
        m_cover->setGeometry(rect());
        m_cover->raise();
    }
    if (m_banner) {
        // A window 800 wide gives a banner of 520 starting at 140; one 500 wide gives 500 - 48 =
        // 452 starting at 24. Below 48 the width stops at 0.
        const int width = qMax(0, qMin(bannerMaxWidth, this->width() - 2 * bannerSideInset));
        // A banner whose text wraps grows taller as it gets narrower, so the height is asked for
        // this very width.
        const int height =
            m_banner->hasHeightForWidth() ? m_banner->heightForWidth(width) : m_banner->sizeHint().height();
        m_banner->setGeometry((this->width() - width) / 2, bannerTopInset, width, height);
        m_banner->raise();
        if (m_cover != nullptr)
            m_cover->raise();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    installWindowHandlersOnce();
    // Each showing replaces the hook: it brings back the window this content is in now.
    m_state.hooks().showMainWindow = [window = QPointer<QWidget>(window())] {
        // Showing installs the hook anew, which destroys this closure while it runs: only locals from here.
        const QPointer<QWidget> target = window;
        if (!target)
            return;
        // Removes only the minimised flag, so a maximised window comes back maximised.
        if (target->isMinimized())
            target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
        target->show();
        // Tested again because show() runs event handlers, which might destroy the window.
        if (target) {
            target->raise();
            target->activateWindow();
        }
    };
    // A window that starts complete (fixture runs, check mode) shows no cover.
    if (window() != this && window()->property("launchCompleted").toBool())
        m_launch->completeNow();
    // Completing the launch just above may have removed the cover, so placement and focus are
    // settled only afterwards.
    placeOverlays();
    // While the cover is up it holds the keyboard, so that keys do not reach the content beneath;
    // focusTaskList() later treats focus on the cover as free to take.
    if (m_cover != nullptr)
        m_cover->setFocus(Qt::OtherFocusReason);
    else
        focusTaskList();
    m_launch->begin();
}

void MainWindow::focusTaskList()
{
    // Only where nothing else of the window holds the keyboard already.
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && focus != m_cover && focus->window() == window() && isAncestorOf(focus))
        return;
    // The list may sit at any depth in the pane. Without a pane or a list in it, focus stays where
    // it is.
    if (auto* rows = m_taskList ? m_taskList->findChild<RowListView*>() : nullptr)
        rows->takeKeyboardFocus();
}

bool MainWindow::focusNextPrevChild(bool next)
{
    // The order of this list is the tab order and has to follow the screen. The parts that come
    // through setters are added only when present.
    QList<QWidget*> parts{m_loadLine, m_reminderLine, m_shortcutLine, m_dropLine, m_undoLine, m_sidebar};
    for (QWidget* part : std::initializer_list<QWidget*>{m_taskList, m_collapseButton, m_drawer, m_banner})
        if (part != nullptr)
            parts.append(part);
    const QList<QWidget*> stops = ScreenTabOrder::stops(parts);
    if (QWidget* target = ScreenTabOrder::next(QApplication::focusWidget(), stops, next)) {
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    // Without a target among the stops, Qt's own focus order applies.
    return QWidget::focusNextPrevChild(next);
}

void MainWindow::installWindowHandlersOnce()
{
    // Later showings in the same window end here, and a showing in a different window ends at the
    // next test, so the handlers are installed once.
    if (!m_setup.installWindowHandlers || m_handlersWindow == window())
        return;
    if (m_handlersWindow != nullptr)
        return; // installed on the first window; the content does not move between windows
    m_handlersWindow = window();
    m_setup.installWindowHandlers(*window());
}

void MainWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::window().resolve(this));
}

void MainWindow::applicationActivated()
{
    dayMayHaveChanged();
    // The task is not awaited: QCoro starts it at once, and it finishes on its own after this
    // method has returned.
    refreshReminders(QPointer<AppState>(&m_state));
}

// May be called as often as needed: today is taken anew and both timers start over from the
// current time.
void MainWindow::dayMayHaveChanged()
{
    m_state.refreshToday();
    armMidnight();
}

void MainWindow::armMidnight()
{
    // Stops the timer still pending, so that at most one midnight timer runs.
    if (m_midnight != 0)
        m_setup.timers->stop(m_midnight);
    const veltrum::Calendar& calendar = m_state.calendar();
    const veltrum::Instant now = m_state.clock().now();
    // Counts a calendar day from the start of today instead of adding 24 hours to it, since a day
    // with a clock change is shorter or longer. At 22:30 on an ordinary day the wait is 5,400,000
    // ms.
    const veltrum::Instant next = calendar.addingDays(calendar.startOfDay(now), 1);
    const qint64 ms = qMax<qint64>(0, next.msSince1970() - now.msSince1970());
    // These two instants bound the span in which the current day holds; armClockCheck() compares
    // the clock with both.
    m_armedAt = now;
    m_nextDay = next;
    m_midnight = m_setup.timers->start(ms, [self = QPointer<MainWindow>(this)] {
        if (!self)
            return;
        // The timer has fired, so its id is dropped before re-arming, which would otherwise stop a
        // spent one. Should it fire a little early, re-arming simply waits for the rest.
        self->m_midnight = 0;
        self->dayMayHaveChanged();
    });
    armClockCheck();
}

void MainWindow::armClockCheck()
{
    if (m_clockCheck != 0)
        m_setup.timers->stop(m_clockCheck);
    m_clockCheck = m_setup.timers->start(clockCheckMs, [self = QPointer<MainWindow>(this)] {
        if (!self)
            return;
        self->m_clockCheck = 0;
        const veltrum::Instant now = self->m_state.clock().now();
        // Armed at 22:30, a check at 23:00 only starts the next check. One at 00:05 after a sleep
        // has passed the next day's start, and one at 21:00 lies before the arming, so the clock
        // was set back; both renew the day, which also arms the next check.
        if (now.msSince1970() >= self->m_nextDay.msSince1970() || now.msSince1970() < self->m_armedAt.msSince1970())
            self->dayMayHaveChanged();
        else
            self->armClockCheck();
    });
}

namespace {

// Qt offers each object that needs an interface; null leaves it to other factories or to Qt's own.
QAccessibleInterface* mainWindowAccessibleFactory(const QString&, QObject* object)
{
    if (auto* cover = qobject_cast<LaunchCover*>(object))
        return new CoverAccessible(cover);
    auto* widget = qobject_cast<QWidget*>(object);
    // Tests that the property exists, not that it is true, because the interface is kept for later
    // queries and must suit the covered and the uncovered state alike.
    if (widget != nullptr && widget->property(coveredProperty).isValid())
        return new HiddenWhileCoveredAccessible(widget);
    return nullptr;
}

} // namespace

} // namespace pelmora
