#include "settings/SettingsCard.h"

#include "platform/L10n.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelmora {

SettingsCard::SettingsCard(const std::optional<QString>& title, QWidget* content, QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(spacing);
    if (title) {
        m_title = new QLabel(this);
        m_title->setObjectName(QStringLiteral("cardTitle"));
        m_title->setTextFormat(Qt::PlainText);
        m_title->setWordWrap(true);
        m_title->setFont(TextStyles::systemFont(titlePixelSize, QFont::DemiBold));
        Theme::setColor(m_title, QPalette::WindowText, Theme::ink());
        L10n::setStaticText(m_title, *title);
        m_layout->addWidget(m_title);
    }
    if (content)
        setContent(content);
}

void SettingsCard::setContent(QWidget* content)
{
    if (content == m_content)
        return;
    delete m_content;
    m_content = content;
    if (content)
        m_layout->addWidget(content);
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on the shape's edge; half of it would fall outside the widget, so the shape
    // is drawn half a pixel in and the line stays whole.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(shape, Theme::panel().resolve(this));
    painter.strokePath(shape, QPen(Theme::border().resolve(this), 1));
}

} // namespace pelmora
