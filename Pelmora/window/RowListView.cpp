/*
 * Shows a long list of task rows, day headers and one completed header with widgets only for the
 * lines near the viewport. A new binding goes through measuring, line tops and scroll range to
 * relayout(), which picks the lines in range, reuses or binds their widgets and notes each one's
 * line in m_lineOf. place() turns those lines into geometry, mixing in old positions while a slide
 * runs. Scrolling and resizing enter at relayout(). Keyboard moves work on line numbers, scroll
 * the target into range and then focus its widget.
 */
#include "window/RowListView.h"

#include "platform/L10n.h"
#include "ui/Motion.h"
#include "window/CompletedSectionHeader.h"
#include "window/DayHeaderRow.h"

#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSet>
#include <QVariantAnimation>
#include <algorithm>

namespace pelmora {

namespace {

constexpr int slideDurationMs = 160;

} // namespace

RowListView::RowListView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("taskRows"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    measure();
}

RowListView::~RowListView()
{
    // Ends a slide while the members place() reads still exist; the animation is a child object
    // and would outlive them.
    finishSlide();
}

// Lines of one kind share one height, so the position of a line can be computed without a widget
// for it.
void RowListView::measure()
{
    m_taskHeight = TaskRow::standardHeight();
    m_dayHeight = DayHeaderRow::standardHeight();
    m_completedHeight = CompletedSectionHeader::standardHeight();
}

int RowListView::itemHeight(qsizetype index) const
{
    switch (m_binding.content.items[index].kind) {
    case TaskListItem::Kind::task:
        return m_taskHeight;
    case TaskListItem::Kind::dayHeader:
        return m_dayHeight;
    case TaskListItem::Kind::completedHeader:
        return m_completedHeight;
    }
    return m_taskHeight;
}

int RowListView::itemTop(qsizetype index) const
{
    return m_tops[size_t(index)];
}

int RowListView::contentHeight() const
{
    const size_t count = m_binding.content.items.size();
    // The last entry of m_tops includes the gap after the final line, which is taken off here. An
    // empty list is answered apart, as it would otherwise come out negative.
    return count == 0 ? 0 : m_tops[count] - spacing;
}

// Running sums with one entry more than there are lines. Heights 30 and 40 with a spacing of 2
// give 0, 32, 74, and so a content height of 72.
void RowListView::rebuildTops()
{
    const qsizetype count = m_binding.content.items.size();
    m_tops.assign(size_t(count) + 1, 0);
    for (qsizetype i = 0; i < count; ++i)
        m_tops[size_t(i) + 1] = m_tops[size_t(i)] + itemHeight(i) + spacing;
}

void RowListView::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(std::max(1, page));
    // When the list gets shorter the bar clamps its value, which comes back through
    // scrollContentsBy() into relayout(). The binding and the tops must therefore already agree
    // when this is called.
    bar->setRange(0, std::max(0, contentHeight() - page));
}

// Replaces everything the list shows. Old places and the focused line are read first, because the
// relayout moves and recycles the widgets they come from; focus is restored next, and the slide
// starts last, once the final places are known.
void RowListView::setBinding(Binding binding)
{
    // Where each line that is on screen now stands, by identity, for the slide.
    const bool slide = m_animateNext && isVisible() && !Motion::shared().isInstant();
    // The request counts for one binding only, even if that one could not be animated.
    m_animateNext = false;
    // Ending a running slide first makes the places recorded below final ones rather than ones
    // halfway.
    finishSlide();
    QHash<veltrum::Uuid, int> tasksBefore;
    QHash<QString, int> daysBefore;
    std::optional<int> completedBefore;
    if (slide) {
        for (auto it = m_liveTasks.cbegin(); it != m_liveTasks.cend(); ++it)
            tasksBefore.insert(it.key(), it.value()->y());
        for (auto it = m_liveDays.cbegin(); it != m_liveDays.cend(); ++it)
            daysBefore.insert(it.key(), it.value()->y());
        if (m_completedLive)
            completedBefore = m_completed->y();
    }

    std::optional<qsizetype> focusedLine;
    for (auto it = m_liveTasks.cbegin(); it != m_liveTasks.cend(); ++it) {
        if (it.value()->hasFocus())
            focusedLine = m_lineOf.value(it.value(), -1);
    }

    m_binding = std::move(binding);
    // Marks the bound task rows and day headers as out of date: relayout() binds again those whose
    // number in m_boundWith differs. It has to change before updateScrollRange(), which can
    // already cause a relayout.
    ++m_generation;
    measure();
    rebuildTops();
    updateScrollRange();
    relayout();

    // A focused row that went (its task deleted or moved away) hands the keyboard to the row now in its
    // place, so that deleting from the keyboard can go on down the list.
    if (focusedLine && *focusedLine >= 0 && hasFocus()) {
        const QList<qsizetype> lines = taskLines();
        const auto next = std::find_if(lines.cbegin(), lines.cend(), [&](qsizetype l) { return l >= *focusedLine; });
        if (next != lines.cend())
            moveFocusTo(*next);
        else if (!lines.isEmpty())
            moveFocusTo(lines.last());
    }

    if (!slide)
        return;
    // Only lines that had a widget before and after, and whose place changed, take part. A line
    // that just came into range has no old place and appears where it belongs.
    QHash<QWidget*, int> from;
    for (auto it = m_liveTasks.cbegin(); it != m_liveTasks.cend(); ++it) {
        if (tasksBefore.contains(it.key()) && tasksBefore.value(it.key()) != it.value()->y())
            from.insert(it.value(), tasksBefore.value(it.key()));
    }
    for (auto it = m_liveDays.cbegin(); it != m_liveDays.cend(); ++it) {
        if (daysBefore.contains(it.key()) && daysBefore.value(it.key()) != it.value()->y())
            from.insert(it.value(), daysBefore.value(it.key()));
    }
    if (m_completedLive && completedBefore && *completedBefore != m_completed->y())
        from.insert(m_completed, *completedBefore);
    startSlide(from);
}

