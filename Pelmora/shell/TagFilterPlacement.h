#pragma once

namespace pelmora {

class AppState;
class TaskListHeader;

// Gives the task list header its tag filter: the filter button and the active filter row, which the
// header shows under its own rules.
void placeTagFilters(TaskListHeader& header, AppState* state);

} // namespace pelmora
