/*
 * Draws a sidebar row by hand and works out where its parts go. The setters store a value and ask
 * for a repaint when it differs from the old one. On paint, background() picks the fill and
 * labelLayout() recomputes the rectangles and the shortened title from the current width and
 * state; paintEvent() then draws fill, icon, title, counts and outline in that order. The font
 * methods serve both measuring and drawing, and the two must keep using the same ones or texts
 * would no longer fit their rectangles.
 */
#include "window/NavRow.h"

#include "platform/L10n.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

NavRow::NavRow(QWidget* parent) : SelectableButton(parent), m_dropLabel(restingDropLabel())
{
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    themeButtonFocus(this, cornerRadius);
}

QString NavRow::restingDropLabel()
{
    return L10n::tr(QStringLiteral("Move here"));
}

void NavRow::setTitle(const QString& title)
{
    // The base button's text is the title's storage; the row keeps no copy of its own.
    if (text() == title)
        return;
    setText(title);
    update();
}

void NavRow::setCount(int count)
{
    if (m_count == count)
        return;
    m_count = count;
    update();
}

void NavRow::setInlineCount(bool inlineCount)
{
    if (m_inlineCount == inlineCount)
        return;
    m_inlineCount = inlineCount;
    update();
}

void NavRow::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void NavRow::setDotColor(std::optional<QColor> color)
{
    if (m_dotColor == color)
        return;
    m_dotColor = color;
    update();
}

void NavRow::setDropTargeted(bool targeted)
{
    if (m_dropTargeted == targeted)
        return;
    m_dropTargeted = targeted;
    update();
}

void NavRow::setDropLabel(const QString& label)
{
    if (m_dropLabel == label)
        return;
    m_dropLabel = label;
    update();
}

// A selected title is DemiBold, so the same text can need more room and be shortened sooner while
// its row is selected.
QFont NavRow::titleFont() const
{
    return TextStyles::systemFont(14, isSelected() ? QFont::DemiBold : QFont::Medium);
}

QFont NavRow::inlineCountFont() const
{
    return TextStyles::systemFont(13, isSelected() ? QFont::DemiBold : QFont::Medium);
}

QFont NavRow::trailingFont() const
{
    return m_dropTargeted ? TextStyles::systemFont(11, QFont::DemiBold) : TextStyles::systemFont(12);
}

QColor NavRow::labelColor() const
{
    return (isSelected() ? Theme::onAccent() : Theme::ink2()).resolve(this);
}

// The order of the tests is the precedence: a selected row keeps the accent when hovered or
// targeted, and a targeted one shows the selection colour even under the pointer.
QColor NavRow::background() const
{
    if (isSelected())
        return Theme::accent().resolve(this);
    if (m_dropTargeted)
        return Theme::selection().resolve(this);
    if (isHovering())
        return Theme::hover().resolve(this);
    return Qt::transparent;
}

