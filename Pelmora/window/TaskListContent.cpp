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

    if (input.list.kind() == ListSelection::Kind::upcoming) {
        // Grouped from the filtered tasks only, so a day whose tasks are all filtered away has no heading.
        veltrum::TodoFile file;
        file.projects = std::move(input.projects);
        file.tasks = std::move(input.tasks);
        const QList<veltrum::TaskDayGroup> groups =
            veltrum::TaskLists::upcomingGroups(file, input.today, input.calendar);
        qsizetype count = 0;
        for (const veltrum::TaskDayGroup& group : groups)
            count += group.tasks.size();
        content.items.reserve(count + groups.size());
        content.tasks.reserve(count);
        for (const veltrum::TaskDayGroup& group : groups) {
            content.items.append(TaskListItem{TaskListItem::Kind::dayHeader, -1, group.id});
            for (const TodoTask& task : group.tasks) {
                content.items.append(TaskListItem{TaskListItem::Kind::task, content.tasks.size(), {}});
                content.tasks.append(task);
            }
        }
        return content;
    }

    // The tasks stay as the state gave them; lines refer to them by index, so nothing is copied again.
    content.tasks = std::move(input.tasks);
    const qsizetype count = content.tasks.size();
    content.items.reserve(count + 1);
    const auto appendRun = [&content, count](std::optional<bool> done) {
        for (qsizetype i = 0; i < count; ++i) {
            if (!done || content.tasks[i].done == *done)
                content.items.append(TaskListItem{TaskListItem::Kind::task, i, {}});
        }
    };
    if (!input.completedSectionKey) {
        appendRun(std::nullopt);
        return content;
    }
    appendRun(false);
    content.doneCount = int(content.tasks.size() - content.items.size());
    if (content.doneCount == 0)
        return content;
    content.items.append(TaskListItem{TaskListItem::Kind::completedHeader, -1, {}});
    if (!content.collapsed)
        appendRun(true);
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
