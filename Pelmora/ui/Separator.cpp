/*
 * Draws a thin rule by filling the whole widget: the constructor fixes the thickness on one axis
 * and lets the layout stretch the other.
 */
#include "ui/Separator.h"

#include "ui/Theme.h"

#include <QPainter>

namespace pelmora {

Separator::Separator(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Separator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is looked up at each paint, not stored.
    painter.fillRect(rect(), Theme::border().resolve(this));
}

} // namespace pelmora
