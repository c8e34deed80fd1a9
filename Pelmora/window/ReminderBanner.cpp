/*
 * Shows the reminder scheduler's current message with an action and a dismiss button, or hides
 * itself when there is nothing to say. Everything visible is worked out in refresh(), which runs
 * at construction, when the scheduler or the language changes, and after a dismissal. The
 * dismissal itself is stored in the state, not in the widget.
 */
#include "window/ReminderBanner.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "window/PlainSymbolButton.h"
#include "ui/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace pelmora {

QString ReminderBanner::actionTitle(bool retrying, ReminderAuthorization authorization)
{
    // A running retry wins over denied permission, so the title shows progress even while
    // permission is denied.
    if (retrying)
        return L10n::tr(QStringLiteral("Updating reminder…"));
    if (authorization == ReminderAuthorization::denied)
        return L10n::tr(QStringLiteral("Open notification settings"));
    return L10n::tr(QStringLiteral("Retry"));
}

ReminderBanner::ReminderBanner(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_scheduler(state.reminders())
{
    setObjectName(QStringLiteral("reminderBanner"));
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(12);
    m_row->addWidget(new SymbolView(QStringLiteral("bell.badge"), 16, Theme::high(), this), 0, Qt::AlignTop);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("reminderMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(TextStyles::font(TextStyle::callout));
    Theme::setColor(m_message, QPalette::WindowText, Theme::ink());
    m_row->addWidget(m_message, 1, Qt::AlignTop);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("reminderActionButton"));
    m_action->setAutoDefault(false);
    // The same call is made whichever title the button carries.
    connect(m_action, &QPushButton::clicked, this, [this] { m_state.retryReminders(); });
    m_row->addWidget(m_action, 0, Qt::AlignTop);
    m_dismiss = new PlainSymbolButton(QStringLiteral("xmark"), 24, 14, Theme::ink2(), this);
    m_dismiss->setObjectName(QStringLiteral("reminderDismissButton"));
    connect(m_dismiss, &QAbstractButton::clicked, this, &ReminderBanner::dismiss);
    m_row->addWidget(m_dismiss, 0, Qt::AlignTop);
    setBelowLoadProblem(false);

    if (m_scheduler)
        connect(m_scheduler, &ReminderScheduler::changed, this, &ReminderBanner::refresh);
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &ReminderBanner::refresh);
    refresh();
}

std::optional<QString> ReminderBanner::currentMessage() const
{
    // The pointer is also null once the scheduler has been destroyed; the next refresh() then
    // hides the banner.
    if (m_scheduler == nullptr)
        return std::nullopt;
    return m_scheduler->message();
}

void ReminderBanner::refresh()
{
    const std::optional<QString> message = currentMessage();
    // This has to come before the flag is read: a message other than the dismissed one clears the
    // flag, and reading it first would keep the new problem hidden.
    if (message)
        m_state.keepReminderDismissalFor(*message);
    const bool shown = message && !m_state.reminderBannerDismissed();
    // Being shown implies a message, and a message implies a scheduler, so m_scheduler can be used
    // here without another check.
    if (shown) {
        m_message->setText(*message);
        const bool retrying = m_state.isRetryingReminders();
        m_action->setText(actionTitle(retrying, m_scheduler->authorization()));
        // Disabled during a retry, so a second click cannot ask for another one.
        m_action->setEnabled(!retrying);
        const QString dismissText = L10n::tr(QStringLiteral("Dismiss"));
        m_dismiss->setAccessibleName(dismissText);
        m_dismiss->setToolTip(dismissText);
    }
    setVisible(shown);
}

void ReminderBanner::dismiss()
{
    m_state.dismissReminderProblem(currentMessage());
    // Nothing here listens to the state, so the banner has to reread the flag itself to disappear.
    refresh();
}

void ReminderBanner::setBelowLoadProblem(bool below)
{
    m_belowLoadProblem = below;
    m_row->setContentsMargins(horizontalInset, topInset(), horizontalInset, verticalInset);
}

int ReminderBanner::topInset() const
{
    // As the top line this gives 12 + 28 = 40; below the load problem line it is 12.
    return verticalInset + (m_belowLoadProblem ? 0 : topExtraWithoutLoadProblem);
}

void ReminderBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel().resolve(this));
}

} // namespace pelmora
