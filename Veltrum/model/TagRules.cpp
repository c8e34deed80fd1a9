/*
 * Checks tag names and ids, and cleans the tag references held by tasks. Both normalized overloads
 * build a lookup from tag id to value ids and pass it to cleaned, which decides what stays. The
 * whole-file overload first tests each task with isClean, whose verdict must agree with cleaned: a
 * stricter rule added to one belongs in the other too.
 */
#include "model/TagRules.h"

#include "support/Text.h"

#include <QHash>
#include <QSet>

namespace veltrum::TagRules {

namespace {

constexpr qsizetype maxNameLength = 32;

using ValueLookup = QHash<Uuid, QSet<Uuid>>;

ValueLookup valueLookup(const QList<Tag>& tags)
{
    ValueLookup lookup;
    lookup.reserve(tags.size());
    for (const Tag& tag : tags) {
        // The first tag with a given id wins; without this check a later one would add its values
        // to the same set.
        if (lookup.contains(tag.id))
            continue;
        QSet<Uuid>& values = lookup[tag.id];
        values.reserve(tag.values.size());
        for (const TagValue& value : tag.values)
            values.insert(value.id);
    }
    return lookup;
}

QList<TaskTag> cleaned(const QList<TaskTag>& tags, const ValueLookup& lookup)
{
    QList<TaskTag> result;
    QSet<Uuid> taken;
    for (const TaskTag& tag : tags) {
        const auto values = lookup.constFind(tag.tagId);
        // With A holding x and y, the references A:z, A:x, A:y become A:x alone. The unknown z is
        // skipped before A is marked as taken, so it does not block x.
        if (values == lookup.cend() || !values->contains(tag.valueId) || taken.contains(tag.tagId))
            continue;
        taken.insert(tag.tagId);
        result.append(tag);
    }
    return result;
}

} // namespace

bool validName(const QString& name, const QStringList& among)
{
    const QString trimmed = Text::trimmed(name);
    // Counts graphemes, so a letter with a combining accent is one. A name of nothing but
    // whitespace trims to length 0 and is refused.
    const qsizetype length = Text::graphemeCount(trimmed);
    if (length < 1 || length > maxNameLength)
        return false;
    for (const QString& other : among) {
        if (Text::equalCaseInsensitive(trimmed, other))
            return false;
    }
    return true;
}

bool hasUniqueIdentifiers(const TodoFile& file)
{
    QSet<Uuid> tagIds;
    tagIds.reserve(file.tags.size());
    for (const Tag& tag : file.tags) {
        if (tagIds.contains(tag.id))
            return false;
        tagIds.insert(tag.id);
        QSet<Uuid> valueIds;
        valueIds.reserve(tag.values.size());
        for (const TagValue& value : tag.values) {
            if (valueIds.contains(value.id))
                return false;
            valueIds.insert(value.id);
        }
    }
    return true;
}

TodoFile normalized(TodoFile file, bool* changed)
{
    // One lookup for the whole file: cleaning each task against the tag list would be tasks × tags.
    const ValueLookup lookup = valueLookup(file.tags);
    // Setting the version does not count as a change: `changed` reports on task tags alone.
    file.version = 2;
    // Tasks whose references are clean stay as they are: a file read mostly holds only such tasks, and
    // rewriting each would copy them all.
    const auto isClean = [&](const QList<TaskTag>& tags) {
        // Longer lists go to cleaned, which uses a set. If such a list was clean it comes back
        // equal, so `changed` is not set for it.
        if (tags.size() > 16) // the pairwise check below is for the usual few
            return false;
        for (qsizetype i = 0; i < tags.size(); ++i) {
            const TaskTag& tag = tags.at(i);
            const auto values = lookup.constFind(tag.tagId);
            if (values == lookup.cend() || !values->contains(tag.valueId))
                return false;
            for (qsizetype j = 0; j < i; ++j) {
                if (tags.at(j).tagId == tag.tagId)
                    return false;
            }
        }
        return true;
    };
    if (changed)
        *changed = false;
    for (qsizetype i = 0; i < file.tasks.size(); ++i) {
        // Reading through as_const avoids detaching the shared list; the write at the end of the
        // loop is where a copy may happen.
        const QList<TaskTag>& tags = std::as_const(file.tasks).at(i).tags;
        if (tags.isEmpty() || isClean(tags))
            continue;
        QList<TaskTag> kept = cleaned(tags, lookup);
        // Must come before the move below, which gives away the contents of kept and replaces the
        // list that tags refers to.
        if (changed && kept != tags)
            *changed = true;
        file.tasks[i].tags = std::move(kept);
    }
    return file;
}

QList<TaskTag> normalized(const QList<TaskTag>& tags, const QList<Tag>& in)
{
    return cleaned(tags, valueLookup(in));
}

} // namespace veltrum::TagRules
