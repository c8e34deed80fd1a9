/*
 * Paints one symbol centred in a fixed square and dims it while the button is held down; the
 * colour is resolved anew at each paint.
 */
#include "window/PlainSymbolButton.h"

#include "ui/Icons.h"
#include "ui/ThemeButtonFocus.h"

#include <QPainter>

namespace pelmora {

PlainSymbolButton::PlainSymbolButton(QString symbol, int frameSide, int symbolSize, ThemeColor color, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_frameSide(frameSide), m_symbolSize(symbolSize),
      m_color(std::move(color))
{
    setFixedSize(frameSide, frameSide);
    setFocusPolicy(Qt::TabFocus);
    themeButtonFocus(this, 8);
}

void PlainSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(pressedOpacity);
    const QImage image = Icons::image(m_symbol, m_symbolSize, m_color.resolve(this), devicePixelRatioF());
    // Halves are taken as fractions; a 16 px symbol in a 28 px frame starts at 14 - 8 = 6.
    painter.drawImage(QRectF(rect()).center() - QPointF(m_symbolSize / 2.0, m_symbolSize / 2.0), image);
}

} // namespace pelmora
