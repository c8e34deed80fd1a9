/*
 * Lets a sidebar row take drops of tasks and projects by filtering the row's events. Drag enter
 * works out what is being dragged, each move refreshes the highlight and the answer to the drag,
 * and leave or drop clears both. performDrop() checks everything again, reads the data and queues
 * finishDrop(), which changes the state. A drop can therefore be accepted and still fail
 * afterwards, in which case the user learns of it through the state's drop error.
 */
#include "window/TaskProjectDropDelegate.h"

#include "platform/L10n.h"
#include "state/AppState.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <syslog.h>

namespace pelmora {

namespace {

TaskProjectDropDelegate::SystemLog& systemLog()
{
    // One sink shared by every delegate, which setSystemLog() replaces for all of them. The fixed
    // "%s" keeps percent signs in the line from being read as format codes.
    static TaskProjectDropDelegate::SystemLog log = [](const QString& line) {
        syslog(LOG_ERR, "%s", line.toUtf8().constData());
    };
    return log;
}

} // namespace

TaskProjectDropDelegate::TaskProjectDropDelegate(AppState& state, const veltrum::Uuid& projectID, QWidget* row,
                                                 Highlight highlight)
    : QObject(row), m_state(&state), m_projectID(projectID), m_row(row), m_highlight(std::move(highlight)),
      m_sourceOf([](const QDropEvent* event) { return event->source(); })
{
    row->setAcceptDrops(true);
    row->installEventFilter(this);
}

void TaskProjectDropDelegate::setSystemLog(SystemLog log)
{
    systemLog() = std::move(log);
}

std::optional<SidebarDrop::Kind> TaskProjectDropDelegate::kindOf(const QDropEvent* event) const
{
    // Only drags of our own widgets: nothing else may speak for these formats.
    if (!qobject_cast<QWidget*>(m_sourceOf(event)))
        return std::nullopt;
    return SidebarDrop::kind(event->mimeData());
}

bool TaskProjectDropDelegate::projectExists() const
{
    const QList<veltrum::Project>& projects = m_state->file().projects;
    return std::any_of(projects.cbegin(), projects.cend(),
                       [this](const veltrum::Project& p) { return p.id == m_projectID; });
}

// Asked again on every move, so a drag stops being accepted if editing is turned off or the
// project disappears while it hovers.
bool TaskProjectDropDelegate::acceptsHover() const
{
    return m_hoverKind && m_state && m_state->canEdit() && projectExists();
}

void TaskProjectDropDelegate::setTargeted(bool targeted)
{
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    if (m_highlight.setTargeted)
        m_highlight.setTargeted(targeted);
}

void TaskProjectDropDelegate::updateHighlight(const QDropEvent* event)
{
    setTargeted(acceptsHover());
    QString key = QStringLiteral("Move here");
    // A dragged project is placed before or after this one, depending on the pointer's height in
    // the row. A pointer exactly at placeAfterFrom means after, and performDrop() uses the same
    // limit, so the label matches the result.
    if (m_hoverKind == SidebarDrop::Kind::project)
        key = event->position().y() < placeAfterFrom ? QStringLiteral("Place before") : QStringLiteral("Place after");
    // Always handed on: the row may have put its resting label back since (a language change), and the
    // row's setter skips a text it already shows.
    m_label = L10n::tr(key);
    if (m_highlight.setLabel)
        m_highlight.setLabel(m_label);
}

void TaskProjectDropDelegate::clearHighlight()
{
    // The label keeps its last text; the row shows it only while targeted.
    setTargeted(false);
    m_hoverKind.reset();
}

// Drag events of the row are consumed by returning true, so its own handlers do not see them.
// Other events take the normal path.
bool TaskProjectDropDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_row || !m_state)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // The kind is read once on entering and kept for the moves that follow, until
        // clearHighlight() resets it.
        if (event->type() == QEvent::DragEnter)
            m_hoverKind = kindOf(drag);
        updateHighlight(drag);
        if (acceptsHover()) {
            drag->setDropAction(Qt::MoveAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        clearHighlight();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (performDrop(drop)) {
            drop->setDropAction(Qt::MoveAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

bool TaskProjectDropDelegate::performDrop(const QDropEvent* event)
{
    // Comes first so that the highlight goes away on the refused paths too. It also resets
    // m_hoverKind, which is why the kind is read from the event again below.
    clearHighlight();
    if (!m_state->canEdit() || !projectExists())
        return false;
    const std::optional<SidebarDrop::Kind> kind = kindOf(event);
    if (!kind)
        return false;
    m_state->setDropError(std::nullopt);
    // The placement is fixed now, where the user let go.
    const bool after = event->position().y() >= placeAfterFrom;
    const QStringList types = event->mimeData()->formats();
    const std::optional<SidebarDropLoad> loaded = SidebarDrop::load(event->mimeData());
    // No result at all refuses the drop. A result without a drop in it is still accepted here, and
    // finishDrop() reports its error.
    if (!loaded)
        return false;
    // Qt hands the data over at once; the drop is still applied after this event, as a second step.
    QMetaObject::invokeMethod(
        this,
        [this, drop = loaded->drop, error = loaded->error, types = types.join(QStringLiteral(", ")), after] {
            finishDrop(drop, error, types, after);
        },
        Qt::QueuedConnection);
    return true;
}

void TaskProjectDropDelegate::finishDrop(std::optional<SidebarDrop> drop, const QString& error, const QString& types,
                                         bool after)
{
    // Checked again because the state may have gone between the drop and this queued call.
    if (!m_state)
        return;
    if (!drop) {
        // Both values go into one arg() call, so a "%2" inside the format names is not taken for a
        // placeholder.
        systemLog()(QStringLiteral("Pelmora drop failed (%1): %2").arg(types, error));
        m_state->setDropError(L10n::tr(QStringLiteral("Could not complete the move. Please try dragging again.")));
        return;
    }
    // The state may have changed since the drop was queued; when apply() reports failure, the user
    // is asked to drag again.
    if (!drop->apply(*m_state, m_projectID, after))
        m_state->setDropError(L10n::tr(QStringLiteral("The task or project changed. Please try dragging again.")));
}

} // namespace pelmora
