/*
 * Deletes a tag, or one value of it, and puts the newest such deletion back. Deleting stores a
 * record in m_deletions before it touches m_file, since undo rebuilds from that record alone. Undo
 * takes the record out, checks that it still fits the present data, then restores the tag or
 * value, the task assignments and the filter choices, in that order. Filters come last both ways
 * because they are normalized against the tag list as it then stands.
 */
#include "state/AppState.h"

#include "platform/L10n.h"
#include "state/TagLookup.h"

#include <QHash>

#include <algorithm>

namespace pelmora {

using veltrum::Tag;
using veltrum::TagFilter;
using veltrum::TagValue;
using veltrum::TaskTag;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

QStringList allTagNames(const QList<Tag>& tags)
{
    QStringList names;
    names.reserve(tags.size());
    for (const Tag& tag : tags)
        names.append(tag.name);
    return names;
}

QStringList allValueNames(const Tag& tag)
{
    QStringList names;
    names.reserve(tag.values.size());
    for (const TagValue& value : tag.values)
        names.append(value.name);
    return names;
}

// Whether an assignment belongs to the deletion: any value of the tag, or only the deleted value.
bool isDeleted(const TaskTag& item, const Uuid& tagID, const std::optional<Uuid>& valueID)
{
    return item.tagId == tagID && (!valueID || item.valueId == *valueID);
}

} // namespace

// An empty valueID deletes the whole tag, otherwise only that value goes and the tag stays. An
// unknown id returns before anything is recorded, so no undo entry appears for a deletion that did
// not happen.
void AppState::deleteTag(const Uuid& tagID, const OptionalId& valueID)
{
    if (!canEdit())
        return;
    const qsizetype index = tagIndex(m_file.tags, tagID);
    if (index < 0)
        return;
    // A copy, not a reference: the removal below changes the list, while the record and the notice
    // still need the tag with its name and all its values.
    const Tag tag = m_file.tags.at(index);
    std::optional<TagValue> value;
    qsizetype position = index;
    if (valueID) {
        position = valueIndex(tag, *valueID);
        if (position < 0)
            return;
        value = tag.values.at(position);
    }

    QList<TagAssignment> assignments;
    for (const TodoTask& task : std::as_const(m_file.tasks)) {
        // The index is the place before removal. For a task tagged X, T, Y the deletion of T
        // records 1, and undo inserts T at 1 again, between X and Y.
        for (qsizetype i = 0; i < task.tags.size(); ++i) {
            if (isDeleted(task.tags.at(i), tagID, valueID))
                assignments.append(TagAssignment{task.id, task.tags.at(i), i});
        }
    }
    // Must come before the removals and before the filters are normalized, or the record would
    // hold the state after the deletion.
    m_deletions.addTag(TagDeletion{tag, value, position, assignments, m_tagFilters});
    // A new deletion ends the redo list. This precedes notifyUndoHistory so that listeners see
    // both changes together.
    m_deletions.setRedoneTasks({});
    notifyUndoHistory();

    if (valueID)
        m_file.tags[index].values.removeAt(position);
    else
        m_file.tags.removeAt(index);
    if (!assignments.isEmpty()) {
        for (TodoTask& task : m_file.tasks) {
            // Only tasks that carry the tag are detached from the shared list.
            const bool carries = std::any_of(task.tags.cbegin(), task.tags.cend(),
                                             [&](const TaskTag& item) { return isDeleted(item, tagID, valueID); });
            if (carries)
                task.tags.removeIf([&](const TaskTag& item) { return isDeleted(item, tagID, valueID); });
        }
    }
    notifyWritten(Aspect::data, &AppState::fileChanged);

    TagFilters filters = m_tagFilters;
    for (TagFilter& filter : filters)
        filter = filter.normalized(m_file.tags);
    setTagFilters(filters);

    reconcileSelection();
    markChanged();
    if (value)
        showDeletionNotice(L10n::tr(QStringLiteral("Deleted tag value “%@”.")), value->name);
    else
        showDeletionNotice(L10n::tr(QStringLiteral("Deleted tag “%@”.")), tag.name);
}

