/*
 * Gives out a selection's project id and hashes selections consistently with their equality.
 */
#include "model/ListSelection.h"

#include <QHashFunctions>

namespace veltrum {

std::optional<Uuid> ListSelection::projectId() const
{
    if (m_kind != Kind::project)
        return std::nullopt;
    return m_projectId;
}

size_t qHash(const ListSelection& selection, size_t seed) noexcept
{
    // projectId() holds a value whenever isProject() is true, so the dereference is valid.
    if (selection.isProject())
        return qHashMulti(seed, static_cast<int>(selection.kind()), *selection.projectId());
    return qHashMulti(seed, static_cast<int>(selection.kind()));
}

} // namespace veltrum
