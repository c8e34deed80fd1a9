#pragma once

namespace pelmora {

// Installs, once per process, the accessibility interfaces of the task list's own widgets: the task row
// with its two named actions, its text items, the complete button's value, the list title as a heading,
// the completion line as one element, and the Completed section's heading. Widgets call it when created.
void installWindowAccessibility();

} // namespace pelmora
