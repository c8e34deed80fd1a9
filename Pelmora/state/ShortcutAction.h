#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace pelmora {

// The actions a user can bind to a key combination. Declaration order matters: it is the order of the
// settings rows, of the conflict search and of the in-window dispatch.
enum class ShortcutAction {
    quickAdd,
    newTask,
    today,
    upcoming,
    inbox,
    completed,
    toggleTask,
    deleteTask,
    previousTask,
    nextTask,
    undoDelete,
    redoDelete,
    closeDetails,
};

namespace ShortcutActions {

// All thirteen, in declaration order.
const QList<ShortcutAction>& allCases();
// The case name; it keys the stored bindings.
QString rawValue(ShortcutAction action);
std::optional<ShortcutAction> fromRawValue(const QString& text);
// The English title, the lookup key of its translation.
QString englishTitle(ShortcutAction action);
// The title in the interface language, looked up on every call.
QString title(ShortcutAction action);

} // namespace ShortcutActions
} // namespace pelmora
