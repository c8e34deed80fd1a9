// The title-bar double-click end to end: a real X server, a real window manager, and clicks made by
// xdotool, so the double-click is the one the X server and Qt recognise themselves.

#include "shell/TitleBarDoubleClick.h"

#include "TestEnvironment.h"
#include "platform/Preferences.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using pelmora::Preferences;
using pelmora::TitleBarDoubleClick;

namespace {

// Two clicks of the left button at a point of the window's client area, 60 ms apart.
void doubleClick(const QWidget& window, QPoint position)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                   QString::number(window.winId()), QString::number(position.x()), QString::number(position.y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                   QStringLiteral("60"), QStringLiteral("1")});
    ASSERT_TRUE(xdotool.waitForFinished(30'000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().constData();
}

// Whether the window manager has iconified the window, as the X server records it.
bool iconic(const QWidget& window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("WM_STATE")});
    return xprop.waitForFinished(30'000) && xprop.readAllStandardOutput().contains("Iconic");
}

// A window that counts the double-clicks that reach it.
class Surface : public QWidget {
public:
    int doubleClicks = 0;

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
};

TEST(TitleBarDoubleClickOnX, ZoomsRestoresAndMinimisesARealWindow)
{
    pelmora::test::TempDir tmp;
    Preferences preferences(tmp.file(QStringLiteral("preferences.json")));
    Surface window;
    window.setWindowTitle(QStringLiteral("Pelmora"));
    window.resize(500, 300);
    auto* host = new QWidget(&window);
    host->setFixedSize(0, 0);
    TitleBarDoubleClick watcher(host, nullptr, &preferences);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QSize normalSize = window.size();

    // Below the strip a double-click is the window's own. Zooming sets the state at once, so it would
    // show by the time the window has the event.
    doubleClick(window, {120, 200});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.doubleClicks == 1; }, 20'000));
    EXPECT_FALSE(window.isMaximized());

    doubleClick(window, {120, 10});
    // Qt marks the state at once; the new size shows that the window manager did it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized() && window.width() > normalSize.width(); }, 20'000));

    doubleClick(window, {120, 10});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isMaximized() && window.size() == normalSize; }, 20'000));

    preferences.setString(PreferenceKeys::actionOnDoubleClick.name, QStringLiteral("Minimize"));
    doubleClick(window, {120, 10});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMinimized() && iconic(window); }, 20'000));
}

} // namespace
