// The reminder notice as a real alert on the test run's X server with a window manager: it comes in front of
// another program's window with the keyboard, so Return answers it. And its pictures, light and dark, with
// the alert shown when the notification settings cannot be opened: a tool for looking.

#include "TestGallery.h"
#include "platform/Dialogs.h"
#include "platform/L10n.h"
#include "platform/ProgramLauncher.h"
#include "platform/WindowActivation.h"
#include "quickadd/ReminderNotice.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include "Started.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Polls about every 20 ms and gives up after 5 seconds. qWait runs the event loop between polls,
// which lets windows and tasks make progress. The time is checked only after the condition
// returns, so a condition that blocks can stretch the limit.
template <typename Condition> bool noticeWaitFor(Condition condition)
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

// Returns the first visible message box, or null. It cannot tell two alerts apart, so a test must
// finish one before it looks for the next.
QMessageBox* shownAlert()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// An xlogo window of its own process, given the keyboard as a user's click would.
class NoticeForeignWindow {
public:
    NoticeForeignWindow()
    {
        m_process.start(QStringLiteral("xlogo"), {QStringLiteral("-name"), QStringLiteral("noticeForeign")});
        m_process.waitForStarted(10'000);
        // The process runs before its window is mapped, so the search is repeated. A timeout is
        // not reported here: m_window stays 0 and activate() then returns false.
        noticeWaitFor([this] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--classname"), QStringLiteral("noticeForeign")});
            search.waitForFinished(10'000);
            // The last line of the output is taken as the window id. Empty output still splits
            // into one empty piece, which converts to 0 and means "not found yet".
            m_window = search.readAllStandardOutput().trimmed().split('\n').last().toUInt();
            return m_window != 0;
        });
    }
    ~NoticeForeignWindow()
    {
        // Waiting after the kill lets the process end before its QProcess is destroyed.
        m_process.kill();
        m_process.waitForFinished(10'000);
    }

    // Asking is not enough, because the window manager decides. The result is true only when the
    // window has really become the active one.
    bool activate() const
    {
        return m_window != 0 && WindowActivation::requestActivation(m_window, WindowActivation::serverTime(), 2) &&
               noticeWaitFor([this] { return WindowActivation::activeWindow() == m_window; });
    }

private:
    QProcess m_process;
    quint32 m_window = 0;
};

// Refuses every program, so that openSettings runs out of things to start and shows its alert.
class RefusingLauncher final : public ProgramLauncher {
public:
    bool start(const QString&, const QStringList&) override { return false; }
};

} // namespace

TEST(ReminderNoticeOnX, TheNoticeTakesTheKeyboardFromAnotherProgram)
{
    NoticeForeignWindow foreign;
    // The other program has to hold the keyboard first. Otherwise an active notice would not show
    // that it took the keyboard from anyone.
    ASSERT_TRUE(foreign.activate()) << "the window manager did not activate xlogo";

    Started<bool> shown(
        ReminderNotice::present(QStringLiteral("Reminders could not be scheduled."), QStringLiteral("Retry")));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(noticeWaitFor([&] { return (box = shownAlert()) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // The key below goes to whichever window has the keyboard, so the notice must be active before
    // it is typed. The cast brings Qt's wider window id to the 32 bits of an X id.
    EXPECT_TRUE(noticeWaitFor(
        [&] { return WindowActivation::activeWindow() == static_cast<quint32>(box->windowHandle()->winId()); }));

    // Return, typed on the X server, reaches the notice and chooses "Close".
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(noticeWaitFor([&] { return shown.done(); }));
    EXPECT_FALSE(shown.value());
}

TEST(ReminderNoticeGallery, NoticeAndSettingsAlertLightAndDark)
{
    Theme::install();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The scheme is set before the alerts are created, so they are built in the colours that
        // the pictures should show.
        Appearance::shared().setApplicationOverride(scheme);
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light");

        Started<bool> notice(ReminderNotice::present(
            L10n::tr(QStringLiteral("Notifications are off. Enable Pelmora in System Settings → Notifications.")),
            L10n::tr(QStringLiteral("Open notification settings"))));
        QMessageBox* box = nullptr;
        ASSERT_TRUE(noticeWaitFor([&] { return (box = shownAlert()) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        // Exposed does not mean fully painted, so a short pause precedes the picture.
        QTest::qWait(50);
        EXPECT_FALSE(saveGallery(box, QStringLiteral("reminder-notice") + suffix).isEmpty());
        QTest::keyClick(box, Qt::Key_Escape);
        // The notice has to be finished before the second alert is opened, or shownAlert could
        // return the old box.
        ASSERT_TRUE(noticeWaitFor([&] { return notice.done(); }));

        // "GNOME" is a desktop with known commands, but each is refused, which leads to the alert.
        // The launcher is declared before the task and so outlives it.
        RefusingLauncher launcher;
        Started<void> settings(ReminderNotice::openSettings(launcher, Dialogs::standard(), QStringLiteral("GNOME")));
        ASSERT_TRUE(noticeWaitFor([&] { return (box = shownAlert()) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        QTest::qWait(50);
        EXPECT_FALSE(saveGallery(box, QStringLiteral("notification-settings-alert") + suffix).isEmpty());
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(noticeWaitFor([&] { return settings.done(); }));
    }
    // The appearance is shared by the whole process, so the override is taken back for the tests
    // that follow.
    Appearance::shared().setApplicationOverride(std::nullopt);
}