void AppState::undoTagDeletion()
{
    // Taking the record removes it from the history at once, so the early returns below use it up
    // too.
    std::optional<TagDeletion> record = m_deletions.takeTag();
    if (!record)
        return;
    notifyUndoHistory();
    dismissDeletionNotice();

    // A tag or value can come back meanwhile only with data from elsewhere (a remote change). Putting the
    // recorded one back beside it would leave two items with one id, which every later save refuses: the
    // record is spent instead, as for tasks and projects.
    const qsizetype index = tagIndex(m_file.tags, record->tag.id);
    QSet<Uuid> restored;
    if (record->value) {
        if (index < 0) {
            sayNothingWasRestored(L10n::tr(QStringLiteral("Nothing was restored: the tag of “%@” is gone.")),
                                  record->value->name);
            return;
        }
        if (valueIndex(m_file.tags.at(index), record->value->id) >= 0) {
            sayNothingWasRestored(L10n::tr(QStringLiteral("Nothing was restored: the tag value “%@” is already back.")),
                                  record->value->name);
            return;
        }
        TagValue value = *record->value;
        value.name = restoredTagName(value.name, allValueNames(m_file.tags.at(index)));
        QList<TagValue>& values = m_file.tags[index].values;
        // The list may have shrunk since. A recorded index of 3 in a list of 2 becomes 2, which
        // appends, where inserting at 3 would be out of range.
        values.insert(std::min(record->index, values.size()), value);
        restored.insert(value.id);
    } else {
        if (index >= 0) {
            sayNothingWasRestored(L10n::tr(QStringLiteral("Nothing was restored: the tag “%@” is already back.")),
                                  record->tag.name);
            return;
        }
        Tag tag = record->tag;
        tag.name = restoredTagName(tag.name, allTagNames(m_file.tags));
        m_file.tags.insert(std::min(record->index, m_file.tags.size()), tag);
        for (const TagValue& value : std::as_const(tag.values))
            restored.insert(value.id);
    }

    // Assignments go back where the task has none of the tag now; tasks deleted meanwhile are skipped.
    QHash<Uuid, qsizetype> taskPositions;
    // One pass maps ids to positions, so that each assignment is found without searching the whole
    // task list again.
    taskPositions.reserve(m_file.tasks.size());
    for (qsizetype i = 0; i < m_file.tasks.size(); ++i)
        taskPositions.insert(m_file.tasks.at(i).id, i);
    for (const TagAssignment& assignment : std::as_const(record->assignments)) {
        const auto found = taskPositions.constFind(assignment.taskID);
        if (found == taskPositions.cend())
            continue;
        QList<TaskTag>& items = m_file.tasks[*found].tags;
        const bool hasTag = std::any_of(items.cbegin(), items.cend(),
                                        [&](const TaskTag& item) { return item.tagId == assignment.item.tagId; });
        // A value of this tag chosen for the task since the deletion wins over the recorded one.
        if (hasTag)
            continue;
        items.insert(std::min(assignment.index, items.size()), assignment.item);
    }
    notifyWritten(Aspect::data, &AppState::fileChanged);

    // Only the restored choices come back; what the user changed in a filter since stays as it is.
    TagFilters filters = m_tagFilters;
    for (auto entry = record->filters.cbegin(); entry != record->filters.cend(); ++entry) {
        // The recorded filter may also name values that were never deleted. If it held a and b and
        // only b was deleted, the intersection leaves b, and a stays as the user has it now.
        QSet<Uuid> chosen = entry->values.value(record->tag.id);
        chosen.intersect(restored);
        if (chosen.isEmpty())
            continue;
        TagFilter filter = filters.value(entry.key());
        // A list without a filter now starts from an empty one. Uniting, rather than assigning,
        // keeps values chosen since the deletion.
        filter.values[record->tag.id].unite(chosen);
        filters.insert(entry.key(), filter.normalized(m_file.tags));
    }
    setTagFilters(filters);

    reconcileSelection();
    markChanged();
}

} // namespace pelmora
