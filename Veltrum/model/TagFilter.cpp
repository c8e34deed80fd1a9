/*
 * Filters tasks by selected tag values and adapts that selection to a given tag list. matches
 * looks at ids alone, whereas inherited and normalized walk the given tags and so pass over
 * selections whose tag or value is not there. Nothing here alters an existing filter: normalized
 * returns a new one, built through the constructor that leaves out empty sets.
 */
#include "model/TagFilter.h"

#include <algorithm>
#include <vector>

namespace veltrum {

TagFilter::TagFilter(const QHash<Uuid, QSet<Uuid>>& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.value().isEmpty())
            this->values.insert(it.key(), it.value());
    }
}

qsizetype TagFilter::count() const
{
    qsizetype total = 0;
    for (const QSet<Uuid>& selected : values)
        total += selected.size();
    return total;
}

bool TagFilter::matches(const TodoTask& task) const
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QSet<Uuid>& selected = it.value();
        if (selected.isEmpty())
            continue;
        // With tag A set to {x, y} and tag B to {z}, a task holding A:y and B:z matches, while one
        // holding just A:x fails at B.
        const bool satisfied = std::any_of(task.tags.cbegin(), task.tags.cend(), [&](const TaskTag& tag) {
            return tag.tagId == it.key() && selected.contains(tag.valueId);
        });
        if (!satisfied)
            return false;
    }
    return true;
}

QList<TaskTag> TagFilter::inherited(const QList<Tag>& in) const
{
    // Sorts pointers to avoid copying whole tags; they point into the caller's list, which must
    // stay unchanged until the loop below ends.
    std::vector<const Tag*> sorted;
    sorted.reserve(in.size());
    for (const Tag& tag : in)
        sorted.push_back(&tag);
    // Uuid order is the order of the upper-case texts.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Tag* a, const Tag* b) {
        if (a->order != b->order)
            return a->order < b->order;
        return a->id < b->id;
    });

    QList<TaskTag> result;
    for (const Tag* tag : sorted) {
        const auto selected = values.constFind(tag->id);
        // Two or more selected values would make the choice ambiguous.
        if (selected == values.cend() || selected->size() != 1)
            continue;
        const Uuid valueId = *selected->cbegin();
        const bool exists = std::any_of(tag->values.cbegin(), tag->values.cend(),
                                        [&](const TagValue& value) { return value.id == valueId; });
        if (exists)
            result.append(TaskTag{tag->id, valueId});
    }
    return result;
}

TagFilter TagFilter::normalized(const QList<Tag>& in) const
{
    QHash<Uuid, QSet<Uuid>> kept;
    for (const Tag& tag : in) {
        // A tag the filter does not mention yields an empty set here, so nothing is kept for it.
        const QSet<Uuid> selected = values.value(tag.id);
        QSet<Uuid> existing;
        for (const TagValue& value : tag.values) {
            if (selected.contains(value.id))
                existing.insert(value.id);
        }
        if (!existing.isEmpty())
            kept.insert(tag.id, existing);
    }
    return TagFilter(kept);
}

} // namespace veltrum
