/*
 * Paints a rounded fill behind a field and, if the look asks for it, a border whose colour depends
 * on the field's focus. The frame keeps no focus state: its event filter only schedules a repaint,
 * and paintEvent asks the field.
 */
#include "ui/FieldFrame.h"

#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

FieldFrame::FieldFrame(QWidget* field, Look look, QWidget* parent) : QWidget(parent), m_field(field), m_look(look)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(look.padding);
    layout->addWidget(field);
    field->installEventFilter(this);
}

bool FieldFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Focus events go to the field, not to the frame, so without this the border would keep its
    // old colour.
    if (watched == m_field && m_look.outlined &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void FieldFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // An outline is drawn on the half pixel, so it stays one device pixel wide and inside the frame.
    const QRectF bounds = m_look.outlined ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
    shape.addRoundedRect(bounds, m_look.radius, m_look.radius);
    painter.fillPath(shape, Theme::field().resolve(this));
    if (m_look.outlined)
        painter.strokePath(shape, QPen((m_field->hasFocus() ? Theme::accent() : Theme::border()).resolve(this), 1));
}

} // namespace pelmora
