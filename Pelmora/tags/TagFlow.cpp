/*
 * Places items in wrapped rows and answers Qt's questions about size from the same calculation.
 * arrangeItems turns the visible items into measuring functions and hands them to arrange, which
 * knows nothing of widgets. heightForWidth uses the resulting height and setGeometry the frames,
 * so both agree on the rows for a given width. A change of items or spacing calls invalidate, so
 * that Qt asks again.
 */
#include "tags/TagFlow.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace pelmora {

TagFlow::Arrangement TagFlow::arrange(qreal width, qreal spacing, const QList<Measure>& children)
{
    const qreal available = std::max(width, qreal(1));
    Arrangement result;
    result.frames.reserve(children.size());
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    for (const Measure& measure : children) {
        const QSizeF ideal = measure(std::nullopt);
        const QSizeF size = measure(std::min(ideal.width(), available));
        // The first child of a row stays even if it fills the row. With width 100, spacing 6 and
        // children 40, 50 and 30 wide, the second ends at 46 + 50 = 96 and fits; the third would
        // end at 102 + 30 = 132 and wraps.
        if (x > 0 && x + size.width() > available) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.frames.append(QRectF(QPointF(x, y), size));
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    // No spacing follows the last row, and no children give height 0.
    result.size = QSizeF(available, y + rowHeight);
    return result;
}

TagFlow::TagFlow(QWidget* parent, int spacing) : QLayout(parent), m_spacing(spacing)
{
    // Chips sit flush with their container; the style's window margins are not wanted here.
    setContentsMargins(0, 0, 0, 0);
}

TagFlow::~TagFlow()
{
    // QLayout leaves its items to the subclass, so they are deleted here; the widgets belong to
    // their parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TagFlow::setSpacing(int spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    invalidate();
}

void TagFlow::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

int TagFlow::count() const
{
    return int(m_items.size());
}

QLayoutItem* TagFlow::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end is a
    // normal call.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* TagFlow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations TagFlow::expandingDirections() const
{
    // The flow takes whatever width it is offered; its height follows from that width.
    return Qt::Horizontal;
}

TagFlow::Arrangement TagFlow::arrangeItems(int contentWidth, QList<QLayoutItem*>* placed) const
{
    QList<Measure> measures;
    measures.reserve(m_items.size());
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // Appended in step with measures, so that placed[i] belongs to frames[i] although hidden
        // items are skipped.
        if (placed != nullptr)
            placed->append(item);
        measures.append([item](std::optional<qreal> proposed) -> QSizeF {
            const QSize hint = item->sizeHint();
            if (!proposed)
                return hint;
            // Rounded down so that the child never exceeds its offer: 80.7 becomes 80.
            const int width = std::min(int(std::floor(*proposed)), item->maximumSize().width());
            const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : hint.height();
            return QSizeF(width, height);
        });
    }
    return arrange(contentWidth, m_spacing, measures);
}

int TagFlow::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int content = width - margins.left() - margins.right();
    return int(std::ceil(arrangeItems(content).size.height())) + margins.top() + margins.bottom();
}

QSize TagFlow::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = openWidth + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QSize TagFlow::minimumSize() const
{
    // Any width will do: a child wider than the row shortens. The height at a width comes from
    // heightForWidth.
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void TagFlow::setGeometry(const QRect& rect)
{
    // Must come first: it stores the rectangle that contentsRect then reads.
    QLayout::setGeometry(rect);
    const QRect content = contentsRect();
    QList<QLayoutItem*> placed;
    const Arrangement arrangement = arrangeItems(content.width(), &placed);
    for (qsizetype i = 0; i < placed.size(); ++i)
        placed[i]->setGeometry(arrangement.frames[i].toRect().translated(content.topLeft()));
}

} // namespace pelmora
