#pragma once

#include "window/DragPayloads.h"

#include <QList>
#include <QStringList>
#include <optional>
#include <variant>

class QMimeData;

namespace pelmora {

class AppState;
struct SidebarDropLoad;

// A drop on a sidebar project: a task to move into the project, or a project to place before or after it.
class SidebarDrop {
public:
    enum class Kind { task, project };

    explicit SidebarDrop(TaskDragPayload task) : m_payload(task) {}
    explicit SidebarDrop(ProjectDragPayload project) : m_payload(project) {}

    Kind kind() const { return std::holds_alternative<TaskDragPayload>(m_payload) ? Kind::task : Kind::project; }
    const std::variant<TaskDragPayload, ProjectDragPayload>& payload() const { return m_payload; }

    // Exactly one item offering exactly one of the two formats; anything else is no kind.
    static std::optional<Kind> kind(const QList<QStringList>& itemFormats);
    static std::optional<Kind> kind(const QMimeData* mime);

    // Absent when there is nothing to load (no kind); else the decoded drop or the decoding error.
    static std::optional<SidebarDropLoad> load(const QMimeData* mime);

    // True when done (also when nothing changed), false when the state refused it.
    bool apply(AppState& state, const veltrum::Uuid& target, bool after) const;

private:
    std::variant<TaskDragPayload, ProjectDragPayload> m_payload;
};

struct SidebarDropLoad {
    std::optional<SidebarDrop> drop;
    QString error;
};

} // namespace pelmora
