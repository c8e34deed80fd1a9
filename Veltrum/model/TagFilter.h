#pragma once

#include "model/Tag.h"
#include "model/TodoTask.h"
#include "support/Uuid.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace veltrum {

// A list narrowed by tag values: per tag the selected value ids. Values of one tag are alternatives;
// different tags must all be met.
struct TagFilter {
    // Tag id → selected value ids. Holders may change it directly; an empty set is then ignored.
    QHash<Uuid, QSet<Uuid>> values;

    TagFilter() = default;
    // Drops tags whose set is empty.
    explicit TagFilter(const QHash<Uuid, QSet<Uuid>>& values);

    // The number of selected values over all tags.
    qsizetype count() const;
    bool isEmpty() const { return count() == 0; }

    // Compares ids only; whether a tag or value still exists is not examined.
    bool matches(const TodoTask& task) const;

    // The values a new task takes over so that it stays visible: one per tag selected with exactly one
    // existing value, in the tags' order (then id text).
    QList<TaskTag> inherited(const QList<Tag>& in) const;

    // The filter restricted to existing tags and values.
    TagFilter normalized(const QList<Tag>& in) const;

    friend bool operator==(const TagFilter&, const TagFilter&) = default;
};

} // namespace veltrum