void RowListView::animateNextChange(bool animate)
{
    m_animateNext = animate;
}

bool RowListView::isAnimating() const
{
    return m_slide && m_slide->state() == QAbstractAnimation::Running;
}

void RowListView::startSlide(const QHash<QWidget*, int>& from)
{
    if (from.isEmpty())
        return;
    m_slideFrom = from;
    m_slideProgress = 0;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(Motion::easeInOut());
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_slideProgress = value.toDouble();
        place();
    });
    connect(animation, &QAbstractAnimation::finished, this, &RowListView::finishSlide);
    m_slide = animation;
    // The relayout has already put the widgets at their new places. Setting them back in the same
    // turn, with progress 0, keeps the end state from flashing up before the first step.
    place();
    Motion::shared().start(animation, slideDurationMs, QAbstractAnimation::DeleteWhenStopped);
}

void RowListView::finishSlide()
{
    if (m_slide) {
        QVariantAnimation* slide = m_slide;
        // Cleared before stop(), so that a call coming back from the animation finds no slide to
        // stop again.
        m_slide = nullptr;
        slide->stop();
    }
    if (m_slideFrom.isEmpty())
        return;
    // Without old places, place() falls back to the plain line positions.
    m_slideFrom.clear();
    m_slideProgress = 1.0;
    place();
}

// Prefers a row from the pool, which still carries its former task until relayout() binds it.
// Signals are connected only on creation, so a reused row does not report twice.
TaskRow* RowListView::takeTaskRow()
{
    if (!m_freeTasks.isEmpty())
        return m_freeTasks.takeLast();
    auto* row = new TaskRow(viewport());
    ++m_counters.taskRowsCreated;
    connect(row, &TaskRow::toggleRequested, this, &RowListView::toggleRequested);
    connect(row, &TaskRow::deleteRequested, this, &RowListView::deleteRequested);
    connect(row, &TaskRow::selectRequested, this, &RowListView::selectRequested);
    return row;
}

DayHeaderRow* RowListView::takeDayHeader()
{
    if (!m_freeDays.isEmpty())
        return m_freeDays.takeLast();
    ++m_counters.dayHeadersCreated;
    return new DayHeaderRow(viewport());
}

void RowListView::recycle(QWidget* widget)
{
    // Keyboard focus stays in the list when its row scrolls away.
    if (widget->hasFocus())
        setFocus(Qt::OtherFocusReason);
    // Leaving m_lineOf matters as much as hiding, since place() shows whatever that map holds. An
    // entry left in m_slideFrom would pull the widget towards its former place on its next use.
    // The live maps are the caller's to clean.
    widget->hide();
    m_lineOf.remove(widget);
    m_slideFrom.remove(widget);
    if (auto* row = qobject_cast<TaskRow*>(widget))
        m_freeTasks.append(row);
    else if (auto* day = qobject_cast<DayHeaderRow*>(widget))
        m_freeDays.append(day);
}

