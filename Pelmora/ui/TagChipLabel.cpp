#include "ui/TagChipLabel.h"

#include "ui/PlainToolTip.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace pelmora {

TagChipLabel::TagChipLabel(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_tint = colorFromHex(QString());
    remeasure();
}

TagChipLabel::TagChipLabel(const veltrum::Tag& tag, const veltrum::TagValue& value, bool includesName, QWidget* parent)
    : TagChipLabel(parent)
{
    setTag(tag, value, includesName);
}

QString TagChipLabel::helpText(const QString& tagName, const QString& valueName)
{
    // Joined as they are: names are never translated, and a platform lookup of a "%@: %@" pattern would
    // follow the system's language rather than the one the person chose.
    return tagName + QStringLiteral(": ") + valueName;
}

void TagChipLabel::setTag(const veltrum::Tag& tag, const veltrum::TagValue& value, bool includesName)
{
    const QColor tint = colorFromHex(tag.color);
    const bool textChanged = tag.name != m_tagName || value.name != m_valueName || includesName != m_includesName;
    if (!textChanged && tint == m_tint)
        return;
    m_tagName = tag.name;
    m_valueName = value.name;
    m_includesName = includesName;
    m_tint = tint;
    if (textChanged) {
        setToolTip(plainToolTip(helpText(m_tagName, m_valueName)));
        setAccessibleName(m_includesName ? m_tagName + QLatin1Char(' ') + m_valueName : m_valueName);
        remeasure();
    }
    update();
}

QFont TagChipLabel::nameFont() const
{
    QFont f = font();
    f.setPixelSize(fontPixelSize);
    f.setWeight(QFont::Normal);
    return f;
}

QFont TagChipLabel::valueFont() const
{
    QFont f = font();
    f.setPixelSize(fontPixelSize);
    f.setWeight(QFont::DemiBold);
    return f;
}

void TagChipLabel::remeasure()
{
    const QFontMetricsF names(nameFont());
    const QFontMetricsF values(valueFont());
    m_nameWidth = m_includesName ? int(std::ceil(names.horizontalAdvance(m_tagName))) : 0;
    m_valueWidth = int(std::ceil(values.horizontalAdvance(m_valueName)));
    m_textHeight = int(std::ceil(std::max(names.height(), values.height())));
    updateGeometry();
}

QSize TagChipLabel::sizeHint() const
{
    int content = m_valueWidth;
    if (m_includesName)
        content += m_nameWidth + textSpacing;
    return QSize(content + 2 * horizontalPadding, m_textHeight + 2 * verticalPadding);
}

QSize TagChipLabel::minimumSizeHint() const
{
    // No minimum width of its own: the text shortens to whatever is left inside the padding.
    return QSize(2 * horizontalPadding, m_textHeight + 2 * verticalPadding);
}

void TagChipLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        remeasure();
    QWidget::changeEvent(event);
}

TagChipLabel::Shown TagChipLabel::shownText() const
{
    // When short of width the two texts share it as a row of two would: each gets an equal part, and
    // what the shorter does not need goes to the other.
    const int available = std::max(0, width() - 2 * horizontalPadding);
    int nameRoom = 0;
    int valueRoom = std::min(available, m_valueWidth);
    if (m_includesName) {
        const int texts = std::max(0, available - textSpacing);
        const int half = texts / 2;
        if (m_nameWidth + m_valueWidth <= texts) {
            nameRoom = m_nameWidth;
            valueRoom = m_valueWidth;
        } else if (m_nameWidth <= half) {
            nameRoom = m_nameWidth;
            valueRoom = texts - nameRoom;
        } else if (m_valueWidth <= half) {
            valueRoom = m_valueWidth;
            nameRoom = texts - valueRoom;
        } else {
            nameRoom = half;
            valueRoom = texts - half;
        }
    }

    Shown shown;
    shown.nameRoom = nameRoom;
    shown.valueRoom = valueRoom;
    // Qt's eliding measures a little differently from the width asked for; a text given all the room it
    // asked for is shown whole.
    if (m_includesName)
        shown.tagName = nameRoom >= m_nameWidth
                            ? m_tagName
                            : QFontMetrics(nameFont()).elidedText(m_tagName, Qt::ElideRight, nameRoom);
    shown.valueName = valueRoom >= m_valueWidth
                          ? m_valueName
                          : QFontMetrics(valueFont()).elidedText(m_valueName, Qt::ElideRight, valueRoom);
    return shown;
}

void TagChipLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    // Opaque: the window colour beneath a faint wash of the tag's colour.
    p.fillPath(shape, Theme::window().resolve(this));
    QColor wash = m_tint;
    wash.setAlphaF(tintOpacity);
    p.fillPath(shape, wash);
    QColor line = m_tint;
    line.setAlphaF(borderOpacity);
    QPainterPath border;
    border.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    p.strokePath(border, QPen(line, 1));

    const Shown shown = shownText();
    const QColor ink = Theme::ink().resolve(this);
    const int top = (height() - m_textHeight) / 2;
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    int x = horizontalPadding;
    if (m_includesName) {
        p.setFont(nameFont());
        QColor faded = ink;
        faded.setAlphaF(nameOpacity);
        p.setPen(faded);
        p.drawText(QRect(x, top, shown.nameRoom, m_textHeight), flags, shown.tagName);
        x += shown.nameRoom + textSpacing;
    }
    p.setFont(valueFont());
    p.setPen(ink);
    p.drawText(QRect(x, top, shown.valueRoom, m_textHeight), flags, shown.valueName);
}

} // namespace pelmora
