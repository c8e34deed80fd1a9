#include "sync/SyncSpace.h"

#include "model/TagRules.h"
#include "sync/SyncEngine.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <type_traits>

namespace veltrum::SyncSpace {

namespace {

// Returns a copy, because callers pass the temporary that toJSON returns and a reference into it
// would dangle.
RecordData asRecord(const JSON& json)
{
    const JSON::Object* object = json.object();
    if (!object)
        throw JSONError(JSONError::Kind::typeMismatch, QString(), QStringLiteral("a record must be an object"));
    return *object;
}

template <typename T> std::optional<T> read(const RecordData& data)
{
    return readRecord<T>(data);
}

// A record for which read gives nothing is left out without an error; its entry stays in the map.
template <typename T> QList<T> readAll(const QMap<QString, SyncEntry>& entries, RecordKind kind)
{
    QList<T> values;
    for (const SyncEntry& entry : entries) {
        if (entry.kind != kind)
            continue;
        if (auto value = read<T>(entry.data))
            values.append(std::move(*value));
    }
    return values;
}

// Equal order values fall back to the id, so for distinct ids the sequence does not depend on how
// the records came in.
template <typename T> bool byOrderThenId(const T& a, const T& b)
{
    if (a.order != b.order)
        return a.order < b.order;
    return a.id < b.id; // the byte order of ids is the order of their upper-case text
}

// Indexes both lists by id and notes three outcomes: new (no before), changed (both set) and gone
// (no after). Records that compare equal give no edit. The hashes point into the caller's lists,
// so neither list may change while this runs.
template <typename T> void compareRecords(RecordKind kind, const QList<T>& older, const QList<T>& newer, Edits& edits)
{
    // The first of two records with one id counts; the later one is ignored.
    QHash<Uuid, const T*> oldById;
    oldById.reserve(older.size());
    for (const T& record : older) {
        if (!oldById.contains(record.id))
            oldById.insert(record.id, &record);
    }
    QHash<Uuid, const T*> newById;
    newById.reserve(newer.size());
    for (const T& record : newer) {
        if (!newById.contains(record.id))
            newById.insert(record.id, &record);
    }

    Edits found;
    for (auto it = newById.cbegin(); it != newById.cend(); ++it) {
        const T* old = oldById.value(it.key());
        if (old && *old == *it.value())
            continue;
        // Keyed by the upper-case id, because apply looks the entry up under exactly this text.
        found.insert(it.key().upper(), Edit{kind, old ? std::optional<RecordData>(recordJSON(*old)) : std::nullopt,
                                            recordJSON(*it.value())});
    }
    for (auto it = oldById.cbegin(); it != oldById.cend(); ++it) {
        if (!newById.contains(it.key()))
            found.insert(it.key().upper(), Edit{kind, recordJSON(*it.value()), std::nullopt});
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        edits.insert(it.key(), it.value());
}

} // namespace

// The members apply may write or remove for each kind. One that a type's toJSON writes but this
// table lacks would not reach an entry, so the two must be extended together.
const QMap<RecordKind, QStringList>& typedKeys()
{
    static const QMap<RecordKind, QStringList> table{
        {RecordKind::project,
         {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("color"), QStringLiteral("order")}},
        {RecordKind::tag,
         {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("color"), QStringLiteral("order"),
          QStringLiteral("values")}},
        {RecordKind::task,
         {QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("notes"), QStringLiteral("projectId"),
          QStringLiteral("due"), QStringLiteral("dueTime"), QStringLiteral("remindAt"), QStringLiteral("priority"),
          QStringLiteral("done"), QStringLiteral("doneAt"), QStringLiteral("createdAt"), QStringLiteral("subtasks"),
          QStringLiteral("tags")}},
    };
    return table;
}

namespace {

// The view of decoded records: sorted, one tag per id, missing projects dropped, tag references cleaned.
TodoFile finishedView(QList<Project> projects, QList<Tag> tags, QList<TodoTask> tasks, bool* tasksCleaned = nullptr)
{
    TodoFile file;
    file.version = 2;

    file.projects = std::move(projects);
    std::stable_sort(file.projects.begin(), file.projects.end(), byOrderThenId<Project>);

    // Sorting before duplicates are dropped decides which one stays: of two tags with one id and
    // the orders 2 and 1, the one with order 1 is kept.
    std::stable_sort(tags.begin(), tags.end(), byOrderThenId<Tag>);
    // Two entries may hold tags of one id; the file keeps only the first, as tag ids must be unique.
    QSet<Uuid> tagIds;
    tagIds.reserve(tags.size());
    for (Tag& tag : tags) {
        if (!tagIds.contains(tag.id)) {
            // The id is noted before the tag is moved from.
            tagIds.insert(tag.id);
            file.tags.append(std::move(tag));
        }
    }

    QSet<Uuid> projectIds;
    projectIds.reserve(file.projects.size());
    for (const Project& project : file.projects)
        projectIds.insert(project.id);

    file.tasks = std::move(tasks);
    const auto byCreation = [](const TodoTask& a, const TodoTask& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return a.id < b.id;
    };
    // Often already in order (as stored); sorting would still move every task.
    if (!std::is_sorted(file.tasks.cbegin(), file.tasks.cend(), byCreation))
        std::stable_sort(file.tasks.begin(), file.tasks.end(), byCreation);
    bool projectDropped = false;
    for (TodoTask& task : file.tasks) {
        // The project may be deleted or may not have been readable. Only this decoded copy loses
        // the reference; a stored entry keeps its projectId.
        if (task.projectId && !projectIds.contains(*task.projectId)) {
            task.projectId.reset();
            projectDropped = true;
        }
    }
    // One lookup of tags and values for the whole file, not one per task.
    bool tagsCleaned = false;
    file = TagRules::normalized(std::move(file), &tagsCleaned);
    // Reports changed content only: re-sorting the tasks does not set it. The pointer may be null.
    if (tasksCleaned)
        *tasksCleaned = projectDropped || tagsCleaned;
    return file;
}

} // namespace

TodoFile view(const QMap<QString, SyncEntry>& entries)
{
    return finishedView(readAll<Project>(entries, RecordKind::project), readAll<Tag>(entries, RecordKind::tag),
                        readAll<TodoTask>(entries, RecordKind::task));
}

TodoFile view(QList<Project> projects, QList<Tag> tags, QList<TodoTask> tasks, bool* tasksCleaned)
{
    return finishedView(std::move(projects), std::move(tags), std::move(tasks), tasksCleaned);
}

// Walks the new entries and the remembered ones side by side, so that only new or changed entries
// are decoded. Example: remembered A, B, D and now A, C, D: B is forgotten on reaching C, C is
// decoded, and A and D are reused if kind and data are unchanged. The remembered entries and
// decodings must belong together, since a reused entry is not read again.
TodoFile view(const QMap<QString, SyncEntry>& entries, DecodedRecords& decoded)
{
    QList<Project> projects;
    QList<Tag> tags;
    QList<TodoTask> tasks;
    const auto forget = [&](const QString& key, RecordKind kind) {
        if (kind == RecordKind::project)
            decoded.projects.remove(key);
        else if (kind == RecordKind::tag)
            decoded.tags.remove(key);
        else
            decoded.tasks.remove(key);
    };
    // An entry identical to the one decoded before gives what it gave then (a record that did not read
    // then does not read now); any other entry is decoded and its decoding kept.
    const auto take = [&](const QString& key, const SyncEntry& entry, bool known, auto& values, auto& list) {
        using T = typename std::decay_t<decltype(list)>::value_type;
        if (known) {
            const auto it = values.constFind(key);
            if (it != values.cend())
                list.append(*it);
            return;
        }
        if (std::optional<T> value = read<T>(entry.data)) {
            // Copied into the cache first, as the next line moves the value away.
            values.insert(key, *value);
            list.append(std::move(*value));
        }
    };
    // Both maps are walked once, in key order.
    auto before = decoded.entries.cbegin();
    const auto beforeEnd = decoded.entries.cend();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Remembered keys smaller than the current one no longer exist, and their decodings would
        // otherwise linger.
        while (before != beforeEnd && before.key() < it.key()) {
            forget(before.key(), before->kind);
            ++before;
        }
        bool known = false;
        if (before != beforeEnd && before.key() == it.key()) {
            // The kind counts as well as the data: under another kind the old decoding sits in a
            // different map and has to be dropped from there.
            known = before->kind == it->kind && EntryData::identical(before->data, it->data);
            if (!known)
                forget(before.key(), before->kind);
            ++before;
        }
        if (it->kind == RecordKind::project)
            take(it.key(), *it, known, decoded.projects, projects);
        else if (it->kind == RecordKind::tag)
            take(it.key(), *it, known, decoded.tags, tags);
        else if (it->kind == RecordKind::task)
            take(it.key(), *it, known, decoded.tasks, tasks);
    }
    // What is left sorts after the last current key, so it is gone too; with no entries at all
    // this forgets everything remembered.
    for (; before != beforeEnd; ++before)
        forget(before.key(), before->kind);
    // Replaced only after the walk, since `before` points into the old map until then.
    decoded.entries = entries;
    return finishedView(std::move(projects), std::move(tags), std::move(tasks));
}

// Covers the three record lists only; a difference in the file's version gives no edit.
Edits edits(const TodoFile& from, const TodoFile& to)
{
    Edits result;
    compare(RecordKind::project, from.projects, to.projects, result);
    compare(RecordKind::tag, from.tags, to.tags, result);
    compare(RecordKind::task, from.tasks, to.tasks, result);
    return result;
}

void compare(RecordKind kind, const QList<Project>& older, const QList<Project>& newer, Edits& edits)
{
    compareRecords(kind, older, newer, edits);
}

void compare(RecordKind kind, const QList<Tag>& older, const QList<Tag>& newer, Edits& edits)
{
    compareRecords(kind, older, newer, edits);
}

void compare(RecordKind kind, const QList<TodoTask>& older, const QList<TodoTask>& newer, Edits& edits)
{
    compareRecords(kind, older, newer, edits);
}

// Changes its own copy of the space and returns it. Entries without an edit pass through
// unchanged, and each edited one is rebuilt from its stored data rather than from the typed
// record, which keeps members the types do not know.
SavedSpace apply(const Edits& edits, SavedSpace saved, const QString& at)
{
    QMap<QString, SyncEntry>& current = saved.state.current;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        const QString& key = it.key();
        const Edit& edit = it.value();
        if (!edit.after) {
            current.remove(key);
            continue;
        }

        std::optional<RecordData> previous;
        RecordData working;
        const auto existing = current.constFind(key);
        // An entry of another kind under this key counts as none: the record is built from nothing
        // and replaces it.
        if (existing != current.cend() && existing->kind == edit.kind) {
            previous = existing->data;
            working = existing->data;
        }
        // Without an entry, writing only the changed members would leave a fragment; without a
        // before there is nothing to compare with. In both cases every typed member is taken from
        // `after`.
        const bool copyAll = !previous || !edit.before;

        for (const QString& name : typedKeys().value(edit.kind)) {
            // Null stands for a member that `after` lacks, which leads to its removal below.
            const JSON* after = edit.after->contains(name) ? &*edit.after->constFind(name) : nullptr;
            if (!copyAll) {
                // Example: before has title "A" and notes "N", after has "B" and "N", and the
                // entry already holds the notes "M". Only the title is written, and "M" stays.
                const auto before = edit.before->constFind(name);
                const std::optional<JSON> beforeValue =
                    before == edit.before->cend() ? std::nullopt : std::optional<JSON>(*before);
                const std::optional<JSON> afterValue = after ? std::optional<JSON>(*after) : std::nullopt;
                if (SyncEngine::same(beforeValue, afterValue))
                    continue; // untouched here; the entry may already hold the service's newer value
            }
            if (after)
                working.insert(name, *after);
            else
                working.remove(name);
        }

        // working was a separate copy, so previous still holds the entry as it was and stamp
        // receives both states; for a new record previous is nullopt.
        current.insert(key, SyncEntry{edit.kind, SyncEngine::stamp(edit.kind, previous, std::move(working), at)});
    }
    return saved;
}

// The task-file form: ISO-8601 dates in whole seconds, upper-case ids, optional keys left out.
RecordData recordJSON(const Project& project)
{
    return asRecord(project.toJSON());
}

RecordData recordJSON(const Tag& tag)
{
    return asRecord(tag.toJSON());
}

// The before and after of an edit both come through here, so they share one date coding; with two
// codings an unchanged date would look edited to apply.
RecordData recordJSON(const TodoTask& task)
{
    return asRecord(task.toJSON(DateCoding::iso8601));
}

} // namespace veltrum::SyncSpace
