/*
 * Turns the task list, the sorted tags and the current filter into plain values that widgets can
 * show. Nothing is kept between calls. Listed order comes from the tag list and from the tag's own
 * values, while the filter is only looked up by id. isSelected decides which names valueNames
 * joins, and chipText puts the tag's name in front of them.
 */
#include "tags/TagFilterSummary.h"

namespace pelmora {

using veltrum::Tag;
using veltrum::TagFilter;
using veltrum::Uuid;

TagFilterSummary::ValueCounts TagFilterSummary::valueCounts(const QList<veltrum::TodoTask>& baseTasks)
{
    ValueCounts counts;
    for (const veltrum::TodoTask& task : baseTasks) {
        for (qsizetype i = 0; i < task.tags.size(); ++i) {
            const veltrum::TaskTag& entry = task.tags[i];
            // A repeated entry would count its task twice; tasks hold a handful of tags at most.
            bool repeated = false;
            // Looks at earlier entries only, so the first of several equal ones counts: entries A,
            // B, A add 1 to A and 1 to B.
            for (qsizetype j = 0; j < i && !repeated; ++j)
                repeated = task.tags[j] == entry;
            // A value that no task carries gets no key at all, so readers must take a missing one
            // as 0.
            if (!repeated)
                ++counts[entry.tagId][entry.valueId];
        }
    }
    return counts;
}

QList<Tag> TagFilterSummary::popoverTags(const QList<Tag>& sortedTags)
{
    QList<Tag> listed;
    for (const Tag& tag : sortedTags) {
        if (!tag.values.isEmpty())
            listed.append(tag);
    }
    return listed;
}

QList<Tag> TagFilterSummary::activeTags(const QList<Tag>& sortedTags, const TagFilter& filter)
{
    QList<Tag> active;
    for (const Tag& tag : sortedTags) {
        const auto found = filter.values.constFind(tag.id);
        // A tag id kept with an empty set of values counts as inactive, like an absent one.
        if (found != filter.values.constEnd() && !found->isEmpty())
            active.append(tag);
    }
    return active;
}

bool TagFilterSummary::isSelected(const TagFilter& filter, const Uuid& tagID, const Uuid& valueID)
{
    const auto found = filter.values.constFind(tagID);
    return found != filter.values.constEnd() && found->contains(valueID);
}

QString TagFilterSummary::valueNames(const Tag& tag, const TagFilter& filter)
{
    QStringList names;
    // Filter ids that the tag does not have are skipped, since only its own values are visited.
    for (const veltrum::TagValue& value : tag.values) {
        if (isSelected(filter, tag.id, value.id))
            names.append(value.name);
    }
    return names.join(QStringLiteral(", "));
}

QString TagFilterSummary::chipText(const Tag& tag, const TagFilter& filter)
{
    return tag.name + QStringLiteral(": ") + valueNames(tag, filter);
}

} // namespace pelmora
