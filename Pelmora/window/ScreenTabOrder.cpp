#include "window/ScreenTabOrder.h"

#include "window/RowListView.h"

#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace pelmora::ScreenTabOrder {

namespace {

bool takesTab(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->focusProxy() == nullptr;
}

// Controls of one part in screen order: by the middle of their height, and those whose middles fall within
// the first one's height make one line, read from left to right.
void sortByScreen(QList<QWidget*>& widgets, const QWidget* part)
{
    struct Placed {
        QWidget* widget;
        QRect rect;
    };
    QList<Placed> placed;
    for (QWidget* widget : widgets)
        placed.append({widget, QRect(widget->mapTo(part->window(), QPoint(0, 0)), widget->size())});
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.rect.center().y() < b.rect.center().y(); });
    widgets.clear();
    for (qsizetype start = 0; start < placed.size();) {
        qsizetype end = start + 1;
        const QRect& first = placed[start].rect;
        while (end < placed.size() && placed[end].rect.center().y() <= first.bottom())
            ++end;
        std::stable_sort(placed.begin() + start, placed.begin() + end,
                         [](const Placed& a, const Placed& b) { return a.rect.x() < b.rect.x(); });
        for (qsizetype i = start; i < end; ++i)
            widgets.append(placed[i].widget);
        start = end;
    }
}

void collect(QWidget* widget, QList<QWidget*>& into)
{
    if (widget->isWindow() || widget->isHidden() || !widget->isEnabled())
        return;
    if (auto* rows = qobject_cast<RowListView*>(widget)) {
        into.append(rows->tabStops());
        return;
    }
    // A scroll container is no stop of its own (it draws no ring); its content is.
    const bool container = qobject_cast<QScrollArea*>(widget) != nullptr;
    if (!container && takesTab(widget))
        into.append(widget);
    for (QObject* child : widget->children())
        if (auto* childWidget = qobject_cast<QWidget*>(child))
            collect(childWidget, into);
}

} // namespace

QList<QWidget*> stops(const QList<QWidget*>& parts)
{
    QList<QWidget*> all;
    for (QWidget* part : parts) {
        if (part == nullptr || !part->isVisible())
            continue;
        QList<QWidget*> found;
        collect(part, found);
        sortByScreen(found, part);
        all.append(found);
    }
    return all;
}

QWidget* next(QWidget* current, const QList<QWidget*>& stops, bool forward)
{
    if (current == nullptr || stops.isEmpty())
        return nullptr;
    qsizetype index = stops.indexOf(current);
    if (index < 0) {
        // The list itself holds the focus (its row scrolled away): it stands where its rows do.
        for (qsizetype i = 0; i < stops.size() && index < 0; ++i)
            if (stops[i]->parentWidget() != nullptr && stops[i]->parentWidget()->parentWidget() == current)
                index = i;
    }
    if (index < 0)
        return nullptr;
    const qsizetype count = stops.size();
    return stops[(index + (forward ? 1 : count - 1)) % count];
}

} // namespace pelmora::ScreenTabOrder
