#include "quickadd/ReminderNotice.h"

#include "platform/Dialogs.h"
#include "platform/L10n.h"
#include "platform/ProgramLauncher.h"

#include <QList>
#include <QStringList>
#include <QtGlobal>

namespace pelmora::ReminderNotice {

namespace {

// One way to the notification settings: a program and its arguments, fixed here; nothing from outside
// reaches the command line.
struct SettingsProgram {
    QString program;
    QStringList arguments;
};

// The desktop's notifications page first, then its settings program without a page. Nothing for a desktop
// we do not know: guessing another desktop's program could open something unrelated.
QList<SettingsProgram> notificationSettingsPrograms(const QString& currentDesktop)
{
    // XDG_CURRENT_DESKTOP lists names from the most specific ("ubuntu:GNOME"); the first we know decides.
    const QStringList names = currentDesktop.split(u':', Qt::SkipEmptyParts);
    for (const QString& raw : names) {
        const QString name = raw.trimmed().toUpper();
        if (name == QLatin1String("GNOME"))
            return {{QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}},
                    {QStringLiteral("gnome-control-center"), {}}};
        if (name == QLatin1String("KDE"))
            return {{QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")}},
                    {QStringLiteral("systemsettings"), {}}};
        if (name == QLatin1String("XFCE"))
            return {{QStringLiteral("xfce4-notifyd-config"), {}}, {QStringLiteral("xfce4-settings-manager"), {}}};
    }
    return {};
}

QCoro::Task<void> openSettingsDetached(QString currentDesktop)
{
    co_await openSettings(ProgramLauncher::standard(), Dialogs::standard(), std::move(currentDesktop));
}

} // namespace

QCoro::Task<bool> present(QString message, QString actionTitle)
{
    co_return co_await present(Dialogs::standard(), std::move(message), std::move(actionTitle));
}

QCoro::Task<bool> present(Dialogs& dialogs, QString message, QString actionTitle)
{
    Alert alert;
    alert.style = AlertStyle::informational;
    alert.message = L10n::tr(QStringLiteral("Reminder needs attention"));
    alert.informativeText = std::move(message);
    alert.buttons = {L10n::tr(QStringLiteral("Close")), std::move(actionTitle)};
    alert.returnButton = 0;
    alert.escapeButton = 0;
    // It follows a quick add, which may come while another program is in front.
    alert.staysOnTop = true;
    const int chosen = co_await dialogs.alert(std::move(alert));
    co_return chosen == 1;
}

void openSettings()
{
    openSettingsDetached(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

QCoro::Task<void> openSettings(ProgramLauncher& launcher, Dialogs& dialogs, QString currentDesktop)
{
    for (const SettingsProgram& way : notificationSettingsPrograms(currentDesktop)) {
        if (launcher.start(way.program, way.arguments))
            co_return;
    }
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.message = L10n::tr(QStringLiteral("Could not open notification settings."));
    alert.informativeText =
        L10n::tr(QStringLiteral("Notifications are off. Enable Pelmora in System Settings → Notifications."));
    alert.buttons = {L10n::tr(QStringLiteral("Close"))};
    alert.returnButton = 0;
    alert.escapeButton = 0;
    alert.staysOnTop = true;
    co_await dialogs.alert(std::move(alert));
}

} // namespace pelmora::ReminderNotice
