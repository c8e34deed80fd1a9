#pragma once

#include <QList>

class QWidget;

namespace pelmora {

// Tab order by the screen: the window's parts in the order given (problem lines, sidebar, task list,
// drawer, banner), and within each part its controls from top to bottom and, on one line, from left to
// right. Qt's own order is the order in which widgets were made, which mixes rows made later (projects,
// tasks scrolled into view) with everything else.
//
// A stop is a visible, enabled control that takes focus by Tab and draws a focus ring; plain scroll
// containers are passed through to their content, and the task list contributes only its current row
// (RowListView::tabStops), so that Tab never rests where nothing shows it.
namespace ScreenTabOrder {

// The stops of the parts in order.
QList<QWidget*> stops(const QList<QWidget*>& parts);

// The stop after (or before) `current` in `stops`, wrapping round; none when `current` is not among them
// and not inside a part's stop (a row's own child, say).
QWidget* next(QWidget* current, const QList<QWidget*>& stops, bool forward);

} // namespace ScreenTabOrder

} // namespace pelmora
