/*
 * Shows a form in a frame placed against an anchor rectangle, and reports each hide through one
 * callback. popup() stores the anchor before it sizes and places the frame, because later resizes
 * place it again from that anchor. dismiss() marks its own hide with a flag that hideEvent()
 * passes on.
 */
#include "quickadd/QuickAddPopup.h"

#include "quickadd/FormHost.h"

#include "ui/Popover.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace pelmora {

QuickAddPopup::QuickAddPopup() : QFrame(nullptr, Qt::Popup)
{
    setObjectName(QStringLiteral("quickAddPopup"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_X11NetWmWindowTypeDropDownMenu);
    auto* layout = new QVBoxLayout(this);
    // Inside the one-pixel edge.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void QuickAddPopup::setForm(QWidget* form)
{
    replaceHostedForm(*this, m_form, form);
}

QPoint QuickAddPopup::placement(const QRect& anchor, const QSize& size, const QRect& available)
{
    // QRect::right() is the last pixel inside, hence the + 1: with an area from 0 to 1919 and a
    // width of 300, x is 1919 + 1 - 300 = 1620. A popup wider than the area starts at its left
    // edge.
    if (anchor.isEmpty())
        return QPoint(qMax(available.left(), available.right() + 1 - size.width()), available.top());
    return Popover::placement(anchor, size, available);
}

void QuickAddPopup::popup(const QRect& anchor)
{
    m_anchor = anchor;
    adjustSize();
    place();
    show();
}

void QuickAddPopup::dismiss()
{
    if (!isVisible())
        return;
    // hide() delivers hideEvent() before it returns, so the callback sees the flag set.
    m_dismissing = true;
    hide();
    m_dismissing = false;
}

void QuickAddPopup::place()
{
    QScreen* screen = m_anchor.isEmpty() ? nullptr : QGuiApplication::screenAt(m_anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    move(placement(m_anchor, size(), available));
}

void QuickAddPopup::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // A form that grows while open is placed again, so that it stays on the screen.
    if (isVisible())
        place();
}

void QuickAddPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel().resolve(this));
    painter.setPen(QPen(Popover::edgeColor(this), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the pen on the outermost pixels, the edge the layout's margins
    // keep free.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void QuickAddPopup::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    if (const std::function<void(bool)> callback = closed)
        callback(m_dismissing);
}

} // namespace pelmora
