#pragma once

#include "model/TodoFile.h"
#include "storage/StorageLimits.h"
#include "sync/SavedSpace.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <optional>

namespace veltrum {

// The rules a task file must meet before it is stored in a space database, and the repairs that bring
// outside data (old task files, imported states) within them. Pure functions; any thread.
namespace SpaceValidation {

// The rules in the order they are tested; the first broken one decides.
enum class Rule {
    version,             // the file's version is 2
    distinctIdentifiers, // project, task and tag ids taken together are pairwise different
    distinctProjectIds,  // (follows from the rule above; tested all the same)
    distinctTaskIds,     //
    distinctTagIds,      //
    projectName,         // valid text within the name limit
    tagName,             // valid text within the name limit
    distinctTagValueIds, // within one tag
    tagValueName,        // valid text within the name limit
    taskTitle,           // valid text within the title limit
    taskNotes,           // at most the notes limit in UTF-8 bytes
    taskProject,         // absent or naming a project of the file
    openTaskDoneAt,      // an open task has no doneAt
    taskCreatedAt,       // finite
    taskRemindAt,        // finite when present
    taskDoneAt,          // finite when present
    taskDue,             // a real day "YYYY-MM-DD", then a valid "HH:MM" when dueTime is present
    dueTimeWithoutDue,   // no dueTime without a due day
    distinctSubtaskIds,  // within one task
    subtaskTitle,        // valid text within the title limit
    taskTagTwice,        // at most one value per tag on one task
    taskTagReference,    // the tag exists and holds the value
};

// Valid text for a limit: not blank after trimming White_Space, at most `limit` scalars as given
// (white space counts), and no U+0000. Never fails.
bool validText(QStringView text, qsizetype limit);

// The first rule the file breaks, or none.
std::optional<Rule> firstBrokenRule(const TodoFile& file);
// Throws DatabaseError::invalidData at the first broken rule; which one is not said.
void validate(const TodoFile& file);
// The same answer, given `earlier`, a file that passed validate(): while the projects and tags are equal
// to earlier's and every task keeps its place, only the tasks that differ from earlier's are tested. A
// saved file is mostly its last version with one task changed.
void validate(const TodoFile& file, const TodoFile& earlier);

// Each project, tag and task of the file as a current record: its task-file JSON keyed by the id's
// upper-case text, without "edited" stamps. Throws the task-file encoder's error. A task's record is made
// when first read; one that cannot be made is tried at once, so that the error comes from here.
QMap<QString, SyncEntry> typedRecords(const TodoFile& file);
// The same records of a valid file, made from those of an earlier valid file (`earlierRecords` being
// typedRecords(earlier)): only items that differ from the item of their id in `earlier` are encoded.
QMap<QString, SyncEntry> typedRecords(const TodoFile& file, const TodoFile& earlier,
                                      const QMap<QString, SyncEntry>& earlierRecords);

// Walks two lists of items with distinct ids: `changed(item, earlierItem)` for every item of `now` that
// is not equal to the item of its id in `before` (earlierItem null when there is none), then
// `gone(item)` for every item of `before` whose id `now` lacks, each in list order. Lists that hold the
// same ids in the same order are walked in step, without a lookup.
template <typename T, typename Changed, typename Gone>
void forEachChange(const QList<T>& now, const QList<T>& before, Changed changed, Gone gone)
{
    const qsizetype common = std::min(now.size(), before.size());
    qsizetype same = 0;
    while (same < common && now.at(same).id == before.at(same).id)
        ++same;
    QHash<Uuid, const T*> earlier;
    earlier.reserve(before.size() - same);
    for (qsizetype i = same; i < before.size(); ++i)
        earlier.insert(before.at(i).id, &before.at(i));
    QSet<Uuid> present;
    present.reserve(now.size() - same);
    for (qsizetype i = 0; i < now.size(); ++i) {
        const T& item = now.at(i);
        const T* old = i < same ? &before.at(i) : earlier.value(item.id);
        if (i >= same)
            present.insert(item.id);
        if (!old || !(*old == item))
            changed(item, old);
    }
    for (qsizetype i = same; i < before.size(); ++i)
        if (!present.contains(before.at(i).id))
            gone(before.at(i));
}

// Repairs for data that arrives from outside (an old task file, an imported state): the validator keeps
// refusing such values, so importers bring them within the limits instead of refusing the whole file.
// Titles and names: U+0000 removed, cut at the limit on a scalar boundary, and "Untitled" when nothing
// but white space is left. Notes: cut at the byte limit on a scalar boundary.
inline const QString untitled = QStringLiteral("Untitled");
QString repairText(QStringView text, qsizetype limit, const QString& fallback = untitled);
QString repairTitle(QStringView title);
QString repairName(QStringView name);
QString repairNotes(QStringView notes);
// Every title, name and note of the file repaired; nothing else changes.
TodoFile repair(TodoFile file);

} // namespace SpaceValidation
} // namespace veltrum
