// The reminder notice and the way to the desktop's notification settings, through scripted dialogs and a
// launcher that records what it is asked to start.

#include "quickadd/ReminderNotice.h"
#include "EventPump.h"
#include "ScriptedDialogs.h"
#include "Started.h"
#include "platform/ProgramLauncher.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Starts nothing; refuses the programs the test names, as a desktop without them would.
class RecordingLauncher final : public ProgramLauncher {
public:
    // The call is recorded before the answer is worked out, so refused attempts appear in the list
    // too.
    bool start(const QString& program, const QStringList& arguments) override
    {
        calls << (QStringList{program} + arguments).join(u' ');
        // The whole command is matched, not the program alone. Refusing "gnome-control-center
        // notifications" still lets a plain "gnome-control-center" start, which is what the
        // fallback rows rely on. Without arguments no space is appended.
        return !refused.contains(program + (arguments.isEmpty() ? QString() : u' ' + arguments.join(u' ')));
    }

    // "program" or "program argument …", as recorded.
    QSet<QString> refused;
    QStringList calls;
};

TEST(ReminderNotice, TheAlertOffersCloseFirstAndAnswersTrueOnlyForTheAction)
{
    // The numbers are positions in the alert's button list: 0 is "Close", 1 is the action named by
    // the caller.
    const std::pair<int, bool> answers[] = {{0, false}, {1, true}};
    for (const auto& [button, expected] : answers) {
        SCOPED_TRACE(button);
        ScriptedDialogs dialogs;
        // The answer has to be in place before the notice is presented, as the scripted dialogs
        // reply from it.
        dialogs.answerAlert(button);
        Started<bool> shown(ReminderNotice::present(dialogs, QStringLiteral("Reminders could not be scheduled."),
                                                    QStringLiteral("Retry")));
        // The notice is a task that may need the event loop to finish. Its value is read only once
        // it is done.
        ASSERT_TRUE(pumpUntil([&] { return shown.done(); }));
        EXPECT_EQ(shown.value(), expected);

        ASSERT_EQ(dialogs.calls().size(), 1);
        const Alert& alert = dialogs.calls().first().alert;
        EXPECT_EQ(alert.style, AlertStyle::informational);
        EXPECT_EQ(alert.message, QStringLiteral("Reminder needs attention"));
        EXPECT_EQ(alert.informativeText, QStringLiteral("Reminders could not be scheduled."));
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Close"), QStringLiteral("Retry")}));
        // Return and Escape both lead to "Close", so a key pressed by chance never triggers the
        // action.
        EXPECT_EQ(alert.returnButton, 0);
        EXPECT_EQ(alert.escapeButton, 0);
        EXPECT_TRUE(alert.staysOnTop);
    }
}

TEST(ReminderNotice, OpeningTheSettingsTriesTheDesktopsPageThenItsSettingsThenSaysWhere)
{
    // One desktop with the commands it refuses, the commands expected in order, and whether the
    // alert follows when nothing could be started.
    struct Row {
        const char* desktop;
        QStringList refused;
        QStringList expectedCalls;
        bool alert;
    };
    // The desktop may be a list separated by colons, as in "ubuntu:GNOME". A refused page leads to
    // the general settings, and a second refusal to the alert. For an unknown or empty desktop
    // nothing is tried and the alert comes at once.
    const Row rows[] = {
        {"GNOME", {}, {"gnome-control-center notifications"}, false},
        {"ubuntu:GNOME", {}, {"gnome-control-center notifications"}, false},
        {"KDE", {}, {"systemsettings kcm_notifications"}, false},
        {"XFCE", {}, {"xfce4-notifyd-config"}, false},
        {"GNOME",
         {"gnome-control-center notifications"},
         {"gnome-control-center notifications", "gnome-control-center"},
         false},
        {"KDE",
         {"systemsettings kcm_notifications", "systemsettings"},
         {"systemsettings kcm_notifications", "systemsettings"},
         true},
        {"XFCE",
         {"xfce4-notifyd-config", "xfce4-settings-manager"},
         {"xfce4-notifyd-config", "xfce4-settings-manager"},
         true},
        {"X-Cinnamon", {}, {}, true},
        {"", {}, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.desktop) + " refusing " + row.refused.join(u',').toStdString());
        RecordingLauncher launcher;
        launcher.refused = QSet<QString>(row.refused.cbegin(), row.refused.cend());
        ScriptedDialogs dialogs;
        // An answer is scripted only for the rows that expect an alert.
        if (row.alert)
            dialogs.answerAlert(0);
        Started<void> opened(ReminderNotice::openSettings(launcher, dialogs, QString::fromLatin1(row.desktop)));
        ASSERT_TRUE(pumpUntil([&] { return opened.done(); }));
        EXPECT_EQ(launcher.calls, row.expectedCalls);
        // The count is checked for the rows without an alert as well, so a needless one fails
        // them. They leave the loop next, since they have no call to inspect.
        ASSERT_EQ(dialogs.calls().size(), row.alert ? 1 : 0);
        if (!row.alert)
            continue;
        const Alert& alert = dialogs.calls().first().alert;
        EXPECT_EQ(alert.message, QStringLiteral("Could not open notification settings."));
        // The English table's Linux wording.
        EXPECT_EQ(alert.informativeText,
                  QStringLiteral("Notifications are off. Enable Pelmora in your desktop's notification settings."));
        EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("Close")});
        EXPECT_EQ(alert.returnButton, 0);
        EXPECT_EQ(alert.escapeButton, 0);
    }
}

} // namespace
