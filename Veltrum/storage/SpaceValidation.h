#pragma once

#include "model/TodoFile.h"
#include "storage/StorageLimits.h"
#include "sync/SavedSpace.h"

#include <QMap>
#include <QString>
#include <QStringView>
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

// Each project, tag and task of the file as a current record: its task-file JSON keyed by the id's
// upper-case text, without "edited" stamps. Throws the task-file encoder's error.
QMap<QString, SyncEntry> typedRecords(const TodoFile& file);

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
