#include "window/ReminderBanner.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "window/PlainSymbolButton.h"
#include "window/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace pelmora {

namespace {

// The state's reminder retry arrives with the reminder actions; until then the banner never shows (no
// scheduler is installed before them).
template <typename State> QCoro::Task<void> retryReminders(QPointer<State> state)
{
    if constexpr (requires { state->retryReminders(); }) {
        if (state)
            co_await state->retryReminders();
    }
    co_return;
}

} // namespace

bool ReminderBanner::dismissalCovers(bool dismissed, const std::optional<QString>& dismissedMessage,
                                     const QString& message)
{
    return dismissed && dismissedMessage == message;
}

QString ReminderBanner::actionTitle(bool retrying, ReminderAuthorization authorization)
{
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
    connect(m_action, &QPushButton::clicked, this, [this] { retryReminders(QPointer<AppState>(&m_state)); });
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
    if (m_scheduler == nullptr)
        return std::nullopt;
    return m_scheduler->message();
}

void ReminderBanner::refresh()
{
    const std::optional<QString> message = currentMessage();
    Preferences& preferences = m_state.preferences();
    if (message && m_state.reminderBannerDismissed() &&
        !dismissalCovers(true, preferences.stringValue(dismissedMessageKey), *message)) {
        // Another problem than the one dismissed: it is shown, and the dismissal is over.
        m_state.setReminderBannerDismissed(false);
        preferences.setBool(dismissedKey, false);
        preferences.remove(dismissedMessageKey);
    }
    const bool shown = message && !m_state.reminderBannerDismissed();
    if (shown) {
        m_message->setText(*message);
        const bool retrying = m_state.isRetryingReminders();
        m_action->setText(actionTitle(retrying, m_scheduler->authorization()));
        m_action->setEnabled(!retrying);
        const QString dismissText = L10n::tr(QStringLiteral("Dismiss"));
        m_dismiss->setAccessibleName(dismissText);
        m_dismiss->setToolTip(dismissText);
    }
    setVisible(shown);
}

void ReminderBanner::dismiss()
{
    const std::optional<QString> message = currentMessage();
    m_state.setReminderBannerDismissed(true);
    Preferences& preferences = m_state.preferences();
    preferences.setBool(dismissedKey, true);
    if (message)
        preferences.setString(dismissedMessageKey, *message);
    refresh();
}

void ReminderBanner::setBelowLoadProblem(bool below)
{
    m_belowLoadProblem = below;
    m_row->setContentsMargins(horizontalInset, topInset(), horizontalInset, verticalInset);
}

int ReminderBanner::topInset() const
{
    return verticalInset + (m_belowLoadProblem ? 0 : topExtraWithoutLoadProblem);
}

void ReminderBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel().resolve(this));
}

} // namespace pelmora