// Brings the widgets in line with the scroll position. The live maps are swapped out and refilled:
// lines in range take their former widget back by task id or day key, or get one from the pool,
// and what nobody claimed is recycled.
void RowListView::relayout()
{
    const QList<TaskListItem>& items = m_binding.content.items;
    QHash<veltrum::Uuid, TaskRow*> previousTasks;
    previousTasks.swap(m_liveTasks);
    QHash<QString, DayHeaderRow*> previousDays;
    previousDays.swap(m_liveDays);
    const bool completedWasLive = m_completedLive;
    m_completedLive = false;
    // Rows of ids met twice in one list have no identity to keep; they are dropped on every pass.
    QList<TaskRow*> extras;
    // Such a row went back to the pool still shown; it must not linger where it stood.
    for (TaskRow* row : std::as_const(m_freeTasks)) {
        if (!row->isHidden())
            row->hide();
    }

    if (!items.isEmpty()) {
        // One screen of overscan above and below what is shown.
        const int page = std::max(1, viewport()->height());
        // With the bar at 500 and a page of 300, the range runs from 200 to 1100.
        const int value = verticalScrollBar()->value();
        const int top = value - page;
        const int bottom = value + 2 * page;
        const auto count = items.size();
        const auto end = m_tops.begin() + count;
        const qsizetype first =
            std::max<qsizetype>(0, (std::upper_bound(m_tops.begin(), end, top) - m_tops.begin()) - 1);
        // The first line that begins at or past the bottom; it is not part of the range itself.
        const qsizetype last =
            std::min<qsizetype>(count, std::lower_bound(m_tops.begin(), end, bottom) - m_tops.begin());

        // Rows that leave the range go back to the pools first, so those entering reuse them.
        QSet<veltrum::Uuid> wantedTasks;
        QSet<QString> wantedDays;
        for (qsizetype i = first; i < last; ++i) {
            const TaskListItem& item = items[i];
            if (item.kind == TaskListItem::Kind::task)
                wantedTasks.insert(m_binding.content.ids.at(item.task));
            else if (item.kind == TaskListItem::Kind::dayHeader)
                wantedDays.insert(item.dayKey);
        }
        for (auto it = previousTasks.begin(); it != previousTasks.end();) {
            if (wantedTasks.contains(it.key())) {
                ++it;
            } else {
                recycle(it.value());
                it = previousTasks.erase(it);
            }
        }
        for (auto it = previousDays.begin(); it != previousDays.end();) {
            if (wantedDays.contains(it.key())) {
                ++it;
            } else {
                recycle(it.value());
                it = previousDays.erase(it);
            }
        }

        for (qsizetype i = first; i < last; ++i) {
            const TaskListItem& item = items[i];
            switch (item.kind) {
            case TaskListItem::Kind::task: {
                const veltrum::Uuid id = m_binding.content.ids.at(item.task);
                // Null only between a change of the state's tasks and the binding that follows it in the same
                // turn: a row already showing the task stays as it is until then, and no new one is made.
                const veltrum::TodoTask* task = m_binding.content.task(item.task);
                // Taking the row out of the old map means a second line with the same id finds
                // none there, which is how duplicates are noticed below.
                TaskRow* row = previousTasks.take(id);
                if (!task && !row)
                    break;
                // m_liveTasks holds one row per id, so the row of a repeated id goes to the extras
                // instead of replacing the first.
                const bool duplicate = !row && m_liveTasks.contains(id);
                if (!row)
                    row = takeTaskRow();
                // A row from the pool may have been bound to another task in this same generation.
                if (task && (m_boundWith.value(row) != m_generation || row->task().id != id)) {
                    std::optional<veltrum::Project> project;
                    if (task->projectId) {
                        // A project id that is not in the binding leaves the row without a
                        // project.
                        const auto found = m_binding.projects.constFind(*task->projectId);
                        if (found != m_binding.projects.cend())
                            project = *found;
                    }
                    const bool selected = m_binding.selectedID == id;
                    if (row->setTask(*task, project, selected, m_binding.row))
                        ++m_counters.taskRowBinds;
                    // Noted even when setTask() returns false, so that scrolling within this
                    // generation does not bind the row again.
                    m_boundWith.insert(row, m_generation);
                }
                m_lineOf.insert(row, i);
                if (duplicate)
                    extras.append(row);
                else
                    m_liveTasks.insert(id, row);
                break;
            }
            case TaskListItem::Kind::dayHeader: {
                DayHeaderRow* day = previousDays.take(item.dayKey);
                if (!day)
                    day = takeDayHeader();
                // The label depends on today's date, the calendar and the language, so an
                // unchanged day key is not enough to skip this after a new binding.
                if (m_boundWith.value(day) != m_generation || day->dayKey() != item.dayKey) {
                    const TaskRowContext& context = m_binding.row;
                    day->setDay(item.dayKey,
                                L10n::dayLabel(item.dayKey, context.today, context.calendar, context.language));
                    m_boundWith.insert(day, m_generation);
                }
                m_lineOf.insert(day, i);
                m_liveDays.insert(item.dayKey, day);
                break;
            }
            case TaskListItem::Kind::completedHeader:
                // There is a single completed header, made when it first comes into range and
                // afterwards only hidden and shown.
                if (!m_completed) {
                    m_completed = new CompletedSectionHeader(viewport());
                    connect(m_completed, &CompletedSectionHeader::toggleRequested, this,
                            &RowListView::completedToggleRequested);
                }
                m_completed->setSection(m_binding.content.doneCount, m_binding.content.collapsed);
                m_lineOf.insert(m_completed, i);
                m_completedLive = true;
                break;
            }
        }
    }

    // With an empty list the sorting out above did not run, so the former rows are all still here.
    for (TaskRow* row : std::as_const(previousTasks))
        recycle(row);
    for (DayHeaderRow* day : std::as_const(previousDays))
        recycle(day);
    // The header has no pool, so what recycle() does for rows is done here by hand: focus, hiding
    // and its line.
    if (completedWasLive && !m_completedLive) {
        if (m_completed->hasFocus())
            setFocus(Qt::OtherFocusReason);
        m_completed->hide();
        m_lineOf.remove(m_completed);
    }
    place();
    // Extra rows are placed with the rest, then handed back so that the next pass starts clean.
    for (TaskRow* row : extras) {
        m_lineOf.remove(row);
        m_freeTasks.append(row);
    }
}

