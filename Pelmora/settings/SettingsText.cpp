#include "settings/SettingsText.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace pelmora {

namespace {

// Lays the text out in lines of `width`, `spacing` apart; answers the height the lines take.
qreal layOutSettingsText(QTextLayout& layout, qreal width, qreal spacing)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (!first)
            y += spacing;
        first = false;
        line.setLineWidth(qMax<qreal>(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// Hard line breaks of the text become line separators, which the layout breaks at.
QString settingsLayoutText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shown;
}

// Past this many average characters a text prefers to wrap rather than widen its window.
constexpr int preferredCharacters = 64;

} // namespace

SettingsText::SettingsText(QFont font, ThemeColor color, qreal lineSpacing, QWidget* parent)
    : QLabel(parent), m_color(std::move(color)), m_lineSpacing(lineSpacing)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SettingsText::setColor(const ThemeColor& color)
{
    m_color = color;
    update();
}

int SettingsText::lineCountAt(int width) const
{
    QTextLayout layout(settingsLayoutText(text()), font());
    layOutSettingsText(layout, width, m_lineSpacing);
    return layout.lineCount();
}

int SettingsText::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout(settingsLayoutText(text()), font());
    const qreal height = layOutSettingsText(layout, width - margins.left() - margins.right(), m_lineSpacing);
    // An empty text still keeps one line, so that a row does not jump when it is filled.
    const qreal lines = text().isEmpty() ? QFontMetricsF(font()).height() : height;
    return int(std::ceil(lines)) + margins.top() + margins.bottom();
}

QSize SettingsText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    qreal natural = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
        natural = qMax(natural, metrics.horizontalAdvance(line));
    const QMargins margins = contentsMargins();
    const int width = int(std::ceil(qMin(natural, metrics.averageCharWidth() * preferredCharacters))) + margins.left() +
                      margins.right();
    return QSize(width, heightForWidth(width));
}

QSize SettingsText::minimumSizeHint() const
{
    // Any width: the text wraps, down to a letter a line.
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right() + 1,
                 int(std::ceil(QFontMetricsF(font()).height())) + margins.top() + margins.bottom());
}

void SettingsText::paintEvent(QPaintEvent*)
{
    const QRect area = contentsRect();
    QTextLayout layout(settingsLayoutText(text()), font());
    layOutSettingsText(layout, area.width(), m_lineSpacing);
    QPainter painter(this);
    painter.setPen(m_color.resolve(this));
    layout.draw(&painter, area.topLeft());
}

} // namespace pelmora
