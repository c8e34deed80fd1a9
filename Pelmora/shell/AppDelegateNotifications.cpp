// The delegate as the notification centre's delegate: reminders that come due while the application is
// active, and the user's answers to reminders.

#include "shell/AppDelegate.h"

#include "quickadd/SystemReminderClient.h"
#include "shell/MainWindowHost.h"
#include "state/AppState.h"

namespace pelmora {

// What the centre calls; it holds the delegate weakly, as the centre outlives it.
class AppDelegate::NotificationAnswers final : public NotificationCenterDelegate {
public:
    explicit NotificationAnswers(AppDelegate* delegate) : m_delegate(delegate) {}

    QCoro::Task<quint32> willPresent(NotificationRequest request) override
    {
        return AppDelegate::willPresent(m_delegate, std::move(request));
    }
    QCoro::Task<void> didReceive(NotificationResponse response) override
    {
        return AppDelegate::didReceive(m_delegate, std::move(response));
    }

private:
    QPointer<AppDelegate> m_delegate;
};

void AppDelegate::becomeNotificationDelegate()
{
    if (m_notificationAnswers || !m_setup.neighbours.setNotificationDelegate)
        return;
    m_notificationAnswers = std::make_unique<NotificationAnswers>(this);
    m_setup.neighbours.setNotificationDelegate(m_notificationAnswers.get());
}

void AppDelegate::resignNotificationDelegate()
{
    if (!m_notificationAnswers)
        return;
    m_setup.neighbours.setNotificationDelegate(nullptr);
    m_notificationAnswers.reset();
}

QCoro::Task<quint32> AppDelegate::willPresent(QPointer<AppDelegate> self, NotificationRequest request)
{
    if (!self)
        co_return NotificationCenterDelegate::presentNone;
    AppState& state = self->state();
    // Another data space's reminder would show a task this window cannot open.
    if (SystemReminderClient::spaceOf(request) != state.dataSpaceKey())
        co_return NotificationCenterDelegate::presentNone;
    co_await state.refreshReminders();
    co_return NotificationCenterDelegate::presentSound | NotificationCenterDelegate::presentList |
        NotificationCenterDelegate::presentBanner;
}

QCoro::Task<void> AppDelegate::didReceive(QPointer<AppDelegate> self, NotificationResponse response)
{
    const std::optional<veltrum::PlannedReminder> reminder = SystemReminderClient::decode(response.request);
    if (!reminder || !self)
        co_return;
    ReminderAction action = ReminderAction::open;
    if (response.actionIdentifier == SystemReminderClient::doneActionIdentifier)
        action = ReminderAction::done;
    else if (response.actionIdentifier == SystemReminderClient::laterActionIdentifier)
        action = ReminderAction::later;
    else if (response.actionIdentifier != NotificationCenter::defaultActionIdentifier)
        co_return; // a dismissal, or nothing we offered

    AppState& state = self->state();
    const QPointer<AppState> watched(&state);
    // The state refuses what no longer applies (another space, a task gone or done, a moved reminder); an
    // open still brings the window.
    co_await state.handleReminderAction(action, *reminder, self->m_setup.clock->now(),
                                        SystemReminderClient::spaceOf(response.request));
    if (!self || !watched)
        co_return;
    // "Done" and "Later" act without opening anything, unless the user has to see that the data is not safe.
    const bool healthy = !state.pendingSaveState().isFailed() && !state.loadError();
    if (action == ReminderAction::open || !healthy)
        self->bringMainWindowForward();
}

void AppDelegate::bringMainWindowForward()
{
    // The main window's content may bring back the window it is in now; its hook may replace itself.
    if (const std::function<void()> show = state().hooks().showMainWindow)
        show();
    // The host itself, whatever its title (a development build's differs), shown and given the keyboard.
    mainWindow().showMainWindow();
}

} // namespace pelmora
