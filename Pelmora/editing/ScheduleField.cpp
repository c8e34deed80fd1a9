/*
 * Draws a captioned field whose button shows a symbol, a value of up to two lines and a chevron.
 * ScheduleField passes title, value and open state down to the button and hands its clicks up as
 * its own signal. The button wraps and elides the value by one shared width rule, valueWidth, both
 * when it reports its height and when it paints, so the space asked for matches the text drawn.
 * Changes to the value or its set state therefore renew the geometry as well as the picture.
 */
#include "editing/ScheduleField.h"

#include "editing/ScheduleButtonStyle.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/TextElision.h"

#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace pelmora {

namespace {

constexpr int valueLines = 2;

} // namespace

ScheduleFieldButton::ScheduleFieldButton(QWidget* parent) : StyledButton(ScheduleButtonStyle::shared(false), parent)
{
    // The height depends on the width, since a narrower column can push the value onto a second
    // line. Vertically the button takes just the height it asks for.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    themeButtonFocus(this, ScheduleButtonStyle::cornerRadius);
}

void ScheduleFieldButton::setFieldSymbol(const QString& symbol)
{
    m_fieldSymbol = symbol;
    update();
}

// The accessible description gets the whole value, even where the drawn text is cut. The size
// hints are measured from the value, so the layout has to be told too.
void ScheduleFieldButton::setValue(const QString& value)
{
    m_value = value;
    setAccessibleDescription(value);
    updateGeometry();
    update();
}

void ScheduleFieldButton::setIsSet(bool isSet)
{
    m_isSet = isSet;
    // A set value is drawn in Medium and an unset one in Normal weight, so the same text can
    // change its width and its line breaks.
    updateGeometry();
    update();
}

void ScheduleFieldButton::setPresented(bool presented)
{
    m_presented = presented;
    setButtonStyle(ScheduleButtonStyle::shared(presented));
}

QColor ScheduleFieldButton::symbolColor() const
{
    return (m_isSet ? Theme::accentInk() : Theme::muted()).resolve(this);
}

QColor ScheduleFieldButton::valueColor() const
{
    return (m_isSet ? Theme::ink() : Theme::muted()).resolve(this);
}

QColor ScheduleFieldButton::chevronColor() const
{
    return Theme::muted().resolve(this);
}

QFont ScheduleFieldButton::valueFont() const
{
    return TextStyles::systemFont(13, m_isSet ? QFont::Medium : QFont::Normal);
}

// What is left for the text after both insets, symbol, chevron and two gaps: 24 + 14 + 9 + 20 =
// 67, so a width of 200 leaves 133. It never falls below 1, so wrapping gets a positive width even
// in a very narrow button.
qreal ScheduleFieldButton::valueWidth(qreal labelWidth) const
{
    return qMax<qreal>(1, labelWidth - 2 * sideInset - symbolSize - chevronSize - 2 * spacing);
}

QString ScheduleFieldButton::displayedValue() const
{
    return TextElision::elided(m_value, valueFont(), valueWidth(width()), valueLines, Qt::ElideRight);
}

int ScheduleFieldButton::displayedLineCount() const
{
    return qMin(valueLines, TextElision::lineCount(displayedValue(), valueFont(), valueWidth(width())));
}

QSize ScheduleFieldButton::labelSizeHint(const ButtonLook&) const
{
    const QFontMetrics metrics(valueFont());
    // The reverse of valueWidth: the same 67 plus the value on a single line, with one spare pixel
    // over the measured text.
    const int width = 2 * sideInset + symbolSize + chevronSize + 2 * spacing + metrics.horizontalAdvance(m_value) + 1;
    return QSize(width, minimumHeight);
}

QSize ScheduleFieldButton::sizeHint() const
{
    const QSize natural = labelSizeHint(look());
    return QSize(natural.width(), heightForWidth(natural.width()));
}

