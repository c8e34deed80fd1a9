// The quick-add controller on a real X server with a window manager and the real key grab: the window it
// gives the keyboard back to, how fast the panel is on screen after the key, and pictures of the panel and
// the popup.

#include "TestAppState.h"
#include "TestGallery.h"

#include "platform/HotKey.h"
#include "platform/WindowActivation.h"
#include "quickadd/QuickAdd.h"
#include "quickadd/QuickAddController.h"
#include "quickadd/QuickAddPanel.h"
#include "quickadd/QuickAddPopup.h"
#include "state/ShortcutAction.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The fixture stores this binding in the preferences, and pressQuickAddKey types the same keys as
// ctrl+alt+n. Change both together, or the typed key no longer meets the grab.
const ShortcutBinding quickAddKey{45, ShortcutBinding::controlFlag | ShortcutBinding::optionFlag, QStringLiteral("N")};

// Polls until the condition holds or the time is up, and tells which of the two happened. The
// condition is tried before the clock is looked at, so one that is already true returns at once,
// and one that comes true during the last wait still counts.
template <typename Condition> bool controllerWaitFor(Condition condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // The wait runs the event loop, which is what delivers the grabbed key, exposures and
        // activation changes that the conditions look for.
        QTest::qWait(5);
    }
    return true;
}

// Runs xdotool without blocking our own event loop (the key it types comes back to us through the grab).
bool controllerXdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted(5000))
        return false;
    controllerWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 10'000);
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// An xlogo window of another process, in the top left corner.
class ControllerForeignWindow {
public:
    // Starts the program and then asks xdotool for the window by its name until a visible one
    // turns up. If none does in time, window() stays 0, which callers have to check.
    ControllerForeignWindow()
    {
        m_process.start(QStringLiteral("xlogo"), {QStringLiteral("-name"), QStringLiteral("controllerForeign"),
                                                  QStringLiteral("-geometry"), QStringLiteral("160x160+10+10")});
        m_process.waitForStarted(10'000);
        controllerWaitFor([this] {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                          QStringLiteral("controllerForeign")});
            search.waitForFinished(5000);
            const QList<QByteArray> lines = search.readAllStandardOutput().trimmed().split('\n');
            // Before the window exists the output is empty, split gives one empty entry and toUInt
            // makes 0 of it, so the polling goes on. With several matches the last one is taken.
            m_window = lines.isEmpty() ? 0 : lines.last().toUInt();
            return m_window != 0;
        });
    }
    ~ControllerForeignWindow() { close(); }
    void close()
    {
        // Makes a second call harmless: a test may close the window itself before the destructor
        // does. The id is kept afterwards, so it can still be used to ask whether the window is
        // gone.
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10'000);
    }
    quint32 window() const { return m_window; }
    bool activate() const
    {
        // A request that was sent is not enough: the result is true only once this window is
        // reported as the active one.
        return WindowActivation::requestActivation(m_window, WindowActivation::serverTime(), 2) &&
               controllerWaitFor([this] { return WindowActivation::activeWindow() == m_window; });
    }

private:
    QProcess m_process;
    quint32 m_window = 0;
};

// Notes the X server's time at the panel's first exposure after each reset.
class ExposeClock : public QObject {
public:
    // The filter sits on the application because the panel and its window may not exist yet when
    // the clock is made. The controller is held by reference and has to outlive the clock.
    explicit ExposeClock(QuickAddController& controller) : m_controller(controller) { qApp->installEventFilter(this); }
    ~ExposeClock() override { qApp->removeEventFilter(this); }
    void reset() { exposedAt.reset(); }

    std::optional<quint32> exposedAt;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the first exposure after a reset is taken, since a set exposedAt stops the test
        // early. The panel is looked up anew for each event, and isExposed() leaves out the Expose
        // events Qt sends when a window stops being exposed.
        if (event->type() == QEvent::Expose && !exposedAt && m_controller.panel() &&
            watched == m_controller.panel()->windowHandle() && m_controller.panel()->windowHandle()->isExposed())
            exposedAt = WindowActivation::serverTime();
        // The event is only watched. Returning true would swallow it and keep its receiver from
        // handling it.
        return false;
    }

