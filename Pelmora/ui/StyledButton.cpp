#include "ui/StyledButton.h"

#include "ui/Icons.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

namespace pelmora {

namespace {

// Between a symbol and the text after it.
constexpr int symbolSpacing = 6;

} // namespace

StyledButton::StyledButton(std::shared_ptr<const ButtonStyle> style, QWidget* parent)
    : StyledButton(std::move(style), QString(), parent)
{
}

StyledButton::StyledButton(std::shared_ptr<const ButtonStyle> style, const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_style(std::move(style))
{
    Q_ASSERT(m_style != nullptr);
    setText(text);
    setAttribute(Qt::WA_Hover);
    // As wide as the label at least, as high as the style makes it; callers frame icon buttons themselves.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void StyledButton::setButtonStyle(std::shared_ptr<const ButtonStyle> style)
{
    if (style == nullptr || style == m_style)
        return;
    m_style = std::move(style);
    updateGeometry();
    update();
}

void StyledButton::setSymbol(const QString& symbol, int pixelSize)
{
    m_symbol = symbol;
    m_symbolPixelSize = pixelSize;
    updateGeometry();
    update();
}

void StyledButton::setLabelColor(std::optional<ThemeColor> color)
{
    m_labelColor = std::move(color);
    update();
}

QColor StyledButton::labelColor(const ButtonLook& look) const
{
    return m_labelColor ? m_labelColor->resolve(this) : look.label;
}

QSize StyledButton::labelSizeHint(const ButtonLook& look) const
{
    const QFontMetricsF metrics(look.font);
    int width = 0;
    int height = 0;
    if (!m_symbol.isEmpty()) {
        width = m_symbolPixelSize;
        height = m_symbolPixelSize;
    }
    if (!text().isEmpty()) {
        width += (width > 0 ? symbolSpacing : 0) + int(std::ceil(metrics.horizontalAdvance(text())));
        height = qMax(height, int(std::ceil(metrics.height())));
    }
    return QSize(width, height);
}

void StyledButton::paintLabel(QPainter& painter, const QRectF& area, const ButtonLook& look) const
{
    const QColor color = labelColor(look);
    const QSize natural = labelSizeHint(look);
    // Centred; a label wider than the area starts at its leading edge and the text is elided.
    qreal x = area.left() + qMax<qreal>(0, (area.width() - natural.width()) / 2);
    if (!m_symbol.isEmpty()) {
        const QImage image = Icons::image(m_symbol, m_symbolPixelSize, color, devicePixelRatioF());
        const qreal y = area.top() + (area.height() - m_symbolPixelSize) / 2;
        painter.drawImage(QPointF(std::round(x), std::round(y)), image);
        x += m_symbolPixelSize + symbolSpacing;
    }
    if (text().isEmpty())
        return;
    painter.setFont(look.font);
    painter.setPen(color);
    const QFontMetricsF metrics(look.font);
    const QRectF textArea(x, area.top(), area.right() - x, area.height());
    // Sizes are whole pixels: a label given its own natural width must not lose its last letter to rounding.
    const QString shown = metrics.horizontalAdvance(text()) <= textArea.width() + 1
                              ? text()
                              : metrics.elidedText(text(), Qt::ElideRight, textArea.width());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

QSize StyledButton::sizeHint() const
{
    return m_style->sizeHint(*this);
}

QSize StyledButton::minimumSizeHint() const
{
    return sizeHint();
}

void StyledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_style->paint(painter, *this);
}

void StyledButton::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void StyledButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void StyledButton::hideEvent(QHideEvent* event)
{
    // A hidden button gets no leave event; it is not under the pointer when it comes back.
    setHovering(false);
    QAbstractButton::hideEvent(event);
}

void StyledButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void StyledButton::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
}

} // namespace pelmora
