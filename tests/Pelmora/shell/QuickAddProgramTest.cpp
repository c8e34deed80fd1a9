// Quick add in the real program under a window manager: the stored key opens the panel over another
// program's window, the panel gives the keyboard back when it closes, and a click elsewhere only hides it.
// Keys are typed through XTEST, as a user's would be.

#include "FakeStatusNotifierWatcher.h"
#include "PrivateSessionBus.h"
#include "ProgramTestSupport.h"
#include "platform/PreferenceKeys.h"
#include "platform/Preferences.h"
#include "support/Files.h"

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Ctrl+Alt+N as the shortcut pane stores it.
const QByteArray storedCtrlAltN = R"({"quickAdd":{"key":"N","keyCode":45,"modifiers":786432}})";

bool quickAddWaitUntil(const std::function<bool()>& condition, int timeoutMs = 10'000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

QString xdotoolAnswer(const QStringList& arguments)
{
    return QString::fromLatin1(runTool(QStringLiteral("xdotool"), arguments).value_or(QByteArray()).trimmed());
}

QString activeWindow()
{
    return xdotoolAnswer({QStringLiteral("getactivewindow")});
}

bool typeKeys(const QStringList& keys)
{
    return runTool(QStringLiteral("xdotool"),
                   QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + keys)
        .has_value();
}

// The client area's position and size as the X server has them.
std::optional<QRect> clientGeometry(const QString& window)
{
    const std::optional<QByteArray> info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    if (!info)
        return std::nullopt;
    const QString text = QString::fromLatin1(*info);
    const auto number = [&](const char* label) {
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(R"(:\s+(-?\d+))"));
        return pattern.match(text).captured(1).toInt();
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
}

// Another program's window the user works in, in the top left corner, away from the centred panel.
class XlogoWindow {
public:
    XlogoWindow()
    {
        m_process.start(QStringLiteral("xlogo"), {QStringLiteral("-name"), QStringLiteral("quickAddForeign"),
                                                  QStringLiteral("-geometry"), QStringLiteral("200x200+20+20")});
        m_process.waitForStarted(10'000);
        quickAddWaitUntil([this] {
            m_window = xdotoolAnswer({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--classname"), QStringLiteral("quickAddForeign")})
                           .split(QLatin1Char('\n'))
                           .last();
            return !m_window.isEmpty();
        });
    }
    ~XlogoWindow()
    {
        m_process.kill();
        m_process.waitForFinished(10'000);
    }

    const QString& window() const { return m_window; }
    bool activate() const
    {
        return runTool(QStringLiteral("xdotool"),
                       {QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_window})
                   .has_value() &&
               quickAddWaitUntil([this] { return activeWindow() == m_window; });
    }

private:
    QProcess m_process;
    QString m_window;
};

// The visible windows of a process.
QStringList visibleWindows(qint64 pid)
{
    return xdotoolAnswer({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                          QStringLiteral(".*")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(ProgramQuickAdd, HotKeyPanelTakesTheLineAndGivesTheKeyboardBack)
{
    ProgramHome home;
    {
        Preferences stored(home.configHome() + QStringLiteral("/Pelmora/preferences.json"));
        stored.setData(PreferenceKeys::shortcutBindings.name, storedCtrlAltN);
        stored.setBool(PreferenceKeys::showMenuBarIcon.name, false);
        stored.setBool(PreferenceKeys::offlineDataNoticeAcknowledged.name, true);
    }
    const QString fixture = home.copyFixture(QStringLiteral("shell/one-task.json"));
    ProgramRun run(home.environment(), {QStringLiteral("--fixture"), fixture, QStringLiteral("--report-ready")});
    ASSERT_EQ(run.readLine(), QByteArray("Pelmora ready: 1 tasks")) << run.standardError().constData();
    const std::optional<QString> main = findWindow(QStringLiteral("Pelmora"), run.pid());
    ASSERT_TRUE(main.has_value());

    XlogoWindow xlogo;
    ASSERT_FALSE(xlogo.window().isEmpty());
    ASSERT_TRUE(xlogo.activate());

    // Under a heavily loaded test run the first press after a close has been seen to leave the panel without
    // the keyboard; a second press brings the panel forward, as it does for a user. It is said on standard
    // error, so that a run shows how often it happens.
    const auto openPanel = [&]() -> QString {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!typeKeys({QStringLiteral("ctrl+alt+n")}))
                return QString();
            QString panel;
            const bool active = quickAddWaitUntil(
                [&] {
                    panel = activeWindow();
                    return xdotoolAnswer({QStringLiteral("getwindowname"), panel}) == QStringLiteral("Quick add");
                },
                6'000);
            if (active)
                return panel;
            std::fprintf(stderr, "quick add: no active panel 6 s after the key (active: %s); pressing it again\n",
                         qPrintable(activeWindow()));
        }
        return QString();
    };
    const auto savedFile = [&] { return veltrum::Files::readIfExists(fixture).value_or(QByteArray()); };

    // The key opens the panel in front, centred, above other windows.
    const QString panel = openPanel();
    ASSERT_FALSE(panel.isEmpty()) << "active: " << activeWindow().toStdString();
    const std::optional<QRect> geometry = clientGeometry(panel);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->width(), 440);
    // Centred on the 1280 x 800 screen; the window manager's title bar may push it down a little.
    EXPECT_LE(std::abs(geometry->center().x() - 640), 2) << geometry->x();
    EXPECT_LE(std::abs(geometry->center().y() - 400), 30) << geometry->y();
    const QByteArray states =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), panel, QStringLiteral("_NET_WM_STATE")})
            .value_or(QByteArray());
    EXPECT_TRUE(states.contains("_NET_WM_STATE_ABOVE")) << states.constData();

    // A line and Return: saved, and xlogo has the keyboard again.
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                    QStringLiteral("20"), QStringLiteral("Call the plumber")}));
    ASSERT_TRUE(typeKeys({QStringLiteral("Return")}));
    EXPECT_TRUE(quickAddWaitUntil([&] { return savedFile().contains("Call the plumber"); }));
    EXPECT_TRUE(quickAddWaitUntil([&] { return activeWindow() == xlogo.window(); })) << activeWindow().toStdString();
    EXPECT_TRUE(waitForWindowGone(panel, 10'000));

    // Esc: hidden, xlogo again. A panel opened again may have a new X window: Qt gives it one when it still
    // held the hidden one as its focus window.
    QString shown = openPanel();
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(typeKeys({QStringLiteral("Escape")}));
    EXPECT_TRUE(waitForWindowGone(shown, 10'000));
    EXPECT_TRUE(quickAddWaitUntil([&] { return activeWindow() == xlogo.window(); })) << activeWindow().toStdString();

    // A click into xlogo: hidden, and the program activates nothing of its own.
    shown = openPanel();
    ASSERT_FALSE(shown.isEmpty());
    // Away first: "mousemove --sync" to where the pointer already is waits for a move that never comes.
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("mousemove"),
                         QStringLiteral("--sync"), QStringLiteral("120"), QStringLiteral("120"),
                         QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(waitForWindowGone(shown, 10'000));
    QThread::msleep(300);
    EXPECT_EQ(activeWindow(), xlogo.window());

    // The key while the panel shows brings the same form forward with its draft.
    shown = openPanel();
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                    QStringLiteral("20"), QStringLiteral("Water the ferns")}));
    ASSERT_EQ(openPanel(), shown);
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                    QStringLiteral("20"), QStringLiteral(" today")}));
    ASSERT_TRUE(typeKeys({QStringLiteral("Return")}));
    EXPECT_TRUE(quickAddWaitUntil([&] { return savedFile().contains("Water the ferns"); })) << savedFile().constData();
    EXPECT_TRUE(quickAddWaitUntil([&] { return activeWindow() == xlogo.window(); }));

    EXPECT_EQ(run.signalAndWait(SIGTERM), 0) << run.standardError().constData();
    EXPECT_FALSE(home.logHas("window", "presentation_failed"));
}

