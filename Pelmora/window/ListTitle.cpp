/*
 * Wraps, measures and paints a title with a coloured full stop. Line counts, size hints and
 * painting all send the same text and font through layOut, so the height asked for matches the
 * lines drawn at that width. A new title asks for both a new layout and a repaint.
 */
#include "window/ListTitle.h"

#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "window/WindowAccessibility.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace pelmora {

ListTitle::ListTitle(QWidget* parent) : QWidget(parent)
{
    installWindowAccessibility();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QFont ListTitle::titleFont()
{
    QFont font = TextStyles::systemFont(34, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -1.3);
    return font;
}

void ListTitle::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

QString ListTitle::drawnText() const
{
    // A name is one paragraph; a stray line break would otherwise start a second one.
    QString text = m_title;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text + QLatin1Char('.');
}

ListTitle::Laid ListTitle::layOut(QTextLayout& layout, qreal width) const
{
    QTextOption option;
    // Breaks inside a word only where the word alone is too wide for the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    Laid laid;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text a line takes, so it is set before the height is read. At
        // least 1 is used, as a widget may still have no width.
        line.setLineWidth(std::max<qreal>(1, width));
        line.setPosition(QPointF(0, laid.height));
        laid.height += line.height();
        laid.width = std::max(laid.width, line.naturalTextWidth());
        ++laid.lines;
    }
    layout.endLayout();
    return laid;
}

int ListTitle::lineCount(int width) const
{
    QTextLayout layout(drawnText(), titleFont());
    return layOut(layout, width).lines;
}

QStringList ListTitle::wrappedLines(int width) const
{
    QTextLayout layout(drawnText(), titleFont());
    // The result is not needed; the call leaves its lines in the layout, which are read below.
    layOut(layout, width);
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines.append(layout.text().mid(line.textStart(), line.textLength()));
    }
    return lines;
}

int ListTitle::usedWidth(int width) const
{
    QTextLayout layout(drawnText(), titleFont());
    // Rounded up so that the text still fits: 120.2 becomes 121.
    return int(std::ceil(layOut(layout, width).width));
}

int ListTitle::firstBaseline() const
{
    return int(std::round(QFontMetricsF(titleFont()).ascent()));
}

int ListTitle::heightForWidth(int width) const
{
    QTextLayout layout(drawnText(), titleFont());
    return int(std::ceil(layOut(layout, width).height));
}

QSize ListTitle::sizeHint() const
{
    QTextLayout layout(drawnText(), titleFont());
    // A width this large keeps an ordinary title on one line, so the hint is its natural size.
    const Laid laid = layOut(layout, 1e6);
    return QSize(int(std::ceil(laid.width)), int(std::ceil(laid.height)));
}

QSize ListTitle::minimumSizeHint() const
{
    // Lets the title shrink to any width while asking for the height its lines need at the present
    // one.
    return QSize(0, heightForWidth(width()));
}

void ListTitle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QTextLayout layout(drawnText(), titleFont());
    QTextLayout::FormatRange name;
    name.start = 0;
    // For "Inbox." the name takes positions 0 to 4 and the dot is at 5. With an empty title the
    // name's length is 0 and the dot stands at 0.
    name.length = int(layout.text().size()) - 1;
    name.format.setForeground(Theme::ink().resolve(this));
    QTextLayout::FormatRange dot;
    dot.start = name.length;
    dot.length = 1;
    dot.format.setForeground(Theme::accent().resolve(this));
    layout.setFormats({name, dot});
    layOut(layout, width());
    layout.draw(&painter, QPointF(0, 0));
}

} // namespace pelmora
