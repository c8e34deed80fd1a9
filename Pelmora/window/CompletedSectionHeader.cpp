/*
 * Paints a foldable heading and turns clicks and keys into toggleRequested. The input handlers
 * leave m_collapsed alone: whoever receives the signal folds the list and reports the result
 * through setSection, which updates the accessible name, tooltip and picture together. Font,
 * insets and height come from DayHeaderRow, so this heading lines up with the day headings. A
 * mouse click takes a press and a release, linked by m_pressed.
 */
#include "window/CompletedSectionHeader.h"

#include "platform/L10n.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "window/DayHeaderRow.h"
#include "window/WindowAccessibility.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace pelmora {

CompletedSectionHeader::CompletedSectionHeader(QWidget* parent) : QWidget(parent)
{
    installWindowAccessibility();
    setObjectName(QStringLiteral("completedHeader"));
    setFocusPolicy(Qt::StrongFocus);
    themeButtonFocus(this, 8);
}

QFont CompletedSectionHeader::labelFont()
{
    return DayHeaderRow::labelFont();
}

int CompletedSectionHeader::standardHeight()
{
    // The day headings' insets and font.
    return DayHeaderRow::standardHeight();
}

bool CompletedSectionHeader::setSection(int count, bool collapsed)
{
    // m_count starts at -1, so a first call with count 0 and expanded still passes this test and
    // sets the name and tooltip.
    if (count == m_count && collapsed == m_collapsed)
        return false;
    m_count = count;
    m_collapsed = collapsed;
    setAccessibleName(accessibleLabel());
    // The tooltip names what a click will do, while accessibleValue names the present state: a
    // collapsed section offers "Expand" and reports "Collapsed".
    setToolTip(L10n::tr(collapsed ? QStringLiteral("Expand") : QStringLiteral("Collapse")));
    update();
    return true;
}

QString CompletedSectionHeader::text() const
{
    return L10n::tr(QStringLiteral("Completed")) + QStringLiteral(" \u00B7 ") + QString::number(m_count);
}

QString CompletedSectionHeader::symbol() const
{
    return m_collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down");
}

QString CompletedSectionHeader::accessibleLabel() const
{
    return L10n::tr(QStringLiteral("Completed")) + QStringLiteral(", ") +
           L10n::format(L10n::tr(QStringLiteral("%lld tasks"), m_count), m_count);
}

QString CompletedSectionHeader::accessibleValue() const
{
    return L10n::tr(m_collapsed ? QStringLiteral("Collapsed") : QStringLiteral("Expanded"));
}

QSize CompletedSectionHeader::sizeHint() const
{
    // Rounded up so that a fractional text width is not cut short. Text 70.2 px wide gives 10 + 10
    // + 6 + 71 = 97.
    return QSize(DayHeaderRow::leadingInset + chevronWidth + chevronSpacing +
                     int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(text()))),
                 standardHeight());
}

void CompletedSectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor muted = Theme::muted().resolve(this);
    const QRect area =
        rect().adjusted(DayHeaderRow::leadingInset, DayHeaderRow::topInset, 0, -DayHeaderRow::bottomInset);
    constexpr int chevronSize = 10;
    // Centred on the same area as the text: in an area 15 px high the 10 px chevron starts 2.5 px
    // down.
    painter.drawImage(QPointF(area.left(), area.top() + (area.height() - chevronSize) / 2.0),
                      Icons::image(symbol(), chevronSize, muted, devicePixelRatioF()));
    painter.setFont(labelFont());
    painter.setPen(muted);
    painter.drawText(area.adjusted(chevronWidth + chevronSpacing, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void CompletedSectionHeader::mousePressEvent(QMouseEvent* event)
{
    // QWidget's own handler ignores the event, so other buttons can reach the parent widget.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // QWidget's default double-click handler calls this method as well, so the second click of a
    // quick pair also toggles on its release.
    m_pressed = true;
    event->accept();
}

void CompletedSectionHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    // Cleared wherever the release falls, so dragging off the heading before letting go cancels
    // the click and leaves no stale press behind.
    m_pressed = false;
    // The whole rectangle is the button, empty space included.
    if (rect().contains(event->position().toPoint()))
        emit toggleRequested();
    event->accept();
}

void CompletedSectionHeader::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // On key-down, and again on each repeat of a held key.
        emit toggleRequested();
        event->accept();
        return;
    default:
        // Other keys, such as the arrows, are ignored by the base class and go on to the parent.
        QWidget::keyPressEvent(event);
    }
}

} // namespace pelmora
