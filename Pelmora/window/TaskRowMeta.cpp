/*
 * Turns a task, its project, the list on screen and today's date into the plain values a row
 * displays, without touching a widget. make() fills one TaskRowMeta from top to bottom and asks
 * the TaskRowRules functions for the choices that depend on the list or on blank titles. Nothing
 * is stored between calls, so equal input in the same language gives an equal meta, and a caller
 * can compare two of them to see whether a row must be redrawn.
 */
#include "window/TaskRowMeta.h"

#include "model/TaskLists.h"
#include "platform/L10n.h"
#include "support/Text.h"
#include "ui/Theme.h"

#include <algorithm>

namespace pelmora {

using veltrum::ListSelection;
using veltrum::TodoTask;

namespace TaskRowRules {

// Trimming only decides whether the title is blank; a title such as " milk " comes back with its
// spaces.
QString displayTitle(const QString& title, AppLanguage language)
{
    if (veltrum::Text::trimmed(title).isEmpty())
        return L10n::tr(QStringLiteral("Untitled"), language);
    return title;
}

QString dragTitle(const QString& title, AppLanguage language)
{
    return title.isEmpty() ? L10n::tr(QStringLiteral("Untitled"), language) : title;
}

// The switch names every kind without a default, so a compiler can warn about a new one; the last
// return covers a value outside the enum.
bool showsProject(const ListSelection& list, const TodoTask& task)
{
    switch (list.kind()) {
    case ListSelection::Kind::project:
        return false;
    case ListSelection::Kind::inbox:
        return task.projectId.has_value();
    case ListSelection::Kind::today:
    case ListSelection::Kind::upcoming:
    case ListSelection::Kind::completed:
        return true;
    }
    return true;
}

std::optional<QString> dueDateLabel(const TodoTask& task, const ListSelection& list, veltrum::Instant today,
                                    const veltrum::Calendar& calendar, AppLanguage language)
{
    // Tested first because the Today comparison below dereferences the due day.
    if (!task.due)
        return std::nullopt;
    if (list.kind() == ListSelection::Kind::upcoming)
        return std::nullopt;
    // Only a task due today loses its label. One left over from yesterday keeps its date in the
    // Today list, which is how it can be told apart there.
    if (list.kind() == ListSelection::Kind::today && *task.due == veltrum::TaskLists::dayKey(today, calendar))
        return std::nullopt;
    return L10n::numericDate(*task.due, today, calendar, language);
}

} // namespace TaskRowRules

TaskRowMeta TaskRowMeta::make(const TodoTask& task, const std::optional<veltrum::Project>& project,
                              const ListSelection& list, veltrum::Instant today, const veltrum::Calendar& calendar,
                              AppLanguage language)
{
    TaskRowMeta meta;
    meta.title = TaskRowRules::displayTitle(task.title, language);
    meta.struckThrough = task.done;
    meta.titleInk = task.done ? Ink::muted : Ink::ink;

    // No subtasks means no count at all, so "0/0" is not shown and the total below is at least 1.
    if (!task.subtasks.isEmpty()) {
        SubtaskCount count;
        count.total = int(task.subtasks.size());
        count.done = int(std::count_if(task.subtasks.cbegin(), task.subtasks.cend(),
                                       [](const veltrum::Subtask& subtask) { return subtask.done; }));
        // Accent marks a complete list: 5 of 5 is accented, 4 of 5 muted. The task's own done
        // state plays no part.
        count.ink = count.done == count.total ? Ink::accentInk : Ink::muted;
        count.text = QString::number(count.done) + QLatin1Char('/') + QString::number(count.total);
        count.accessibleName = L10n::tr(QStringLiteral("Subtasks"), language) + QLatin1Char(' ') + count.text;
        meta.subtasks = count;
    }

    meta.flag = task.priority == veltrum::Priority::high && !task.done;

    // A done task keeps its bell, but muted and named as inactive, so the stored reminder stays
    // visible.
    if (task.remindAt) {
        meta.bell = task.done ? Bell{Ink::muted, L10n::tr(QStringLiteral("Inactive reminder"), language)}
                              : Bell{Ink::accentInk, L10n::tr(QStringLiteral("Has reminder"), language)};
    }

    if (TaskRowRules::showsProject(list, task)) {
        // The choice rests on the project passed in, not on the task's projectId: without a
        // project the label reads "Inbox" even if the task carries an id.
        if (project)
            meta.project = ProjectLabel{colorFromHex(project->color), project->name};
        else
            meta.project =
                ProjectLabel{QColor::fromRgba(TaskRowRules::inboxDot), L10n::tr(QStringLiteral("Inbox"), language)};
    }

    // A label exists only when the task has a due day, so dereferencing it inside is valid. In a
    // list that hides the label, lateness is not shown either.
    if (const std::optional<QString> label = TaskRowRules::dueDateLabel(task, list, today, calendar, language)) {
        // Day keys sort as text in day order, so the comparison needs no date parsing; a done task is never
        // shown as late.
        const bool overdue = !task.done && *task.due < veltrum::TaskLists::dayKey(today, calendar);
        meta.due = DueLabel{*label, overdue ? Ink::high : Ink::muted};
    }

    // Independent of the label above: a task due today at 09:00 shows just its time in the Today
    // list. A time without a day is left out.
    if (task.due && task.dueTime)
        meta.dueTime = L10n::timeText(*task.dueTime, language);
    meta.hasTags = !task.tags.isEmpty();
    return meta;
}

} // namespace pelmora
