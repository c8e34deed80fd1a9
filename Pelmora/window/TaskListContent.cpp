/*
 * Turns the positions of a list's tasks into the ordered lines on screen, and holds two small
 * rules for the pane's inset and the add field's text. build() records the id found at each
 * position, then lays the lines out in one of three shapes: grouped by day, one plain run, or open
 * tasks followed by a completed section. A line carries an index into positions and ids, and
 * task() later turns that index back into a task, checking it against the recorded id.
 */
#include "window/TaskListContent.h"

#include "model/TodoFile.h"
#include "platform/L10n.h"

#include <algorithm>

namespace pelmora {

using veltrum::ListSelection;
using veltrum::TodoTask;

const TodoTask* TaskListContent::task(qsizetype index) const
{
    // A QPointer turns null when its object is destroyed, so owned is what tells a lost owner from
    // one never given. Without it, source would be read after its owner had gone.
    if (!source || (owned && !sourceOwner) || index < 0 || index >= ids.size())
        return nullptr;
    const qsizetype position = positions.at(index);
    if (position < 0 || position >= source->size())
        return nullptr;
    const TodoTask& found = source->at(position);
    // A position can still be in range and hold another task. With ids a, b, c at 0, 1, 2,
    // removing a puts b at 0, so index 0 yields null here.
    return found.id == ids.at(index) ? &found : nullptr;
}

TaskListContent TaskListContent::build(Input input)
{
    TaskListContent content;
    content.collapsed = input.collapsed;
    content.source = input.source;
    content.sourceOwner = input.sourceOwner;
    content.owned = !input.sourceOwner.isNull();
    content.positions = std::move(input.positions);
    if (!content.source)
        content.positions.clear();
    const QList<TodoTask>& source = content.source ? *content.source : QList<TodoTask>();
    const qsizetype count = content.positions.size();
    content.ids.reserve(count);
    // QList::at needs a valid index, so the positions passed in must fit source as it is now.
    for (const qsizetype position : std::as_const(content.positions))
        content.ids.append(source.at(position).id);
    const auto at = [&](qsizetype index) -> const TodoTask& { return source.at(content.positions.at(index)); };

    if (input.list.kind() == ListSelection::Kind::upcoming) {
        // Grouped from the filtered tasks only, so a day whose tasks are all filtered away has no heading.
        // The Upcoming order is by due day first, so each day's tasks already stand together and in order:
        // one pass cuts them into days, as the list rules' grouping would after sorting them again.
        content.items.reserve(count * 2);
        // Points at the due day of the last heading, null before the first. Tasks due on days A,
        // A, B give five lines: heading A, tasks 0 and 1, heading B, task 2.
        const QString* day = nullptr;
        for (qsizetype i = 0; i < count; ++i) {
            const TodoTask& task = at(i);
            if (!task.due)
                continue; // never in Upcoming
            if (!day || *day != *task.due) {
                day = &*task.due;
                content.items.append(TaskListItem{TaskListItem::Kind::dayHeader, -1, *task.due});
            }
            content.items.append(TaskListItem{TaskListItem::Kind::task, i, {}});
        }
        return content;
    }

    content.items.reserve(count + 1);
    const auto appendRun = [&content, &at, count](std::optional<bool> done) {
        for (qsizetype i = 0; i < count; ++i) {
            if (!done || at(i).done == *done)
                content.items.append(TaskListItem{TaskListItem::Kind::task, i, {}});
        }
    };
    if (!input.completedSectionKey) {
        appendRun(std::nullopt);
        return content;
    }
    appendRun(false);
    // The items so far are the open tasks, so the rest are done: 5 tasks with 3 lines leave 2.
    // This must be counted before the heading is appended.
    content.doneCount = int(count - content.items.size());
    if (content.doneCount == 0)
        return content;
    content.items.append(TaskListItem{TaskListItem::Kind::completedHeader, -1, {}});
    // A collapsed section keeps its heading and count but gets no task lines.
    if (!content.collapsed)
        appendRun(true);
    return content;
}

namespace TaskListRules {

// Both limits are exclusive: a pane of exactly 844 gets 30, and one of exactly 580 gets 20.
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
    // The filter yields ids; the names shown are looked up in fileTags, in the order the filter
    // gives them.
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
