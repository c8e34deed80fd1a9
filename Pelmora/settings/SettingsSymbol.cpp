/*
 * Paints one icon in a fixed square, resolving its colour at each paint so that it follows the
 * current appearance.
 */
#include "settings/SettingsSymbol.h"

#include "ui/Icons.h"

#include <QPainter>

namespace pelmora {

SettingsSymbol::SettingsSymbol(const QString& symbol, int pixelSize, ThemeColor color, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_pixelSize(pixelSize), m_color(std::move(color))
{
    setFixedSize(pixelSize, pixelSize);
    // Clicks on the symbol go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, Icons::pixmap(m_symbol, m_pixelSize, m_color.resolve(this), this));
}

} // namespace pelmora
