/*
 * Paints one icon in a fixed square, asking for the image at each paint with the current colour
 * and device pixel ratio.
 */
#include "ui/SymbolView.h"

#include "ui/Icons.h"

#include <QPainter>

namespace pelmora {

SymbolView::SymbolView(QString symbol, int pixelSize, ThemeColor color, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_pixelSize(pixelSize), m_color(std::move(color))
{
    // Matches the image's logical size, which is drawn from the corner unscaled.
    setFixedSize(pixelSize, pixelSize);
    setFocusPolicy(Qt::NoFocus);
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), Icons::image(m_symbol, m_pixelSize, m_color.resolve(this), devicePixelRatioF()));
}

} // namespace pelmora
