#pragma once

#include "window/TaskListHeaderModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace pelmora {

class CompletionProgress;
class ListTitle;

// The top block of the task list: the list's name as a large title with a tilted symbol tile, the small
// line above it and the subtitle under it, Today's date, then the completion line. The tag views fill
// two places of it: the filter button beside the completion line, and the chips of the active filter under
// it; each shows only while its rule holds.
class TaskListHeader : public QWidget {
    Q_OBJECT
public:
    explicit TaskListHeader(QWidget* parent = nullptr);

    void setContent(const QString& title, const TaskListHeaderModel& model);
    const TaskListHeaderModel& model() const { return m_model; }
    // The width of the whole pane, which decides whether the tile shows.
    void setPaneWidth(int width);
    bool showsIcon() const;
    // Where the tile is drawn (empty without it).
    QRect tileRect() const { return m_tile; }

    // The header takes ownership; nullptr removes it. Shown while at least one tag has a value.
    void setFilterButton(QWidget* button);
    QWidget* filterButton() const { return m_filterButton; }
    // Shown while the list's filter is active.
    void setActiveFilters(QWidget* chips);
    QWidget* activeFilters() const { return m_activeFilters; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int tileSize = 64;
    static constexpr qreal tileRadius = 22;
    static constexpr qreal tileAngle = -8;
    static constexpr int symbolSize = 31;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Geometry {
        QRect eyebrow, title, date, subtitle, tile, progress, filterButton, activeFilters;
        int height = 0;
    };
    // Where everything goes at a width; nothing is moved.
    Geometry arrange(int width) const;
    void applyGeometry();
    void refreshSlots();

    TaskListHeaderModel m_model;
    int m_paneWidth = 0;
    QLabel* m_eyebrow = nullptr;
    ListTitle* m_title = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_subtitle = nullptr;
    CompletionProgress* m_progress = nullptr;
    QPointer<QWidget> m_filterButton;
    QPointer<QWidget> m_activeFilters;
    QRect m_tile;
};

} // namespace pelmora
