#pragma once

namespace pelmora {

// Installs, once per process, the accessibility interfaces of the task editing widgets: section headings
// with their value, priority segments with the selected state, the title button with the stored title as
// its value, and the subtask title with its named edit action. Widgets call it when created.
void installEditingAccessibility();

} // namespace pelmora
