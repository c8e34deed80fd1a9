#pragma once

#include "support/Uuid.h"

#include <QtGlobal>
#include <functional>
#include <optional>

namespace veltrum {

// The list the main window shows. Hashable: the tag filters of the lists are keyed by it.
class ListSelection {
public:
    // Declaration order matters: the hash starts with the position.
    enum class Kind { today, upcoming, inbox, completed, project };

    static ListSelection today() { return ListSelection(Kind::today); }
    static ListSelection upcoming() { return ListSelection(Kind::upcoming); }
    static ListSelection inbox() { return ListSelection(Kind::inbox); }
    static ListSelection completed() { return ListSelection(Kind::completed); }
    static ListSelection project(const Uuid& id) { return ListSelection(Kind::project, id); }

    Kind kind() const { return m_kind; }
    bool isProject() const { return m_kind == Kind::project; }
    // The project's id for `project`, nothing for the other lists.
    std::optional<Uuid> projectId() const;

    // Only `project` carries an id (nil for the others), so memberwise equality is the case's equality.
    friend bool operator==(const ListSelection&, const ListSelection&) = default;

private:
    explicit ListSelection(Kind kind, const Uuid& id = Uuid()) : m_kind(kind), m_projectId(id) {}

    Kind m_kind;
    Uuid m_projectId;
};

size_t qHash(const ListSelection& selection, size_t seed = 0) noexcept;

} // namespace veltrum

template <> struct std::hash<veltrum::ListSelection> {
    size_t operator()(const veltrum::ListSelection& s) const noexcept { return veltrum::qHash(s); }
};