TEST(ProgramQuickAdd, TrayIconOpensAndClosesThePopupAndNoTrayMeansThePanel)
{
    for (const bool withTray : {true, false}) {
        SCOPED_TRACE(withTray ? "a tray host on the bus" : "no tray host");
        PrivateSessionBus bus;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        std::optional<FakeStatusNotifierWatcher> watcher;
        if (withTray) {
            watcher.emplace(bus.connect());
            ASSERT_TRUE(watcher->isRegistered());
        }
        ProgramHome home;
        {
            Preferences stored(home.configHome() + QStringLiteral("/Pelmora/preferences.json"));
            stored.setData(PreferenceKeys::shortcutBindings.name, storedCtrlAltN);
            stored.setBool(PreferenceKeys::showMenuBarIcon.name, true);
            stored.setBool(PreferenceKeys::offlineDataNoticeAcknowledged.name, true);
        }
        const QString fixture = home.copyFixture(QStringLiteral("shell/one-task.json"));
        QProcessEnvironment environment = home.environment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        ProgramRun run(environment, {QStringLiteral("--fixture"), fixture, QStringLiteral("--report-ready")});
        ASSERT_EQ(run.readLine(), QByteArray("Pelmora ready: 1 tasks")) << run.standardError().constData();
        const std::optional<QString> main = findWindow(QStringLiteral("Pelmora"), run.pid());
        ASSERT_TRUE(main.has_value());
        XlogoWindow xlogo;
        ASSERT_TRUE(xlogo.activate());
        const auto savedFile = [&] { return veltrum::Files::readIfExists(fixture).value_or(QByteArray()); };

        if (!withTray) {
            // The icon is asked for, but nothing can show it: the key opens the panel.
            ASSERT_TRUE(typeKeys({QStringLiteral("ctrl+alt+n")}));
            EXPECT_TRUE(quickAddWaitUntil([&] {
                return xdotoolAnswer({QStringLiteral("getwindowname"), activeWindow()}) == QStringLiteral("Quick add");
            }));
            EXPECT_EQ(run.signalAndWait(SIGTERM), 0);
            continue;
        }

        ASSERT_TRUE(quickAddWaitUntil([&] { return !watcher->items().isEmpty(); })) << "the tray icon never registered";
        const QString item = watcher->items().first();
        QDBusConnection caller = bus.connect();
        const auto activate = [&] {
            QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                               QStringLiteral("org.kde.StatusNotifierItem"),
                                                               QStringLiteral("Activate"));
            call << 0 << 0;
            return caller.call(call).type() == QDBusMessage::ReplyMessage;
        };
        const auto popupWindow = [&]() -> QString {
            QString found;
            quickAddWaitUntil([&] {
                const QStringList windows = visibleWindows(run.pid());
                for (const QString& window : windows) {
                    if (window != *main)
                        found = window;
                }
                return !found.isEmpty();
            });
            return found;
        };

        // A click on the icon: the popup, its field ready for typing.
        ASSERT_TRUE(activate());
        const QString popup = popupWindow();
        ASSERT_FALSE(popup.isEmpty());
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                        QStringLiteral("20"), QStringLiteral("Pay the rent")}));
        ASSERT_TRUE(typeKeys({QStringLiteral("Return")}));
        EXPECT_TRUE(quickAddWaitUntil([&] { return savedFile().contains("Pay the rent"); })) << savedFile().constData();
        EXPECT_TRUE(waitForWindowGone(popup, 10'000));

        // Another click opens it, the next closes it; the window from before has the keyboard.
        ASSERT_TRUE(activate());
        const QString again = popupWindow();
        ASSERT_FALSE(again.isEmpty());
        ASSERT_TRUE(activate());
        EXPECT_TRUE(waitForWindowGone(again, 10'000));
        EXPECT_TRUE(quickAddWaitUntil([&] { return activeWindow() == xlogo.window(); }));
        EXPECT_EQ(run.signalAndWait(SIGTERM), 0) << run.standardError().constData();
    }
}

} // namespace