void RowListView::place()
{
    const int value = verticalScrollBar()->value();
    const int width = viewport()->width();
    for (auto it = m_lineOf.cbegin(); it != m_lineOf.cend(); ++it) {
        QWidget* widget = it.key();
        const qsizetype line = it.value();
        int y = itemTop(line) - value;
        const auto from = m_slideFrom.constFind(widget);
        // Going from 100 to 40 at a progress of 0.25 gives 100 + (40 - 100) * 0.25 = 85.
        if (from != m_slideFrom.cend())
            y = int(std::lround(*from + (y - *from) * m_slideProgress));
        widget->setGeometry(0, y, width, itemHeight(line));
        // isHidden() asks about the widget's own flag; isVisible() would also be false whenever
        // the list itself is not on screen.
        if (widget->isHidden())
            widget->show();
    }
}

QList<qsizetype> RowListView::taskLines() const
{
    QList<qsizetype> lines;
    const QList<TaskListItem>& items = m_binding.content.items;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].kind == TaskListItem::Kind::task)
            lines.append(i);
    return lines;
}

// The row that Tab should reach: the focused one, else the selected one if it has a shown widget,
// else the topmost in view. Null when none of these exists.
TaskRow* RowListView::currentRow() const
{
    for (TaskRow* row : m_liveTasks)
        if (row->hasFocus())
            return row;
    if (m_binding.selectedID)
        if (TaskRow* selected = m_liveTasks.value(*m_binding.selectedID); selected && selected->isVisible())
            return selected;
    // The first row whose top is in view.
    TaskRow* first = nullptr;
    // The map has no order, so the smallest y is searched for. Overscan rows count as visible to
    // Qt although they lie outside the viewport, hence the check of y.
    for (TaskRow* row : m_liveTasks) {
        if (!row->isVisible() || row->y() < 0 || row->y() >= viewport()->height())
            continue;
        if (first == nullptr || row->y() < first->y())
            first = row;
    }
    return first;
}

qsizetype RowListView::currentTaskLine(const QList<qsizetype>& lines) const
{
    const auto lineOfTask = [&](const veltrum::Uuid& id) -> qsizetype {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (m_binding.content.ids.at(m_binding.content.items[lines[i]].task) == id)
                return i;
        return -1;
    };
    for (TaskRow* row : m_liveTasks)
        if (row->hasFocus())
            return lineOfTask(row->task().id);
    if (m_binding.selectedID)
        return lineOfTask(*m_binding.selectedID);
    return -1;
}

