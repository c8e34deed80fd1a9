#pragma once

#include "model/Project.h"
#include "window/TaskListContent.h"
#include "window/TaskRow.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace pelmora {

class CompletedSectionHeader;
class DayHeaderRow;

// The scrolling list of the task list pane. It holds the list's lines as a flat vector and creates widgets
// only for the lines in view plus one screen above and below, taking them from per-kind pools and binding
// them anew; scrolling through any number of tasks creates no widget once the pools are warm.
//
// Every kind of line has one height (a task row's is measured from the fonts), so a line's top is a prefix
// sum and the lines in view are found by binary search. A task's row is identified by the task's id: a row
// that stays in view across a refresh is the same widget, keeping hover and focus.
class RowListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit RowListView(QWidget* parent = nullptr);
    ~RowListView() override;

    // Everything the rows are bound with; replaced as a whole on every refresh.
    struct Binding {
        TaskListContent content;
        TaskRowContext row;
        // The file's projects by id (the first of each id).
        QHash<veltrum::Uuid, veltrum::Project> projects;
        std::optional<veltrum::Uuid> selectedID;
    };
    void setBinding(Binding binding);
    const Binding& binding() const { return m_binding; }

    // The next binding slides rows that stay to their new places (ticking a task, folding the section);
    // other changes, and every change under reduced motion, land at once. False withdraws the request.
    void animateNextChange(bool animate = true);
    bool isAnimating() const;

    // Scrolls the least distance that shows the task's row, without animation. False, scrolling nothing,
    // when the list has no line for the task (a folded section, another list).
    bool scrollToTask(const veltrum::Uuid& id);

    // Keyboard. The list is one stop of the window's Tab order: its current row, which is the focused row,
    // else the selected task's row, else the first row in view (and the Completed heading beside it).
    // Up and Down, Page Up and Page Down, Home and End move the selection between tasks and take the focus
    // along; a row keeps the keyboard when it scrolls out of view only as far as the list itself.
    QList<QWidget*> tabStops() const;
    // Puts the keyboard focus into the list: on its current row, or on the list itself without rows.
    void takeKeyboardFocus(Qt::FocusReason reason = Qt::OtherFocusReason);

    // Live widgets, for tests and for the pane: the row of a task (none when it is out of view), the
    // Completed heading, the day headings, and every widget now placed.
    TaskRow* taskRow(const veltrum::Uuid& id) const { return m_liveTasks.value(id); }
    CompletedSectionHeader* completedHeader() const;
    DayHeaderRow* dayHeader(const QString& dayKey) const { return m_liveDays.value(dayKey); }
    QList<QWidget*> liveWidgets() const;
    int liveTaskRowCount() const { return int(m_liveTasks.size()); }

    // Geometry of the lines in content coordinates.
    int itemTop(qsizetype index) const;
    int itemHeight(qsizetype index) const;
    int contentHeight() const;
    static constexpr int spacing = 2;

    struct Counters {
        int taskRowsCreated = 0;
        int dayHeadersCreated = 0;
        // Binds that changed what a row shows.
        int taskRowBinds = 0;
    };
    const Counters& counters() const { return m_counters; }
    void resetCounters() { m_counters = {}; }

signals:
    void toggleRequested(const veltrum::Uuid& id);
    void deleteRequested(const veltrum::Uuid& id);
    void selectRequested(const veltrum::Uuid& id);
    void completedToggleRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    // Indexes into the lines of the tasks, in order, and of the current row's task among them (-1: none).
    QList<qsizetype> taskLines() const;
    qsizetype currentTaskLine(const QList<qsizetype>& lines) const;
    TaskRow* currentRow() const;
    // Selects the task of a line, scrolls it into view and gives its row the keyboard.
    void moveTo(qsizetype line);
    // The same without selecting.
    void moveFocusTo(qsizetype line);
    void measure();
    void rebuildTops();
    void updateScrollRange();
    // Finds the lines in view, recycles what left it, binds and places what is in it.
    void relayout();
    void place();
    TaskRow* takeTaskRow();
    DayHeaderRow* takeDayHeader();
    void recycle(QWidget* widget);
    void startSlide(const QHash<QWidget*, int>& before);
    void finishSlide();

    Binding m_binding;
    quint64 m_generation = 0;
    std::vector<int> m_tops;
    int m_taskHeight = 0;
    int m_dayHeight = 0;
    int m_completedHeight = 0;

    QHash<veltrum::Uuid, TaskRow*> m_liveTasks;
    QHash<QString, DayHeaderRow*> m_liveDays;
    CompletedSectionHeader* m_completed = nullptr;
    bool m_completedLive = false;
    // Index of the line each live widget shows, and the binding generation it was bound with.
    QHash<QWidget*, qsizetype> m_lineOf;
    QHash<QWidget*, quint64> m_boundWith;
    QList<TaskRow*> m_freeTasks;
    QList<DayHeaderRow*> m_freeDays;

    bool m_animateNext = false;
    QPointer<QVariantAnimation> m_slide;
    // Viewport y each sliding widget starts from.
    QHash<QWidget*, int> m_slideFrom;
    qreal m_slideProgress = 1.0;

    Counters m_counters;
};

} // namespace pelmora