QSize ScheduleFieldButton::minimumSizeHint() const
{
    // A long value wraps and is cut; it never widens the field's column.
    const int width =
        2 * sideInset + symbolSize + chevronSize + 2 * spacing + QFontMetrics(valueFont()).averageCharWidth() * 6;
    // The width has room for six average characters, whatever the value. The height is taken at
    // that width, so it already counts a second line if the value wraps there.
    return QSize(width, heightForWidth(width));
}

// Elides first and then counts lines, as the painting does. Two lines at a spacing of 16 make 32,
// so the minimum of 42 applies; at a spacing of 22 they make 44 and the button grows.
int ScheduleFieldButton::heightForWidth(int width) const
{
    const QString shown = TextElision::elided(m_value, valueFont(), valueWidth(width), valueLines, Qt::ElideRight);
    const int lines = qMin(valueLines, TextElision::lineCount(shown, valueFont(), valueWidth(width)));
    return qMax(minimumHeight, lines * QFontMetrics(valueFont()).lineSpacing());
}

void ScheduleFieldButton::paintLabel(QPainter& painter, const QRectF& area, const ButtonLook&) const
{
    // The row: symbol, value taking what is left, chevron; vertically centred.
    const qreal dpr = devicePixelRatioF();
    qreal x = area.left() + sideInset;
    const qreal middle = area.center().y();
    painter.drawImage(QPointF(x, std::round(middle - symbolSize / 2.0)),
                      Icons::image(m_fieldSymbol, symbolSize, symbolColor(), dpr));
    x += symbolSize + spacing;

    const qreal textWidth = valueWidth(area.width());
    QString shown = TextElision::elided(m_value, valueFont(), textWidth, valueLines, Qt::ElideRight);
    // QTextLayout does not break at a newline character, only at a line separator, so without this
    // a line break in the value would be lost.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, valueFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal lineSpacing = QFontMetricsF(valueFont()).lineSpacing();
    layout.beginLayout();
    qreal height = 0;
    // Lines are stacked by the font's line spacing, and height ends as the height of the block. At
    // a spacing of 16 the limit is 31: lines start at 0 and 16, and 32 stops the loop. The minus
    // one keeps rounding in the sum from letting a third line in.
    for (QTextLine line = layout.createLine(); line.isValid() && height < valueLines * lineSpacing - 1;
         line = layout.createLine()) {
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, height));
        height += lineSpacing;
    }
    layout.endLayout();
    painter.setPen(valueColor());
    // Uses the summed height, so one line or two are centred on the same middle as the symbol and
    // the chevron.
    layout.draw(&painter, QPointF(x, std::round(middle - height / 2)));

    // Measured from the right edge, so the chevron stays put however long the value is.
    const qreal chevronX = area.right() - sideInset - chevronSize;
    painter.drawImage(QPointF(chevronX, std::round(middle - chevronSize / 2.0)),
                      Icons::image(QStringLiteral("chevron.down"), chevronSize, chevronColor(), dpr));
}

ScheduleField::ScheduleField(const QString& title, const QString& symbol, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("scheduleFieldTitle"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(TextStyles::systemFont(11, QFont::DemiBold));
    Theme::setColor(m_caption, QPalette::WindowText, Theme::muted());
    m_button = new ScheduleFieldButton(this);
    m_button->setObjectName(QStringLiteral("scheduleField"));
    m_button->setFieldSymbol(symbol);
    layout->addWidget(m_caption);
    layout->addWidget(m_button);
    // Only after both children exist, since it writes to the caption and to the button.
    setTitle(title);
    connect(m_button, &QAbstractButton::clicked, this, &ScheduleField::clicked);
}

// The button does not show the title, so it gets it as its accessible name; the value is its
// description.
void ScheduleField::setTitle(const QString& title)
{
    m_caption->setText(title);
    m_button->setAccessibleName(title);
}

void ScheduleField::setValue(const QString& value, bool isSet)
{
    m_button->setValue(value);
    m_button->setIsSet(isSet);
}

void ScheduleField::setPresented(bool presented)
{
    m_button->setPresented(presented);
}

} // namespace pelmora