QList<QWidget*> RowListView::tabStops() const
{
    QList<QWidget*> stops;
    if (TaskRow* row = currentRow())
        stops.append(row);
    if (CompletedSectionHeader* header = completedHeader();
        header && header->isVisible() && header->y() >= 0 && header->y() < viewport()->height())
        stops.append(header);
    // Tab order follows the screen from top to bottom, as the header can stand above or below the
    // row.
    std::sort(stops.begin(), stops.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return stops;
}

void RowListView::takeKeyboardFocus(Qt::FocusReason reason)
{
    if (TaskRow* row = currentRow())
        row->setFocus(reason);
    else
        setFocus(reason);
}

// The line must be a task line. Scrolling comes first because it runs relayout() through the
// scroll bar, which gives a task outside the range the row that is then focused.
void RowListView::moveFocusTo(qsizetype line)
{
    const veltrum::Uuid id = m_binding.content.ids.at(m_binding.content.items[line].task);
    scrollToTask(id);
    if (TaskRow* row = m_liveTasks.value(id))
        row->setFocus(Qt::OtherFocusReason);
}

void RowListView::moveTo(qsizetype line)
{
    // Copied before the signal, because the rebinding it causes replaces the items this line
    // number refers to.
    const veltrum::Uuid id = m_binding.content.ids.at(m_binding.content.items[line].task);
    moveFocusTo(line);
    // The state rebinds the list; the row keeps its widget (rows are known by their task) and so its focus.
    emit selectRequested(id);
}

void RowListView::keyPressEvent(QKeyEvent* event)
{
    const QList<qsizetype> lines = taskLines();
    // Arrow keys on the number pad carry the keypad modifier, which must not count as a shortcut.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (lines.isEmpty() || !plain) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const qsizetype current = currentTaskLine(lines);
    const qsizetype last = lines.size() - 1;
    // A row that has the keyboard but is not the selected task is selected first by an arrow key, so that
    // the first Down after start selects the row the focus is on.
    bool focusedUnselected = false;
    for (TaskRow* row : m_liveTasks)
        if (row->hasFocus())
            focusedUnselected = m_binding.selectedID != row->task().id;
    // Tasks in one page of the list, at least one.
    const qsizetype page = std::max<qsizetype>(1, viewport()->height() / std::max(1, m_taskHeight + spacing) - 1);
    qsizetype target = -1;
    switch (event->key()) {
    case Qt::Key_Down:
        // With nothing current, the first task is the target. At position 3 of more than four
        // tasks Down goes to 4, but stays on 3 while that row is focused and not selected.
        target = current < 0 ? 0 : focusedUnselected ? current : std::min(current + 1, last);
        break;
    case Qt::Key_Up:
        target = current < 0 ? 0 : focusedUnselected ? current : std::max<qsizetype>(current - 1, 0);
        break;
    case Qt::Key_PageDown:
        // With a viewport of 600 and 40 per line, a page is 600 / 40 - 1 = 14, so from position 3
        // of 30 the target is 17, and without a current task it is 14.
        target = current < 0 ? std::min(page, last) : std::min(current + page, last);
        break;
    case Qt::Key_PageUp:
        target = current < 0 ? 0 : std::max<qsizetype>(current - page, 0);
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = last;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    // The target is a position among the tasks and has to be turned back into a line of the list.
    moveTo(lines[target]);
}

// Scrolls no further than needed and returns false if the task is not in the list. For a repeated
// id the first line counts.
bool RowListView::scrollToTask(const veltrum::Uuid& id)
{
    const QList<TaskListItem>& items = m_binding.content.items;
    const auto found = std::find_if(items.cbegin(), items.cend(), [&](const TaskListItem& item) {
        return item.kind == TaskListItem::Kind::task && m_binding.content.ids.at(item.task) == id;
    });
    if (found == items.cend())
        return false;
    const qsizetype index = found - items.cbegin();
    const int top = itemTop(index);
    const int bottom = top + itemHeight(index);
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    // With the bar at 100 and a page of 300, a line from 380 to 420 ends past 400, so the bar
    // moves to 420 - 300 = 120. A line already in full view moves nothing.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + page)
        bar->setValue(bottom - page);
    return true;
}

CompletedSectionHeader* RowListView::completedHeader() const
{
    // Null while the header is out of range, even if its widget exists.
    return m_completedLive ? m_completed : nullptr;
}

QList<QWidget*> RowListView::liveWidgets() const
{
    return m_lineOf.keys();
}

void RowListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    relayout();
}

void RowListView::scrollContentsBy(int, int)
{
    // A slide is about places on screen; scrolling ends it where it would have ended.
    if (!m_slideFrom.isEmpty())
        finishSlide();
    // The scrolled distance is not used: places are worked out from the bar's value, and lines
    // entering or leaving the range change widgets on the way.
    relayout();
}

void RowListView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        // Standard heights are read again after a font change. The order counts, since the tops
        // are sums of these heights and the scroll range is taken from the tops.
        measure();
        rebuildTops();
        updateScrollRange();
        relayout();
    }
    QAbstractScrollArea::changeEvent(event);
}

} // namespace pelmora
