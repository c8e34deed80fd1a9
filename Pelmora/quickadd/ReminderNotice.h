#pragma once

#include <QCoroTask>
#include <QString>

namespace pelmora {

class Dialogs;
class ProgramLauncher;

// Reminder problems put in front of the user, and the way to the desktop's notification settings. The
// application installs present() and openSettings() as the state's reminder-notice hooks; the state uses
// them after a reminder was set or a task with a reminder was added and reminders cannot be delivered.
namespace ReminderNotice {

// Shows `message` in an alert on top of every window, with "Close" (Return and Escape) and then
// `actionTitle`, which comes translated already. True exactly when the action button was chosen. Awaited
// through the dialogs seam: no nested event loop.
QCoro::Task<bool> present(QString message, QString actionTitle);
QCoro::Task<bool> present(Dialogs& dialogs, QString message, QString actionTitle);

// Opens the notification settings of the desktop named by XDG_CURRENT_DESKTOP: its notifications page, else
// its settings program. When neither starts (or the desktop is one we do not know), an alert says where to
// turn notifications on. Returns at once; the alert, if any, is awaited on its own.
void openSettings();
// The same with the given seams and desktop (XDG_CURRENT_DESKTOP's value: desktop names separated by
// colons); completes once the alert, if any, has been answered.
QCoro::Task<void> openSettings(ProgramLauncher& launcher, Dialogs& dialogs, QString currentDesktop);

} // namespace ReminderNotice
} // namespace pelmora
