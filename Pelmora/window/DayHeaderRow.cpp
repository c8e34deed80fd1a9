/*
 * Shows one line of muted text as a day heading and lets the mouse pass through it. setDay stores
 * the key and label and refreshes the object name, accessible name and picture. The static font
 * and height are shared with CompletedSectionHeader, so changing them here moves both kinds of
 * heading.
 */
#include "window/DayHeaderRow.h"

#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "window/WindowAccessibility.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pelmora {

DayHeaderRow::DayHeaderRow(QWidget* parent) : QWidget(parent)
{
    installWindowAccessibility();
    // Clicks go to whatever lies beneath, as if the heading were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QFont DayHeaderRow::labelFont()
{
    return TextStyles::systemFont(12, QFont::DemiBold);
}

int DayHeaderRow::standardHeight()
{
    static QFont measuredFor;
    static int height = 0;
    // Zero means not yet measured. A changed application font forces a new measurement; otherwise
    // the stored height is returned. A 15 px font height gives 16 + 15 + 6 = 37.
    if (height == 0 || measuredFor != QApplication::font()) {
        measuredFor = QApplication::font();
        height = topInset + int(std::ceil(QFontMetricsF(labelFont()).height())) + bottomInset;
    }
    return height;
}

bool DayHeaderRow::setDay(const QString& dayKey, const QString& label)
{
    if (dayKey == m_dayKey && label == m_label)
        return false;
    m_dayKey = dayKey;
    m_label = label;
    setObjectName(QStringLiteral("dayHeader-") + dayKey);
    setAccessibleName(label);
    update();
    return true;
}

QSize DayHeaderRow::sizeHint() const
{
    return QSize(leadingInset + int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(m_label))),
                 standardHeight());
}

void DayHeaderRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(labelFont());
    painter.setPen(Theme::muted().resolve(this));
    const QRect area = rect().adjusted(leadingInset, topInset, 0, -bottomInset);
    // Elided to the width left after the leading inset, so a long label ends in an ellipsis and is
    // not cut off mid-letter.
    const QString shown = QFontMetricsF(labelFont()).elidedText(m_label, Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace pelmora
