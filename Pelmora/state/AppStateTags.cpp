/*
 * Edits tags, their values, the values that tasks carry and the tag filter of the selected list.
 * Edits to the tag list look the item up by id, refuse bad input without changing anything, write
 * to m_file, and then call notifyWritten and markChanged, while changes to a task go through
 * edit(). Filter changes are written to m_tagFilters under m_selection and end with
 * reconcileSelection, without marking the data changed. A tag's place on display rests on its
 * order number, so adding and moving tags maintain those numbers.
 */
#include "state/AppState.h"

#include "model/TagRules.h"
#include "state/StorageText.h"
#include "state/TagLookup.h"
#include "support/Text.h"

#include <algorithm>
#include <limits>

namespace pelmora {

using veltrum::Tag;
using veltrum::TagFilter;
using veltrum::TagValue;
using veltrum::TaskTag;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// A tag or value name: the 32-character rule among its siblings, and within the storage limit. Names are
// refused rather than cut, since a cut name is another name.
bool acceptableName(const QString& name, const QStringList& siblings)
{
    // The storage limit is checked on the trimmed name because that is the form the callers store.
    return veltrum::TagRules::validName(name, siblings) && StorageText::fitsName(veltrum::Text::trimmed(name));
}

// An empty `except` equals no id, so nothing is skipped. A rename passes the tag's own id, or its
// present name would count as a collision, for instance when only the case changes.
QStringList tagNames(const QList<Tag>& tags, const std::optional<Uuid>& except = std::nullopt)
{
    QStringList names;
    for (const Tag& tag : tags) {
        if (tag.id != except)
            names.append(tag.name);
    }
    return names;
}

// Siblings are the values of this one tag, so two tags may each have a value of the same name.
QStringList valueNames(const Tag& tag, const std::optional<Uuid>& except = std::nullopt)
{
    QStringList names;
    for (const TagValue& value : tag.values) {
        if (value.id != except)
            names.append(value.name);
    }
    return names;
}

} // namespace

void AppState::toggleTagFilter(const Uuid& tagID, const Uuid& valueID)
{
    const qsizetype index = tagIndex(m_file.tags, tagID);
    if (index < 0 || valueIndex(m_file.tags.at(index), valueID) < 0)
        return;
    TagFilter filter = activeTagFilter();
    QSet<Uuid> chosen = filter.values.value(tagID);
    // remove() returns false when the value was not chosen, which makes this a toggle: from a and
    // b, toggling b leaves a, and toggling c gives a, b and c.
    if (!chosen.remove(valueID))
        chosen.insert(valueID);
    // A tag without chosen values is dropped from the filter instead of staying as an empty set.
    if (chosen.isEmpty())
        filter.values.remove(tagID);
    else
        filter.values.insert(tagID, chosen);
    // The entry stays, possibly as an empty filter.
    m_tagFilters.insert(m_selection, filter);
    notifyWritten(Aspect::filters, &AppState::tagFiltersChanged);
    reconcileSelection();
}

void AppState::clearTagFilter(const std::optional<Uuid>& tagID)
{
    const auto entry = m_tagFilters.find(m_selection);
    // Without an entry there is nothing to clear, so no filter change is announced. Clearing one
    // tag keeps the list's entry, and clearing all erases it.
    if (entry != m_tagFilters.end()) {
        if (tagID)
            entry->values.remove(*tagID);
        else
            m_tagFilters.erase(entry);
        notifyWritten(Aspect::filters, &AppState::tagFiltersChanged);
    }
    reconcileSelection();
}

std::optional<Uuid> AppState::addTag(const QString& name)
{
    if (!canEdit() || !acceptableName(name, tagNames(m_file.tags)))
        return std::nullopt;
    const QStringList& palette = veltrum::Project::palette();
    QString color;
    for (const QString& candidate : palette) {
        const bool used = std::any_of(m_file.tags.cbegin(), m_file.tags.cend(),
                                      [&](const Tag& tag) { return tag.color == candidate; });
        if (!used) {
            color = candidate;
            break;
        }
    }
    // Every palette colour is taken, so the colours repeat by tag count. With 8 colours and 10
    // tags, 10 % 8 = 2 picks the third.
    if (color.isEmpty())
        color = palette.at(m_file.tags.size() % palette.size());

    // The first tag gets 0, later ones the highest order plus one: orders 0, 5 and 2 give 6. Gaps
    // do no harm, as only the relation between the numbers counts.
    qint64 order = 0;
    if (!m_file.tags.isEmpty()) {
        const qint64 highest =
            std::max_element(m_file.tags.cbegin(), m_file.tags.cend(), [](const Tag& a, const Tag& b) {
                return a.order < b.order;
            })->order;
        // Adding one to the largest qint64 would overflow, hence the check before the sum.
        if (highest < std::numeric_limits<qint64>::max()) {
            order = highest + 1;
        } else {
            // No room above the highest order: number the tags afresh in display order, then append.
            QList<Tag> sorted = sortedTags();
            for (qsizetype i = 0; i < sorted.size(); ++i)
                sorted[i].order = i;
            m_file.tags = sorted;
            order = sorted.size();
        }
    }

    const Tag tag{Uuid::generate(), veltrum::Text::trimmed(name), color, order, {}};
    m_file.tags.append(tag);
    notifyWritten(Aspect::data, &AppState::fileChanged);
    // Runs once the tag is in the file, so that the focus names an existing tag.
    setTagValueFocus(tag.id);
    markChanged();
    return tag.id;
}

