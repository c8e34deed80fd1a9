/*
 * Puts one project's name, colour and count into the base row, and turns a left press that travels
 * far enough into a drag. The press records where it began, and the move measures from there. The
 * drag runs inside that move event, so deleting the row has to wait for it; two flags carry this
 * between the drag and the removal.
 */
#include "window/ProjectNavRow.h"

#include "platform/L10n.h"
#include "ui/Theme.h"
#include "window/DragPayloads.h"
#include "window/TaskProjectDropDelegate.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>
#include <QPointer>

namespace pelmora {

ProjectNavRow::ProjectNavRow(const veltrum::Uuid& projectID, QWidget* parent) : NavRow(parent), m_projectID(projectID)
{
    setObjectName(QStringLiteral("projectRow"));
    setInlineCount(true);
    retranslate();
}

void ProjectNavRow::showProject(const veltrum::Project& project, int count, bool selected)
{
    setDotColor(colorFromHex(project.color));
    setCount(count);
    setSelected(selected);
    if (m_name != project.name || title() != project.name) {
        m_name = project.name;
        setTitle(project.name);
        retranslate();
    }
}

void ProjectNavRow::retranslate()
{
    // Fixed text: no markup can come in with it.
    setToolTip(L10n::tr(QStringLiteral("Drop a task to assign it · Drag to reorder · Select to edit in details")));
    setAccessibleDescription(L10n::format(L10n::tr(QStringLiteral("Drop a task here to assign it to %@")), m_name));
    // While a drag hovers, the delegate's callback owns the label, so a language change leaves it
    // alone.
    if (!isDropTargeted())
        setDropLabel(restingDropLabel());
}

void ProjectNavRow::acceptDrops(AppState& state)
{
    // The delegate is the row's child and writes only the row's own look.
    new TaskProjectDropDelegate(
        state, m_projectID, this,
        {[this](bool targeted) { setDropTargeted(targeted); }, [this](const QString& label) { setDropLabel(label); }});
}

void ProjectNavRow::retire()
{
    if (m_dragging) {
        m_retired = true;
        hide();
        return;
    }
    // The row is gone when this returns, so the caller must not touch it again.
    delete this;
}

void ProjectNavRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPosition = event->position().toPoint();
    }
    NavRow::mousePressEvent(event);
}

void ProjectNavRow::mouseMoveEvent(QMouseEvent* event)
{
    // With a start distance of 10, moving 6 across and 3 down sums to 9 and stays a press; 6 and 4
    // start the drag.
    if (!m_pressed || m_dragging || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        NavRow::mouseMoveEvent(event);
        return;
    }
    startDrag();
}

void ProjectNavRow::startDrag()
{
    // A drag is not a click: letting go after it selects nothing.
    m_pressed = false;
    setDown(false);
    auto* drag = new QDrag(this);
    drag->setMimeData(ProjectDragPayload{m_projectID}.mimeData());
    // The row itself follows the pointer.
    const QPixmap preview = grab();
    drag->setPixmap(preview);
    // The picture is the whole row, so the press point keeps it under the pointer where it was
    // grabbed.
    drag->setHotSpot(m_pressPosition);
    m_dragging = true;
    drag->exec(Qt::MoveAction);
    m_dragging = false;
    // Deferred, because this row's mouseMoveEvent() is still on the stack.
    if (m_retired)
        deleteLater();
}

} // namespace pelmora