private:
    QuickAddController& m_controller;
};

struct ControllerXFixture : ::testing::Test {
    ControllerXFixture()
    {
        app.preferences->setData(QStringLiteral("shortcutBindings"),
                                 ShortcutBindingCoding::encode({{QStringLiteral("quickAdd"), quickAddKey}}));
        app.load();
    }

    // Each call gives a new controller over the same app state. The flag is captured by value
    // because the callback is used after this function has returned.
    std::unique_ptr<QuickAddController> make(bool trayAvailable = false)
    {
        QuickAddController::Options options;
        options.log = &app.log.log();
        options.trayAvailable = [trayAvailable] { return trayAvailable; };
        return std::make_unique<QuickAddController>(*app.state, QList<QAction*>{}, options);
    }

    // At once after the last closing too: a panel shown again right away must become active all the same.
    static bool pressQuickAddKey() { return controllerXdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")}); }

    static bool panelActive(QuickAddController& controller)
    {
        return controllerWaitFor([&] { return controller.panel() && controller.panel()->isActiveWindow(); });
    }

    TestAppState app;
};

// One controller goes through three openings, each with another kind of window in front: our own,
// a foreign one that gets minimised, and a foreign one that disappears. The second closing leaves
// xlogo active, and the third opening starts from that.
TEST_F(ControllerXFixture, ClosingGivesTheKeyboardBackToTheWindowFromBefore)
{
    auto controller = make();
    ASSERT_TRUE(controller->registeredShortcut().has_value()) << "the key grab failed";

    // Our own window in front: nothing to go back to.
    QWidget ours;
    ours.setWindowTitle(QStringLiteral("ours"));
    ours.resize(200, 120);
    ours.show();
    WindowActivation::bringForward(&ours);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ours));
    ASSERT_TRUE(pressQuickAddKey());
    ASSERT_TRUE(panelActive(*controller));
    EXPECT_FALSE(controller->returnWindow().has_value());
    ASSERT_TRUE(controllerXdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(controllerWaitFor([&] { return !controller->panel()->isVisible(); }));
    // Hidden so that our own window cannot take the keyboard in the steps that follow.
    ours.hide();

    // Another program's window, minimised while the form is open: the window manager would not pick it by
    // itself, so only our request brings it back.
    ControllerForeignWindow xlogo;
    ASSERT_NE(xlogo.window(), 0u);
    ASSERT_TRUE(xlogo.activate());
    ASSERT_TRUE(pressQuickAddKey());
    ASSERT_TRUE(panelActive(*controller));
    EXPECT_EQ(controller->returnWindow(), xlogo.window());
    ASSERT_TRUE(controllerXdotool({QStringLiteral("windowminimize"), QString::number(xlogo.window())}));
    // Gives the window manager time to act on the request. The check after it shows that the panel
    // stays open while the other window is minimised.
    QTest::qWait(200);
    ASSERT_TRUE(controller->panel()->isVisible());
    ASSERT_TRUE(controllerXdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(controllerWaitFor([&] { return WindowActivation::activeWindow() == xlogo.window(); }))
        << WindowActivation::activeWindow();
    EXPECT_FALSE(controller->panel()->isVisible());

    // A window that went away meanwhile is left alone.
    ASSERT_TRUE(pressQuickAddKey());
    ASSERT_TRUE(panelActive(*controller));
    EXPECT_EQ(controller->returnWindow(), xlogo.window());
    xlogo.close();
    // The window must be gone from the server before the form closes, or the controller would
    // still find something to go back to.
    ASSERT_TRUE(controllerWaitFor([&] { return !WindowActivation::windowExists(xlogo.window()); }));
    controller->form()->field()->setText(QStringLiteral("draft"));
    // This key goes straight to the field instead of through the X server, so the result can be
    // checked at once without polling.
    QTest::keyClick(controller->form()->field(), Qt::Key_Escape);
    EXPECT_FALSE(controller->panel()->isVisible());
    EXPECT_FALSE(controller->returnWindow().has_value());
}

// Not a pass or fail of speed (the machine may be loaded): the figures are printed and recorded.
TEST_F(ControllerXFixture, KeyToFirstExposeOfThePanel)
{
    auto controller = make();
    ASSERT_TRUE(controller->registeredShortcut().has_value()) << "the key grab failed";
    ControllerForeignWindow xlogo;
    ASSERT_TRUE(xlogo.activate());
    ExposeClock clock(*controller);

    QList<qint64> figures;
    for (int opening = 0; opening < 6; ++opening) {
        clock.reset();
        ASSERT_TRUE(pressQuickAddKey());
        ASSERT_TRUE(controllerWaitFor([&] { return clock.exposedAt.has_value(); })) << "opening " << opening;
        const std::optional<quint32> pressed = controller->hotKey().lastPressTime();
        ASSERT_TRUE(pressed.has_value());
        // Both times come from the X server's clock and are unsigned. Widening them first keeps an
        // exposure before the press visible as a negative figure: 1000 minus 1003 gives -3 instead
        // of wrapping to a huge number.
        figures.append(qint64(*clock.exposedAt) - qint64(*pressed));
        ASSERT_TRUE(panelActive(*controller));
        ASSERT_TRUE(controllerXdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(controllerWaitFor([&] { return !controller->panel()->isVisible(); }));
        // The next opening has to start with xlogo in front again, so that all openings are
        // measured from the same situation.
        ASSERT_TRUE(controllerWaitFor([&] { return WindowActivation::activeWindow() == xlogo.window(); }));
    }
    // The first opening is reported by itself. Of the five others, index 5 / 2 = 2 in sorted order
    // is the median: 9, 12, 14, 20, 31 gives 14.
    QList<qint64> later = figures.mid(1);
    std::sort(later.begin(), later.end());
    const qint64 laterMedian = later.at(later.size() / 2);
    std::fprintf(stderr, "key to first expose: first opening %lld ms, later openings %lld ms (median of %lld)\n",
                 static_cast<long long>(figures.first()), static_cast<long long>(laterMedian),
                 static_cast<long long>(later.size()));
    RecordProperty("firstOpeningMs", int(figures.first()));
    RecordProperty("laterOpeningMs", int(laterMedian));
    for (const qint64 figure : figures)
        EXPECT_GE(figure, 0);
}

// The panel with the window manager's frame, and the popup, in light and dark.
TEST_F(ControllerXFixture, PanelAndPopupPictures)
{
    Theme::install();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setApplicationOverride(scheme);
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light");

        auto panelController = make(false);
        panelController->show();
        ASSERT_TRUE(panelActive(*panelController));
        QTest::keyClicks(panelController->form()->field(), QStringLiteral("dentist tomorrow 9am #Personal !high"));
        QTest::qWait(300);
        // frameGeometry() includes the title bar and borders. Grabbing window 0 takes the picture
        // from the whole screen, so what the window manager drew is in it.
        const QRect frame = panelController->panel()->frameGeometry();
        QScreen* screen = panelController->panel()->screen();
        EXPECT_TRUE(screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                        .save(QDir(galleryDir()).filePath(QStringLiteral("quick-add-panel") + suffix + ".png")));
        // The panel has to be gone before the popup is shown, or it could end up in the popup's
        // picture. The screen pointer stays usable, as it belongs to the application.
        panelController.reset();

        app.state->setShowMenuBarIcon(true);
        auto popupController = make(true);
        popupController->show();
        ASSERT_TRUE(controllerWaitFor([&] { return popupController->isPopupShown(); }));
        QTest::keyClicks(popupController->form()->field(), QStringLiteral("call mum friday"));
        QTest::qWait(300);
        const QRect popup = popupController->popup()->geometry();
        EXPECT_TRUE(screen->grabWindow(0, popup.x(), popup.y(), popup.width(), popup.height())
                        .save(QDir(galleryDir()).filePath(QStringLiteral("quick-add-popup") + suffix + ".png")));
        popupController.reset();
        // Puts the setting back so that the dark round starts its panel from the same state as the
        // light one.
        app.state->setShowMenuBarIcon(false);
    }
    // The override sits in a shared object that outlives this test, so it is cleared for whatever
    // runs next.
    Appearance::shared().setApplicationOverride(std::nullopt);
}

} // namespace
