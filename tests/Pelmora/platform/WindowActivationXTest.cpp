// Bringing a window forward on a real X server with a window manager: another program's window has the
// keyboard, and ours must get it without the window manager refusing; the remembered window of another
// program can be activated again, and one that has gone is ignored.

#include "platform/WindowActivation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// Waits, letting Qt run, until `condition` holds or five seconds pass.
template <typename Condition>
bool activationWaitFor(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// An xlogo window of its own process, activated by the window manager as a user's click would.
class ForeignWindow {
public:
    ForeignWindow()
    {
        m_process.start(QStringLiteral("xlogo"), {QStringLiteral("-name"), QStringLiteral("activationForeign")});
        m_process.waitForStarted(10'000);
        activationWaitFor([this] {
            m_window = findWindow();
            return m_window != 0;
        });
    }
    ~ForeignWindow() { close(); }

    void close()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10'000);
    }

    quint32 window() const { return m_window; }

    // Activation as the user's own choice (a pager's request), so it is never refused.
    bool activate() const
    {
        return WindowActivation::requestActivation(m_window, WindowActivation::serverTime(), 2) &&
               activationWaitFor([this] { return WindowActivation::activeWindow() == m_window; });
    }

private:
    quint32 findWindow() const
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                      QStringLiteral("activationForeign")});
        search.waitForFinished(10'000);
        const QList<QByteArray> lines = search.readAllStandardOutput().trimmed().split('\n');
        return lines.isEmpty() ? 0 : lines.last().toUInt();
    }

    QProcess m_process;
    quint32 m_window = 0;
};

quint32 widgetWindow(QWidget& widget)
{
    return static_cast<quint32>(widget.windowHandle()->winId());
}

TEST(WindowActivationOnX, ServerTimeMovesForward)
{
    const quint32 first = WindowActivation::serverTime();
    QTest::qWait(30);
    const quint32 second = WindowActivation::serverTime();
    EXPECT_NE(first, 0u);
    EXPECT_GT(second, first);
}

TEST(WindowActivationOnX, OurWindowTakesTheKeyboardFromAnotherProgram)
{
    QWidget ours;
    ours.setWindowTitle(QStringLiteral("activation test"));
    ours.resize(300, 200);
    ours.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ours));

    ForeignWindow foreign;
    ASSERT_NE(foreign.window(), 0u);
    ASSERT_TRUE(foreign.activate()) << "the window manager did not activate xlogo";
    // xlogo does not say whose it is; ours does.
    EXPECT_FALSE(WindowActivation::windowProcess(foreign.window()).has_value());

    WindowActivation::bringForward(&ours);
    EXPECT_TRUE(activationWaitFor([&] { return WindowActivation::activeWindow() == widgetWindow(ours); }));
    EXPECT_TRUE(activationWaitFor([&] { return ours.isActiveWindow(); }));
    EXPECT_EQ(WindowActivation::windowProcess(widgetWindow(ours)), QCoreApplication::applicationPid());

    // The remembered window gets the keyboard back; once it has gone, asking changes nothing.
    EXPECT_TRUE(WindowActivation::requestActivation(foreign.window(), WindowActivation::serverTime(), 2));
    EXPECT_TRUE(activationWaitFor([&] { return WindowActivation::activeWindow() == foreign.window(); }));
    const quint32 gone = foreign.window();
    foreign.close();
    EXPECT_TRUE(activationWaitFor([&] { return !WindowActivation::windowExists(gone); }));
    EXPECT_FALSE(WindowActivation::requestActivation(gone, WindowActivation::serverTime(), 2));
    EXPECT_FALSE(WindowActivation::windowProcess(gone).has_value());
}

} // namespace
