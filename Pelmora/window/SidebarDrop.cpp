/*
 * Turns the MIME data of a drag into a task or project drop and carries it out on the state.
 * kind() looks only at the offered formats, load() decodes the bytes of the format it found, and
 * apply() hands the decoded payload to AppState, whose answer decides the result.
 */
#include "window/SidebarDrop.h"

#include "state/AppState.h"

#include <QMimeData>

namespace pelmora {

std::optional<SidebarDrop::Kind> SidebarDrop::kind(const QList<QStringList>& itemFormats)
{
    if (itemFormats.size() != 1)
        return std::nullopt;
    const bool task = itemFormats.first().contains(TaskDragPayload::mimeType());
    const bool project = itemFormats.first().contains(ProjectDragPayload::mimeType());
    // Equal flags mean neither format or both. An item offering task and project data at once is
    // ambiguous and gets no kind, just like one offering only text.
    if (task == project)
        return std::nullopt;
    return task ? Kind::task : Kind::project;
}

std::optional<SidebarDrop::Kind> SidebarDrop::kind(const QMimeData* mime)
{
    // A Qt drag carries one item.
    return mime ? kind(QList<QStringList>{mime->formats()}) : std::nullopt;
}

std::optional<SidebarDropLoad> SidebarDrop::load(const QMimeData* mime)
{
    const std::optional<Kind> found = kind(mime);
    if (!found)
        return std::nullopt;
    SidebarDropLoad loaded;
    if (*found == Kind::project) {
        // A failed decode leaves drop empty, but the caller still gets a value, unlike when there
        // is no kind.
        if (const auto payload = ProjectDragPayload::decode(mime->data(ProjectDragPayload::mimeType()), &loaded.error))
            loaded.drop = SidebarDrop(*payload);
    } else {
        if (const auto payload = TaskDragPayload::decode(mime->data(TaskDragPayload::mimeType()), &loaded.error))
            loaded.drop = SidebarDrop(*payload);
    }
    return loaded;
}

bool SidebarDrop::apply(AppState& state, const veltrum::Uuid& target, bool after) const
{
    // A task goes into the project as a whole, so after plays no part here.
    if (const auto* task = std::get_if<TaskDragPayload>(&m_payload))
        return state.assignTask(task->taskID, target);
    const auto& project = std::get<ProjectDragPayload>(m_payload);
    if (project.projectID == target) {
        // Onto itself: nothing to move, but still only while editing is allowed and the project exists.
        if (!state.canEdit())
            return false;
        const QList<veltrum::Project>& projects = state.file().projects;
        return std::any_of(projects.cbegin(), projects.cend(),
                           [&](const veltrum::Project& p) { return p.id == target; });
    }
    return state.moveProject(project.projectID, target, after);
}

} // namespace pelmora