// Fills the row from both ends: the icon takes the left, the trailing text the right, and the
// title gets what remains between them. In a row 200 px wide the area runs from 10 to 190, the
// icon from 10 to 28, and the title starts at 38. A trailing text 20 px wide sits at 170 to 190,
// which moves the title's right limit to 160 and leaves it 122 px.
NavRow::Layout NavRow::labelLayout() const
{
    Layout layout;
    const QRectF area = QRectF(rect()).adjusted(horizontalInset, 0, -horizontalInset, 0);
    const qreal middle = area.center().y();
    layout.icon = QRectF(area.left(), middle - iconColumn / 2, iconColumn, iconColumn);
    qreal left = layout.icon.right() + spacing;
    qreal right = area.right();

    // The trailing slot first: whatever it needs, the title gives up.
    if (m_dropTargeted)
        layout.trailingText = m_dropLabel;
    else if (!m_inlineCount && m_count >= 1)
        layout.trailingText = L10n::format(QStringLiteral("%lld"), qint64(m_count));
    if (!layout.trailingText.isEmpty()) {
        const QFontMetricsF metrics(trailingFont());
        const qreal width = metrics.horizontalAdvance(layout.trailingText);
        layout.trailing = QRectF(right - width, middle - metrics.height() / 2, width, metrics.height());
        right = layout.trailing.left() - spacing;
    }

    // The inline count keeps its full width; only the title is shortened.
    qreal countWidth = 0;
    // Independent of m_dropTargeted, so a targeted row shows the inline count and the drop label
    // together. A count of zero or less shows nothing.
    if (m_inlineCount && m_count > 0) {
        layout.inlineCountText = L10n::format(QStringLiteral("(%lld)"), qint64(m_count));
        countWidth = QFontMetricsF(inlineCountFont()).horizontalAdvance(layout.inlineCountText);
    }
    const QFontMetricsF titleMetrics(titleFont());
    // Clamped at 0, because in a very narrow row the trailing text can reach further left than the
    // title's start.
    const qreal titleRoom = qMax<qreal>(0, right - left - (countWidth > 0 ? countWidth + inlineCountSpacing : 0));
    layout.shownTitle = titleMetrics.elidedText(text(), Qt::ElideRight, titleRoom);
    const qreal titleWidth = qMin(titleRoom, titleMetrics.horizontalAdvance(layout.shownTitle));
    layout.title = QRectF(left, middle - titleMetrics.height() / 2, titleWidth, titleMetrics.height());
    if (countWidth > 0) {
        // On the title's baseline.
        const QFontMetricsF countMetrics(inlineCountFont());
        const qreal baseline = layout.title.top() + titleMetrics.ascent();
        layout.inlineCount = QRectF(layout.title.right() + inlineCountSpacing, baseline - countMetrics.ascent(),
                                    countWidth, countMetrics.height());
    }
    return layout;
}

// Leaves out the counts and the drop label: 20 + 18 + 10 px plus the title, so a title 60.5 px
// wide asks for 109 px.
QSize NavRow::sizeHint() const
{
    const qreal width =
        2 * horizontalInset + iconColumn + spacing + QFontMetricsF(titleFont()).horizontalAdvance(text());
    return QSize(qCeil(width), rowHeight);
}

QSize NavRow::minimumSizeHint() const
{
    return QSize(qCeil(2 * horizontalInset + iconColumn), rowHeight);
}

void NavRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    const QColor fill = background();
    if (fill.alpha() > 0)
        painter.fillPath(shape, fill);

    const Layout layout = labelLayout();
    const QColor ink = labelColor();
    // A dot colour takes precedence over the symbol. With neither, the icon column stays empty and
    // the title keeps its place.
    if (m_dotColor) {
        const QRectF dot(layout.icon.center() - QPointF(dotDiameter / 2, dotDiameter / 2),
                         QSizeF(dotDiameter, dotDiameter));
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_dotColor);
        painter.drawEllipse(dot);
    } else if (!m_symbol.isEmpty()) {
        const int side = 16;
        const QImage image = Icons::image(m_symbol, side, ink, devicePixelRatioF());
        painter.drawImage(QPointF(layout.icon.center().x() - side / 2.0, layout.icon.center().y() - side / 2.0), image);
    }

    painter.setPen(ink);
    painter.setFont(titleFont());
    painter.drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, layout.shownTitle);
    if (!layout.inlineCountText.isEmpty()) {
        // Saving and restoring confines the reduced opacity to the inline count; otherwise the
        // trailing text below would be drawn faded too.
        painter.save();
        painter.setOpacity(inlineCountOpacity);
        painter.setFont(inlineCountFont());
        painter.drawText(layout.inlineCount, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         layout.inlineCountText);
        painter.restore();
    }
    if (!layout.trailingText.isEmpty()) {
        painter.setFont(trailingFont());
        painter.drawText(layout.trailing, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, layout.trailingText);
    }

    if (m_dropTargeted) {
        QPainterPath outline;
        // Stroked along the inside of the shape, so the full 2 px show.
        outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
        painter.strokePath(outline, QPen(Theme::accentInk().resolve(this), 2));
    }
}

} // namespace pelmora
