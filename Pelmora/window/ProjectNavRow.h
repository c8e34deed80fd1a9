#pragma once

#include "model/Project.h"
#include "support/Uuid.h"
#include "window/NavRow.h"

#include <QPoint>

namespace pelmora {

class AppState;

// The sidebar row of one project: its colour's dot, its name with the count inline, a tooltip about
// dragging, and an accessibility hint that names the project. One row lives per project id for as long as
// the project does, so its drop state survives redraws. Dragging the row carries its project (to reorder);
// tasks and projects dropped on it are handled by its TaskProjectDropDelegate.
class ProjectNavRow : public NavRow {
    Q_OBJECT
public:
    explicit ProjectNavRow(const veltrum::Uuid& projectID, QWidget* parent = nullptr);

    const veltrum::Uuid& projectID() const { return m_projectID; }
    // Shows the project as stored now.
    void showProject(const veltrum::Project& project, int count, bool selected);
    void retranslate();

    // Makes the row a drop target for tasks and projects over `state`.
    void acceptDrops(AppState& state);

    // While the row's own drag runs (its event loop is inside a mouse event of the row).
    bool isDragging() const { return m_dragging; }
    // Removes the row once its project is gone: at once, or, while its drag runs, when the drag ends (the
    // drag belongs to the row, and deleting it under the drag's own loop would pull the drag away).
    void retire();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void startDrag();

    veltrum::Uuid m_projectID;
    QString m_name;
    QPoint m_pressPosition;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_retired = false;
};

} // namespace pelmora
