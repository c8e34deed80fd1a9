/*
 * Creates the two tag filter widgets over one shared state and passes each to its place in the
 * header.
 */
#include "shell/TagFilterPlacement.h"

#include "tags/ActiveTagFilters.h"
#include "tags/TagFilterButton.h"
#include "window/TaskListHeader.h"

namespace pelmora {

void placeTagFilters(TaskListHeader& header, AppState* state)
{
    header.setFilterButton(new TagFilterButton(state));
    header.setActiveFilters(new ActiveTagFilters(state));
}

} // namespace pelmora
