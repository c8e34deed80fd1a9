/*
 * Shows one problem message as a word-wrapped label on a strip of the panel colour. The widget
 * starts hidden, and setMessage() then shows or hides it. A click on the Dismiss button does no
 * more than emit dismissed(): the receiver has to call setMessage() with std::nullopt for the line
 * to go away.
 */
#include "window/MessageLine.h"

#include "platform/L10n.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace pelmora {

MessageLine::MessageLine(const QString& objectName, bool dismissible, QWidget* parent) : QWidget(parent)
{
    setObjectName(objectName);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    row->setSpacing(12);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("lineMessage"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(TextStyles::font(TextStyle::callout));
    Theme::setColor(m_text, QPalette::WindowText, Theme::high());
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    // Otherwise m_dismiss stays null, and so does the result of dismissButton().
    if (dismissible) {
        m_dismiss = new QPushButton(this);
        m_dismiss->setObjectName(QStringLiteral("lineDismissButton"));
        m_dismiss->setAutoDefault(false);
        L10n::setStaticText(m_dismiss, QStringLiteral("Dismiss"));
        connect(m_dismiss, &QPushButton::clicked, this, &MessageLine::dismissed);
        row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    }
    hide();
}

void MessageLine::setMessage(const std::optional<QString>& message)
{
    // Without a message the label keeps its last text, so message() can return a text that no
    // longer shows.
    if (message)
        m_text->setText(*message);
    setVisible(message.has_value());
}

QString MessageLine::message() const
{
    return m_text->text();
}

void MessageLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel().resolve(this));
}

} // namespace pelmora
