/*
 * Measures and paints a single line made of an optional lead and a text. Setters that affect size
 * go through remeasure(), which caches the text width and height that the size hints answer from;
 * ink and strike-through only ask for a repaint. The lead's width is taken off the label's width
 * before the text is shortened.
 */
#include "window/RowLabel.h"

#include "ui/Icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pelmora {

RowLabel::RowLabel(QWidget* parent) : QWidget(parent)
{
    // Clicks and hovering pass through to the widget below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label keeps its own copy, so a later change of the widget's font has no effect on it;
    // setLabelFont() does.
    m_font = font();
    remeasure();
}

void RowLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    remeasure();
}

void RowLabel::setLabelFont(const QFont& font)
{
    if (font == m_font)
        return;
    m_font = font;
    remeasure();
}

void RowLabel::setInk(const ThemeColor& ink)
{
    if (ink == m_ink)
        return;
    m_ink = ink;
    update();
}

void RowLabel::setSymbol(const QString& symbol, int pixelSize)
{
    if (symbol == m_symbol && pixelSize == m_symbolSize)
        return;
    m_symbol = symbol;
    // Without a symbol the size is zeroed, so that it cannot raise the height in remeasure().
    m_symbolSize = symbol.isEmpty() ? 0 : pixelSize;
    remeasure();
}

void RowLabel::setDot(std::optional<QColor> color, int diameter)
{
    if (color == m_dot && diameter == m_dotDiameter)
        return;
    m_dot = std::move(color);
    m_dotDiameter = diameter;
    remeasure();
}

void RowLabel::setStruckThrough(bool struck)
{
    if (struck == m_struck)
        return;
    m_struck = struck;
    update();
}

void RowLabel::setElides(bool elides)
{
    if (elides == m_elides)
        return;
    m_elides = elides;
    updateGeometry();
}

int RowLabel::leadWidth() const
{
    // A symbol takes precedence over a dot, here and in paintEvent(). A 12 px symbol with text
    // takes 12 + 4 = 16, and alone 12.
    if (!m_symbol.isEmpty())
        return m_symbolSize + (m_text.isEmpty() ? 0 : leadSpacing);
    if (m_dot)
        return m_dotDiameter + (m_text.isEmpty() ? 0 : leadSpacing);
    return 0;
}

void RowLabel::remeasure()
{
    const QFontMetricsF metrics(m_font);
    // Rounded up, so that a label given its hinted width has room for the whole text.
    m_textWidth = m_text.isEmpty() ? 0 : int(std::ceil(metrics.horizontalAdvance(m_text)));
    m_ascent = int(std::ceil(metrics.ascent()));
    m_height = std::max({int(std::ceil(metrics.height())), m_symbolSize, m_dot ? m_dotDiameter : 0});
    updateGeometry();
    update();
}

int RowLabel::baseline() const
{
    const QFontMetricsF metrics(m_font);
    // In a label 20 high, a font 16 high with ascent 12 has its baseline at (20 - 16) / 2 + 12 =
    // 14.
    return int(std::round((height() - metrics.height()) / 2 + metrics.ascent()));
}

QString RowLabel::shownText() const
{
    const int room = width() - leadWidth();
    // Whole pixels: a label given its natural width keeps its last letter.
    if (m_textWidth <= room + 1)
        return m_text;
    // A label narrower than its lead would leave negative room, hence the floor of 0.
    return QFontMetricsF(m_font).elidedText(m_text, Qt::ElideRight, std::max(0, room));
}

QSize RowLabel::sizeHint() const
{
    return QSize(leadWidth() + m_textWidth, m_height);
}

QSize RowLabel::minimumSizeHint() const
{
    if (!m_elides)
        return sizeHint();
    // A text narrower than the ellipsis itself asks only for its own width.
    const int ellipsis = m_text.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(m_font).horizontalAdvance(QChar(0x2026))));
    return QSize(leadWidth() + std::min(ellipsis, m_textWidth), m_height);
}

void RowLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_ink.resolve(this);
    qreal x = 0;
    if (!m_symbol.isEmpty()) {
        const QImage image = Icons::image(m_symbol, m_symbolSize, color, devicePixelRatioF());
        painter.drawImage(QPointF(0, std::round((height() - m_symbolSize) / 2.0)), image);
        x = m_symbolSize + leadSpacing;
    } else if (m_dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_dot);
        painter.drawEllipse(QRectF(0, (height() - m_dotDiameter) / 2.0, m_dotDiameter, m_dotDiameter));
        x = m_dotDiameter + leadSpacing;
    }
    if (m_text.isEmpty())
        return;
    // Strike-out is set on a copy, so that setLabelFont() goes on comparing against the plain
    // font.
    QFont font = m_font;
    font.setStrikeOut(m_struck);
    painter.setFont(font);
    painter.setPen(color);
    const QRectF area(x, 0, width() - x, height());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace pelmora
