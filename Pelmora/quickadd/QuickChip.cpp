/*
 * Measures and paints a capsule with a leading mark and one line of text. The size hints and the
 * painting share the same paddings, spacing and iconSide(), so the text fits whole at the hinted
 * width. Given less, textRoom() shrinks and shownText() elides to it.
 */
#include "quickadd/QuickChip.h"

#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

QuickChip::QuickChip(const QString& text, const QString& symbol, QWidget* parent)
    : QWidget(parent), m_text(text), m_symbol(symbol)
{
    setFont(TextStyles::systemFont(fontPixelSize, QFont::Medium));
    setAccessibleName(text);
    // Maximum lets a layout squeeze the chip down to minimumSizeHint() but not stretch it past
    // sizeHint().
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QuickChip::QuickChip(const QString& text, const QColor& dot, QWidget* parent)
    : QWidget(parent), m_text(text), m_dot(dot)
{
    setFont(TextStyles::systemFont(fontPixelSize, QFont::Medium));
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

int QuickChip::iconSide() const
{
    return m_dot ? dotSize : fontMetrics().height();
}

int QuickChip::textRoom() const
{
    // Stays at 0 when the chip is narrower than its paddings and mark. With a dot and a width of
    // 60: 60 - 16 - 7 - 4 = 33.
    return qMax(0, width() - 2 * horizontalPadding - iconSide() - iconSpacing);
}

QString QuickChip::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, textRoom());
}

QSize QuickChip::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // The extra pixel is slack against eliding: a dot and a text 50 wide ask for 78, which leaves
    // textRoom() 51.
    return {2 * horizontalPadding + iconSide() + iconSpacing + metrics.horizontalAdvance(m_text) + 1,
            2 * verticalPadding + metrics.height()};
}

QSize QuickChip::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {2 * horizontalPadding + iconSide() + iconSpacing + metrics.horizontalAdvance(QStringLiteral("\u2026")),
            2 * verticalPadding + metrics.height()};
}

void QuickChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, Theme::selection().resolve(this));

    const QColor ink = Theme::accentInk().resolve(this);
    const int side = iconSide();
    const QRectF icon(horizontalPadding, (height() - side) / 2.0, side, side);
    if (m_dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_dot);
        painter.drawEllipse(icon);
    } else if (!m_symbol.isEmpty()) {
        painter.drawPixmap(icon.topLeft(), Icons::pixmap(m_symbol, side, ink, this));
    }
    painter.setPen(ink);
    painter.setFont(font());
    // QRectF::right() is left plus width, so after a dot the text starts at 8 + 7 + 4 = 19.
    const QRectF textRect(icon.right() + iconSpacing, 0, textRoom(), height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace pelmora
