/*
 * Ties each shortcut action to its stored name and its title through one table. Going from an
 * action to its text indexes the table by the enum's number, while fromRawValue searches it by
 * name. Titles are kept in English and translated only when title is called.
 */
#include "state/ShortcutAction.h"

#include "platform/L10n.h"

namespace pelmora::ShortcutActions {

namespace {

struct Entry {
    ShortcutAction action;
    const char* raw;
    const char* title;
};

// A row's position must equal its action's number: today is 2 and reads entries[2]. A row out of
// place gives wrong names and titles, and a new last action without a row would read past the end.
constexpr Entry entries[] = {
    {ShortcutAction::quickAdd, "quickAdd", "Quick add (anywhere)"},
    {ShortcutAction::newTask, "newTask", "New task"},
    {ShortcutAction::today, "today", "Show Today"},
    {ShortcutAction::upcoming, "upcoming", "Show Upcoming"},
    {ShortcutAction::inbox, "inbox", "Show Inbox"},
    {ShortcutAction::completed, "completed", "Show Completed"},
    {ShortcutAction::toggleTask, "toggleTask", "Complete selected task"},
    {ShortcutAction::deleteTask, "deleteTask", "Delete selected task"},
    {ShortcutAction::previousTask, "previousTask", "Select previous task"},
    {ShortcutAction::nextTask, "nextTask", "Select next task"},
    {ShortcutAction::undoDelete, "undoDelete", "Undo task deletion"},
    {ShortcutAction::redoDelete, "redoDelete", "Redo task deletion"},
    {ShortcutAction::closeDetails, "closeDetails", "Close details"},
};

const Entry& entry(ShortcutAction action)
{
    return entries[int(action)];
}

} // namespace

const QList<ShortcutAction>& allCases()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QList<ShortcutAction> all = [] {
        QList<ShortcutAction> list;
        for (const Entry& e : entries)
            list.append(e.action);
        return list;
    }();
    return all;
}

QString rawValue(ShortcutAction action)
{
    return QString::fromLatin1(entry(action).raw);
}

std::optional<ShortcutAction> fromRawValue(const QString& text)
{
    for (const Entry& e : entries) {
        // The match is exact, case included: "today" is found, "Today" is not.
        if (text == QLatin1String(e.raw))
            return e.action;
    }
    return std::nullopt;
}

QString englishTitle(ShortcutAction action)
{
    return QString::fromUtf8(entry(action).title);
}

QString title(ShortcutAction action)
{
    return L10n::tr(englishTitle(action));
}

} // namespace pelmora::ShortcutActions
