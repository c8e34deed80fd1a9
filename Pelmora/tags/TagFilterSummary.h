#pragma once

#include "model/Tag.h"
#include "model/TagFilter.h"
#include "model/TodoTask.h"
#include "support/Uuid.h"

#include <QHash>
#include <QList>
#include <QString>

namespace pelmora {

// What the tag filter's button, popover and active row show, computed from the state's values without
// widgets.
namespace TagFilterSummary {

// How many tasks carry each value, keyed by tag id then value id, over the list before tag filtering
// (so choosing a value never changes a count). One pass over the tasks; a task counts once per value.
using ValueCounts = QHash<veltrum::Uuid, QHash<veltrum::Uuid, qint64>>;
ValueCounts valueCounts(const QList<veltrum::TodoTask>& baseTasks);

// The tags the popover lists: those with at least one value, in display order.
QList<veltrum::Tag> popoverTags(const QList<veltrum::Tag>& sortedTags);
// The tags the active row shows a chip for: those the filter selects a value of, in display order.
QList<veltrum::Tag> activeTags(const QList<veltrum::Tag>& sortedTags, const veltrum::TagFilter& filter);

bool isSelected(const veltrum::TagFilter& filter, const veltrum::Uuid& tagID, const veltrum::Uuid& valueID);

// The selected values' names in the tag's own order (not the order they were chosen in), joined by ", ".
QString valueNames(const veltrum::Tag& tag, const veltrum::TagFilter& filter);
// The active chip's text: the tag's name, ": " and the value names, joined as they are stored.
QString chipText(const veltrum::Tag& tag, const veltrum::TagFilter& filter);

} // namespace TagFilterSummary

} // namespace pelmora
