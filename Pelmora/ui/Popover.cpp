#include "ui/Popover.h"

#include "platform/L10n.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace pelmora {

Popover::Popover(QWidget* anchor) : QFrame(anchor, Qt::Popup), m_anchor(anchor)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Compositors shadow this window type; without one the edge alone sets the popover apart.
    setAttribute(Qt::WA_X11NetWmWindowTypeDropDownMenu);
    setLocale(L10n::locale());
    m_focusVisibility = keyboardFocusScope(this);
}

QPoint Popover::placement(const QRect& anchor, const QSize& size, const QRect& available, int gap)
{
    int x = anchor.x() + (anchor.width() - size.width()) / 2;
    int y = anchor.bottom() + 1 + gap;
    // No room below but room above: open upwards.
    if (y + size.height() > available.bottom() + 1 && anchor.top() - gap - size.height() >= available.top())
        y = anchor.top() - gap - size.height();
    x = qBound(available.left(), x, qMax(available.left(), available.right() + 1 - size.width()));
    y = qBound(available.top(), y, qMax(available.top(), available.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

void Popover::popup()
{
    setLocale(L10n::locale());
    adjustSize();
    place();
    show();
}

void Popover::place()
{
    QRect anchorRect;
    QScreen* screen = nullptr;
    if (m_anchor != nullptr) {
        anchorRect = QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
        screen = m_anchor->screen();
    }
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    move(placement(anchorRect, size(), available));
}

void Popover::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Content that grows while open (a status line, more chips) would push the popover off the screen
    // from where it was placed; it is placed again for its new size.
    if (isVisible())
        place();
}

QColor Popover::edgeColor(const QWidget* widget)
{
    const QColor border = Theme::border().resolve(widget);
    const QColor ink = Theme::ink().resolve(widget);
    const auto mix = [](int a, int b) { return (3 * a + b + 2) / 4; };
    return QColor(mix(border.red(), ink.red()), mix(border.green(), ink.green()), mix(border.blue(), ink.blue()));
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel().resolve(this));
    painter.setPen(QPen(edgeColor(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void Popover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
}

} // namespace pelmora
