/*
 * Shows the priorities as a row of buttons on a rounded track. A click goes from the segment
 * through a lambda to chosen(), and the selection does not move by itself: the owner answers with
 * setPriority(), which passes over all segments. A segment whose flag changes then tells
 * accessibility and repaints.
 */
#include "editing/PriorityControl.h"

#include "editing/EditingAccessibility.h"
#include "platform/L10n.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

namespace {

QFont segmentFont()
{
    return TextStyles::systemFont(12, QFont::Medium);
}

QString segmentKey(veltrum::Priority priority)
{
    switch (priority) {
    case veltrum::Priority::low:
        return QStringLiteral("Low");
    case veltrum::Priority::medium:
        return QStringLiteral("Medium");
    case veltrum::Priority::high:
        return QStringLiteral("High");
    }
    // Reached by a value outside the three cases, which gets an empty key. A new priority needs
    // its own case above.
    return {};
}

} // namespace

PrioritySegment::PrioritySegment(veltrum::Priority priority, QWidget* parent)
    : QAbstractButton(parent), m_priority(priority)
{
    setObjectName(QStringLiteral("priority-") + veltrum::PriorityRaw::rawValue(priority));
    L10n::setStaticText(this, segmentKey(priority));
    setFixedHeight(height);
    themeButtonFocus(this, cornerRadius);
}

void PrioritySegment::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    if (QAccessible::isActive()) {
        // This marks which flag changed, not its new value; a client reads that from the
        // interface's state(), so m_selected must be set before the event is sent.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

QColor PrioritySegment::fillColor() const
{
    return m_selected ? Theme::accent().resolve(this) : QColor(Qt::transparent);
}

QColor PrioritySegment::labelColor() const
{
    return m_selected ? Theme::onAccent().resolve(this) : Theme::ink2().resolve(this);
}

QSize PrioritySegment::sizeHint() const
{
    // A label 40 px wide gives 40 + 2 * 10 = 60 px. The font must be the one paintEvent() uses, or
    // the label would not fit its insets.
    return {QFontMetrics(segmentFont()).horizontalAdvance(text()) + 2 * sideInset, height};
}

void PrioritySegment::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An unselected segment paints no fill, so the control's track shows through.
    if (m_selected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(shape, fillColor());
    }
    painter.setPen(labelColor());
    painter.setFont(segmentFont());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

PriorityControl::PriorityControl(QWidget* parent) : QWidget(parent)
{
    installEditingAccessibility();
    setObjectName(QStringLiteral("priority"));
    L10n::setStaticText(this, QStringLiteral("Priority"), "accessibleName");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    // The order of allCases() is the order on the track.
    for (veltrum::Priority priority : veltrum::PriorityRaw::allCases()) {
        auto* segment = new PrioritySegment(priority, this);
        // The priority is captured by value, since the loop variable is gone by the time a click
        // comes.
        connect(segment, &QAbstractButton::clicked, this, [this, priority] { emit chosen(priority); });
        row->addWidget(segment, 0, Qt::AlignVCenter);
        m_segments.append(segment);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PriorityControl::setPriority(veltrum::Priority priority)
{
    // Segments whose flag stays the same return early: going from low to high, two segments
    // repaint and the medium one does not.
    for (PrioritySegment* segment : m_segments)
        segment->setSelected(segment->priority() == priority);
}

PrioritySegment* PriorityControl::segment(veltrum::Priority priority) const
{
    for (PrioritySegment* segment : m_segments)
        if (segment->priority() == priority)
            return segment;
    // No segment carries this priority, so callers must be ready for null.
    return nullptr;
}

void PriorityControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Radius 9 is the segment's 6 plus the layout margin of 3, so the two curves run parallel.
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(shape, Theme::track().resolve(this));
}

} // namespace pelmora
