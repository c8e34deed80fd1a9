/*
 * Merges the projects, tags and tasks of a local file into a copy of a space's entries. Merger
 * holds that copy and settles each record: equal content keeps the entry already there, a free id
 * is used as it is, and a taken id gives way to a new one. Projects and tags go first, because the
 * ids they end up with are needed to rewrite the references inside tasks.
 */
#include "sync/AddLocal.h"

#include "sync/SyncEngine.h"
#include "sync/SyncSpace.h"

#include <QHash>
#include <type_traits>

namespace veltrum::SyncSpace {

namespace {

// A missing key and a key held by another kind both give nullopt, so the caller sees only "nothing
// to compare with"; place() checks separately whether the key is taken.
template <typename T>
std::optional<T> existing(const QMap<QString, SyncEntry>& entries, const QString& key, RecordKind kind)
{
    const auto it = entries.constFind(key);
    if (it == entries.constEnd() || it->kind != kind)
        return std::nullopt;
    return readRecord<T>(it->data);
}

class Merger {
public:
    Merger(const QMap<QString, SyncEntry>& current, const QString& at, const NewID& newID) : m_at(at), m_newID(newID)
    {
        // The copy is what gets changed; it also holds the records placed earlier in this run, so
        // they count as taken ids too.
        m_result.current = current;
        if (!m_newID)
            m_newID = [] { return Uuid::generate().upper(); };
    }

    // Projects and tags: equal content keeps its id; otherwise the record goes in, under a new id
    // when its own is taken. Returns the id text the record has in the result.
    template <typename T> QString addRecord(const T& value, RecordKind kind)
    {
        const QString key = value.id.upper();
        const std::optional<T> there = existing<T>(m_result.current, key, kind);
        if (there && *there == value)
            return key;
        return place(kind, key, recordJSON(value));
    }

    void addTask(const TodoTask& task, const QHash<QString, QString>& projects, const QHash<QString, QString>& tags)
    {
        RecordData data = recordJSON(task);
        if (task.projectId) {
            const QString id = task.projectId->upper();
            // Falls back to the task's own reference when the file has no such project. With P1
            // stored under N1, a task pointing to P1 gets N1; a reference to an unlisted P2 stays
            // P2.
            data.insert(QStringLiteral("projectId"), JSON(projects.value(id, id)));
        }
        JSON::Array taskTags;
        taskTags.reserve(task.tags.size());
        for (const TaskTag& taskTag : task.tags) {
            const QString tagId = taskTag.tagId.upper();
            taskTags.append(JSON(JSON::Object{{QStringLiteral("tagId"), JSON(tags.value(tagId, tagId))},
                                              {QStringLiteral("valueId"), JSON(taskTag.valueId.upper())}}));
        }
        data.insert(QStringLiteral("tags"), JSON(std::move(taskTags)));

        // Compared after the references were rewritten: a task whose project moved to a new id is
        // not the task that is already there any more.
        const QString key = task.id.upper();
        const std::optional<TodoTask> there = existing<TodoTask>(m_result.current, key, RecordKind::task);
        if (there) {
            // Reads the rewritten data back into a task, so that both sides of the comparison have
            // been through the same conversion.
            const std::optional<TodoTask> mine = readRecord<TodoTask>(data);
            if (mine && *mine == *there) {
                ++m_result.skipped;
                return;
            }
        }
        place(RecordKind::task, key, std::move(data));
        ++m_result.added;
    }

    AddLocalResult take() { return std::move(m_result); }

private:
    QString place(RecordKind kind, const QString& key, RecordData data)
    {
        // Any entry under the key counts as taken, whatever its kind. newID must return an unused
        // id, since inserting under a used one would replace that entry.
        const QString newKey = m_result.current.contains(key) ? m_newID() : key;
        Q_ASSERT(!m_result.current.contains(newKey));
        // Keeps the id inside the data equal to the map key, also when the key is new.
        data.insert(QStringLiteral("id"), JSON(newKey));
        m_result.current.insert(newKey, SyncEntry{kind, SyncEngine::stamp(kind, std::nullopt, std::move(data), m_at)});
        return newKey;
    }

    QString m_at;
    NewID m_newID;
    AddLocalResult m_result;
};

} // namespace

AddLocalResult addLocal(const TodoFile& local, const QMap<QString, SyncEntry>& current, const QString& at,
                        const NewID& newID)
{
    Merger merger(current, at, newID);
    QHash<QString, QString> projects; // local id text → id text in the result
    projects.reserve(local.projects.size());
    for (const Project& project : local.projects)
        projects.insert(project.id.upper(), merger.addRecord(project, RecordKind::project));
    QHash<QString, QString> tags;
    tags.reserve(local.tags.size());
    for (const Tag& tag : local.tags)
        tags.insert(tag.id.upper(), merger.addRecord(tag, RecordKind::tag));
    for (const TodoTask& task : local.tasks)
        merger.addTask(task, projects, tags);
    // Moves the result out, so the merger is spent after this.
    return merger.take();
}

} // namespace veltrum::SyncSpace