// True means the tag now has the trimmed name, also when it had it already; that case writes and
// announces nothing. False means the rename was refused.
bool AppState::renameTag(const Uuid& id, const QString& name)
{
    if (!canEdit())
        return false;
    const qsizetype index = tagIndex(m_file.tags, id);
    if (index < 0 || !acceptableName(name, tagNames(m_file.tags, id)))
        return false;
    const QString trimmed = veltrum::Text::trimmed(name);
    if (m_file.tags.at(index).name == trimmed)
        return true;
    m_file.tags[index].name = trimmed;
    notifyWritten(Aspect::data, &AppState::fileChanged);
    markChanged();
    return true;
}

void AppState::recolorTag(const Uuid& id, const QString& color)
{
    if (!canEdit() || !veltrum::Project::palette().contains(color))
        return;
    const qsizetype index = tagIndex(m_file.tags, id);
    if (index < 0 || m_file.tags.at(index).color == color)
        return;
    m_file.tags[index].color = color;
    notifyWritten(Aspect::data, &AppState::fileChanged);
    markChanged();
}

void AppState::moveTagUp(const Uuid& id)
{
    if (!canEdit())
        return;
    QList<Tag> sorted = sortedTags();
    const qsizetype index = tagIndex(sorted, id);
    // Covers both an unknown id and the first tag, which has nothing above it.
    if (index <= 0)
        return;
    sorted.swapItemsAt(index, index - 1);
    // All tags are renumbered, not just the two swapped. With orders 1, 1 and 4, exchanging the
    // two equal numbers would move nothing, while 0, 1 and 2 fix the new sequence.
    for (qsizetype i = 0; i < sorted.size(); ++i)
        sorted[i].order = i;
    m_file.tags = sorted;
    notifyWritten(Aspect::data, &AppState::fileChanged);
    markChanged();
}

std::optional<Uuid> AppState::addTagValue(const QString& name, const Uuid& tagID)
{
    if (!canEdit())
        return std::nullopt;
    const qsizetype index = tagIndex(m_file.tags, tagID);
    if (index < 0 || !acceptableName(name, valueNames(m_file.tags.at(index))))
        return std::nullopt;
    const TagValue value{Uuid::generate(), veltrum::Text::trimmed(name)};
    m_file.tags[index].values.append(value);
    notifyWritten(Aspect::data, &AppState::fileChanged);
    markChanged();
    return value.id;
}

bool AppState::renameTagValue(const Uuid& valueID, const Uuid& tagID, const QString& name)
{
    if (!canEdit())
        return false;
    const qsizetype index = tagIndex(m_file.tags, tagID);
    if (index < 0)
        return false;
    const Tag& tag = m_file.tags.at(index);
    const qsizetype value = valueIndex(tag, valueID);
    if (value < 0 || !acceptableName(name, valueNames(tag, valueID)))
        return false;
    const QString trimmed = veltrum::Text::trimmed(name);
    if (tag.values.at(value).name == trimmed)
        return true;
    // This write may detach the list, so `tag`, a reference into it, must not be read afterwards.
    m_file.tags[index].values[value].name = trimmed;
    notifyWritten(Aspect::data, &AppState::fileChanged);
    markChanged();
    return true;
}

// An empty valueID takes the tag off the task. Otherwise an existing assignment of the tag gets
// the new value, and only a task without one gets a new entry, so that setting a value never adds
// a second assignment of the same tag.
void AppState::setTaskTag(const Uuid& taskID, const Uuid& tagID, const std::optional<Uuid>& valueID)
{
    if (!canEdit())
        return;
    const qsizetype index = tagIndex(m_file.tags, tagID);
    if (index < 0 || (valueID && valueIndex(m_file.tags.at(index), *valueID) < 0))
        return;
    edit(taskID, [&](TodoTask& task) {
        if (!valueID) {
            task.tags.removeIf([&](const TaskTag& t) { return t.tagId == tagID; });
            return;
        }
        for (TaskTag& t : task.tags) {
            if (t.tagId == tagID) {
                // Replaced in place: the chip keeps its position.
                t.valueId = *valueID;
                return;
            }
        }
        task.tags.append(TaskTag{tagID, *valueID});
    });
}

void AppState::moveTaskTag(const Uuid& taskID, const Uuid& tagID, int offset)
{
    edit(taskID, [&](TodoTask& task) {
        const auto found =
            std::find_if(task.tags.cbegin(), task.tags.cend(), [&](const TaskTag& t) { return t.tagId == tagID; });
        if (found == task.tags.cend())
            return;
        // An insertion position counted before the assignment is taken out.
        if (offset < 0 || offset > task.tags.size())
            return;
        // Worked out before takeAt, which changes the list and invalidates the iterator.
        const qsizetype from = found - task.tags.cbegin();
        const TaskTag moving = task.tags.takeAt(from);
        // Taking the item out shifts later positions down by one. In A, B, C, D, moving A to 3
        // inserts at 2 and gives B, C, A, D; moving D to 1 needs no correction and gives A, D, B,
        // C.
        task.tags.insert(from < offset ? offset - 1 : offset, moving);
    });
}

} // namespace pelmora
