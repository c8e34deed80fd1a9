/*
 * Draws a label's text itself, shortened to fit a maximum number of wrapped lines. The size
 * queries, the displayed-text accessors and painting all go through shownAt(), so the height a
 * layout reserves and the text that is drawn come from the same elision for a given width. Nothing
 * is cached here: each query elides the full text again.
 */
#include "ui/ElidedText.h"

#include "ui/TextElision.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace pelmora {

ElidedText::ElidedText(QWidget* parent) : QLabel(parent)
{
    // Text from outside (task titles) is never read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedText::setMaximumLines(int lines)
{
    m_maxLines = qMax(1, lines);
    updateGeometry();
    update();
}

void ElidedText::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    update();
}

QString ElidedText::shownAt(int width) const
{
    return TextElision::elided(text(), font(), qMax(width, 1), m_maxLines, m_mode);
}

int ElidedText::linesAt(int width) const
{
    // The shortened text is measured, not the full one, and the cap keeps the height within
    // m_maxLines whatever the count says.
    return qMin(m_maxLines, TextElision::lineCount(shownAt(width), font(), qMax(width, 1)));
}

QString ElidedText::displayedText() const
{
    return shownAt(contentsRect().width());
}

int ElidedText::displayedLineCount() const
{
    return linesAt(contentsRect().width());
}

int ElidedText::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    return linesAt(inner) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize ElidedText::sizeHint() const
{
    // As wide as the text on one line; the layout narrows it and asks heightForWidth.
    const QMargins margins = contentsMargins();
    // The advance is a whole number of pixels, so one spare pixel keeps the text from wrapping at
    // its own hint.
    const int width = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 1;
    return QSize(width, heightForWidth(width));
}

QSize ElidedText::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right(),
                 fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

void ElidedText::paintEvent(QPaintEvent*)
{
    const QRect area = contentsRect();
    QString shown = shownAt(area.width());
    // QTextLayout does not break at a newline character, only at a line separator.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    // createLine() returns an invalid line once the text is used up. Afterwards y holds the height
    // of the lines laid out.
    for (QTextLine line = layout.createLine(); line.isValid() && lines < m_maxLines; line = layout.createLine()) {
        line.setLineWidth(area.width());
        line.setPosition(QPointF(0, y));
        y += fontMetrics().lineSpacing();
        ++lines;
    }
    layout.endLayout();

    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // Vertically centred in the space the layout gave.
    const qreal top = area.top() + qMax<qreal>(0, (area.height() - y) / 2);
    painter.setClipRect(area);
    layout.draw(&painter, QPointF(area.left(), top));
}

void ElidedText::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QLabel::changeEvent(event);
}

} // namespace pelmora
