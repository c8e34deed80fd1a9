#include "state/AppState.h"

namespace pelmora {

void AppState::setSelection(const veltrum::ListSelection& selection)
{
    assign(m_selection, selection, Aspect::selection, &AppState::selectionChanged);
}

void AppState::setSelectedID(const OptionalId& id)
{
    assign(m_selectedID, id, Aspect::selection, &AppState::selectedIDChanged);
}

} // namespace pelmora
