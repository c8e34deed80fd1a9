#include "window/TaskListContent.h"

#include "model/TaskLists.h"
#include "model/TodoFile.h"
#include "platform/L10n.h"

#include <algorithm>

namespace pelmora {

using veltrum::ListSelection;
using veltrum::TodoTask;

TaskListContent TaskListContent::build(Input input)
{
    TaskListContent content;
    content.collapsed = input.collapsed;
    auto appendTask = [&content](const TodoTask& task) {
        content.items.append(TaskListItem{TaskListItem::Kind::task, content.tasks.size(), {}});
        content.tasks.append(task);
    };

    if (input.list.kind() == ListSelection::Kind::upcoming) {
        // Grouped from the filtered tasks only, so a day whose tasks are all filtered away has no heading.
        veltrum::TodoFile file;
        file.projects = std::move(input.projects);
        file.tasks = std::move(input.tasks);
        const QList<veltrum::TaskDayGroup> groups =
            veltrum::TaskLists::upcomingGroups(file, input.today, input.calendar);
        qsizetype count = 0;
        for (const veltrum::TaskDayGroup& group : groups)
            count += group.tasks.size() + 1;
        content.items.reserve(count);
        content.tasks.reserve(count - groups.size());
        for (const veltrum::TaskDayGroup& group : groups) {
            content.items.append(TaskListItem{TaskListItem::Kind::dayHeader, -1, group.id});
            for (const TodoTask& task : group.tasks)
                appendTask(task);
        }
        return content;
    }

    content.tasks.reserve(input.tasks.size());
    content.items.reserve(input.tasks.size() + 1);
    if (!input.completedSectionKey) {
        for (const TodoTask& task : input.tasks)
            appendTask(task);
        return content;
    }

    for (const TodoTask& task : input.tasks) {
        if (!task.done)
            appendTask(task);
    }
    content.doneCount =
        int(std::count_if(input.tasks.cbegin(), input.tasks.cend(), [](const TodoTask& task) { return task.done; }));
    if (content.doneCount == 0)
        return content;
    content.items.append(TaskListItem{TaskListItem::Kind::completedHeader, -1, {}});
    if (content.collapsed)
        return content;
    for (const TodoTask& task : input.tasks) {
        if (task.done)
            appendTask(task);
    }
    return content;
}

namespace TaskListRules {

int sideInset(int paneWidth)
{
    if (paneWidth > 844)
        return 44;
    if (paneWidth > 580)
        return 30;
    return 20;
}

QString addPlaceholder(const QString& title, const veltrum::TagFilter& filter, const QList<veltrum::Tag>& sortedTags,
                       const QList<veltrum::Tag>& fileTags, AppLanguage language)
{
    const QString base = L10n::format(L10n::tr(QStringLiteral("Add a task to %@"), language), title);
    QStringList names;
    for (const veltrum::TaskTag& inherited : filter.inherited(sortedTags)) {
        const auto tag = std::find_if(fileTags.cbegin(), fileTags.cend(),
                                      [&](const veltrum::Tag& candidate) { return candidate.id == inherited.tagId; });
        if (tag == fileTags.cend())
            continue;
        const auto value =
            std::find_if(tag->values.cbegin(), tag->values.cend(),
                         [&](const veltrum::TagValue& candidate) { return candidate.id == inherited.valueId; });
        if (value != tag->values.cend())
            names.append(value->name);
    }
    if (names.isEmpty())
        return base;
    return L10n::format(L10n::tr(QStringLiteral("%@ · gets %@"), language), base, names.join(QStringLiteral(", ")));
}

} // namespace TaskListRules
} // namespace pelmora
