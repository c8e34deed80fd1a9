#pragma once

#include "model/ListSelection.h"
#include "model/Project.h"
#include "model/Tag.h"
#include "model/TagFilter.h"
#include "model/TodoTask.h"
#include "support/Uuid.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora {

// The kinds of deletion that share one undo order.
enum class DeletionKind { task, project, tag };

// A deleted task as it was, whole, and its position in the file's task list.
struct TaskDeletion {
    veltrum::TodoTask task;
    qsizetype index = 0;
};

// A deleted project, its position in the stored project list (not on screen) and the tasks it held.
struct ProjectDeletion {
    veltrum::Project project;
    qsizetype index = 0;
    QSet<veltrum::Uuid> taskIDs;
};

// One tag value taken off a task, with its position in that task's tag list.
struct TagAssignment {
    veltrum::Uuid taskID;
    veltrum::TaskTag item;
    qsizetype index = 0;
};

// A deleted tag (value empty) or one deleted value of a tag.
struct TagDeletion {
    // The whole tag as it was, with all its values, also when only one value was deleted.
    veltrum::Tag tag;
    std::optional<veltrum::TagValue> value;
    // The tag's position in the tag list, or the value's in the tag's value list.
    qsizetype index = 0;
    // In task-list order, and within a task in tag-list order.
    QList<TagAssignment> assignments;
    // Every list's filter as it was. A whole copy per record, and the records are not limited: the maps are
    // small (a few lists, a few chosen values each), so the memory stays modest at any normal use.
    QHash<veltrum::ListSelection, veltrum::TagFilter> filters;
};

// The in-memory undo and redo records of deletions. One order, newest last, holds an entry for every
// record of the three record lists, so undo walks back through all kinds in the order they happened; each
// kind's entries stand in the same relative order as its records. Every change adds or removes an entry
// together with its record, so the counts always match. Task records are limited to the newest
// `taskLimit`; project and tag records are not.
class DeletionHistory {
public:
    static constexpr qsizetype taskLimit = 100;

    // Each adds a record with its order entry. A task record beyond the limit drops the oldest task record
    // and the oldest task entry of the order.
    void addTask(TaskDeletion deletion);
    void addProject(ProjectDeletion deletion);
    void addTag(TagDeletion deletion);

    // The kind of the newest entry of the order.
    std::optional<DeletionKind> newestKind() const;
    // Each takes the newest record of its kind and the newest order entry of that kind.
    std::optional<TaskDeletion> takeTask();
    std::optional<ProjectDeletion> takeProject();
    std::optional<TagDeletion> takeTag();

    // Tasks whose deletion was undone and that redo may delete again, newest last.
    const QList<veltrum::Uuid>& redoneTasks() const { return m_redoneTasks; }
    void setRedoneTasks(const QList<veltrum::Uuid>& ids) { m_redoneTasks = ids; }
    void addRedoneTask(const veltrum::Uuid& id) { m_redoneTasks.append(id); }

    bool canUndo() const { return !m_order.isEmpty(); }
    bool canRedo() const { return !m_redoneTasks.isEmpty(); }
    // Every record, the order and the redo list.
    void clear();

    // Read access for tests and checks.
    const QList<DeletionKind>& order() const { return m_order; }
    qsizetype taskCount() const { return m_tasks.size(); }
    qsizetype projectCount() const { return m_projects.size(); }
    qsizetype tagCount() const { return m_tags.size(); }

private:
    // Removes the newest order entry of the kind, wherever it stands.
    void removeNewest(DeletionKind kind);

    QList<DeletionKind> m_order;
    QList<TaskDeletion> m_tasks;
    QList<ProjectDeletion> m_projects;
    QList<TagDeletion> m_tags;
    QList<veltrum::Uuid> m_redoneTasks;
};

// The name a restored tag or value takes among the names it must not collide with: the name itself when
// the tag name rules accept it, else the name cut to leave room for " (n)" and that suffix, from n = 2 up,
// the first the rules accept. Lengths count user-perceived characters; names compare ignoring case.
QString restoredTagName(const QString& name, const QStringList& among);

} // namespace pelmora
