// Writing a saved sync state into a space database, and the validation every write runs first.

#include "storage/SQLiteSpace.h"

#include "storage/DatabaseError.h"
#include "storage/DatabaseText.h"
#include "storage/SpaceValidation.h"
#include "sync/SyncApply.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSpace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrum {

namespace {

const QString kProjects = QStringLiteral("projects");
const QString kTags = QStringLiteral("tags");
const QString kTagValues = QStringLiteral("tag_values");
const QString kTasks = QStringLiteral("tasks");
const QString kSubtasks = QStringLiteral("subtasks");
const QString kTaskTagValues = QStringLiteral("task_tag_values");

const QString kId = QStringLiteral("id");
const QString kUpdatedAt = QStringLiteral("updated_at_ms");
const QString kDeletedAt = QStringLiteral("deleted_at_ms");
const QString kOwner = QStringLiteral("owner_account_id");

bool isBusinessTable(const QString& table)
{
    return table == kProjects || table == kTags || table == kTagValues || table == kTasks || table == kSubtasks ||
           table == kTaskTagValues;
}

QString joinedKey(const QString& a, const QString& b)
{
    return a + QLatin1Char('|') + b;
}

SQLValue text(const QString& value)
{
    return SQLValue::text(value);
}

SQLValue optionalText(const std::optional<QString>& value)
{
    return value ? SQLValue::text(*value) : SQLValue::null();
}

SQLValue truth(bool value)
{
    return SQLValue::integer(value ? 1 : 0);
}

// A time text as whole milliseconds, truncated toward zero; null when it does not parse or does not fit.
SQLValue parsedTime(const std::optional<QString>& time)
{
    const std::optional<double> ms = SyncEngine::parseTime(time);
    if (!ms || !std::isfinite(*ms) || *ms >= 9223372036854775808.0 || *ms < -9223372036854775808.0)
        return SQLValue::null();
    return SQLValue::integer(qint64(std::trunc(*ms)));
}

bool isDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<JSON> memberOf(const JSON::Object& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.cend())
        return std::nullopt;
    return *it;
}

JSON::Array sortedNames(const JSON::Object& object)
{
    // QMap keeps its keys sorted already.
    JSON::Array names;
    names.reserve(object.size());
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        names.append(JSON(it.key()));
    return names;
}

// The per-child shape of a typed tag's values or task's subtasks: which fields each child holds and what
// the typed rows cannot give back. A child that is not a non-empty object with a string id is refused.
JSON::Object childShapes(const JSON::Object& data, const QString& field, const QStringList& known)
{
    JSON::Object shapes;
    const auto list = data.constFind(field);
    if (list == data.cend() || !list->array())
        return shapes;
    for (const JSON& child : *list->array()) {
        const JSON::Object* object = child.object();
        if (!object || object->isEmpty())
            throw DatabaseError::invalidData();
        const auto id = object->constFind(kId);
        if (id == object->cend() || !id->string())
            throw DatabaseError::invalidData();
        const QString idText = *id->string();

        JSON::Object extras;
        for (auto it = object->cbegin(); it != object->cend(); ++it) {
            if (!known.contains(it.key()))
                extras.insert(it.key(), it.value());
        }
        // The typed rows give the id back in upper case; any other spelling is kept here.
        if (const std::optional<Uuid> uuid = Uuid::parse(idText); uuid && uuid->upper() != idText)
            extras.insert(kId, JSON(idText));
        shapes.insert(SQLiteSpace::keyForStoring(idText),
                      JSON(JSON::Object{{QStringLiteral("keys"), JSON(sortedNames(*object))},
                                        {QStringLiteral("extras"), JSON(extras)}}));
    }
    return shapes;
}

// A key a write looks at: the kind it stores and the id it stores it under.
struct KeyInfo {
    RecordKind kind;
    QString id;
};

// Lookups in one map by keys given in ascending order: the map is walked once.
template <typename Map> class Walk {
public:
    explicit Walk(const Map& map) : m_map(map), m_at(map.cbegin()) {}
    const typename Map::mapped_type* find(const QString& key)
    {
        while (m_at != m_map.cend() && m_at.key() < key)
            ++m_at;
        return m_at != m_map.cend() && m_at.key() == key ? &m_at.value() : nullptr;
    }

private:
    const Map m_map; // a shared copy: the walk never outlives what it reads
    typename Map::const_iterator m_at;
};

struct MetadataRow {
    QString kind;
    std::optional<qint64> localVersion;
    bool tombstone = false;
};

struct Bookkeeping {
    JSON::Object edited;
    JSON::Object children;
    JSON::Object extensions;
};

// What a record's metadata row keeps beside its typed rows, so that reading rebuilds it exactly.
Bookkeeping bookkeeping(RecordKind kind, const JSON::Object& data, const SyncEntry* typed)
{
    Bookkeeping out;
    if (!typed || typed->kind != kind) {
        out.extensions.insert(QStringLiteral("opaque"), JSON(data));
        return out;
    }
    static const QString edited = QStringLiteral("edited");
    // A set per kind: every field of every record is looked up.
    static const QHash<RecordKind, QSet<QString>> typedSets = [] {
        QHash<RecordKind, QSet<QString>> sets;
        const auto& lists = SyncSpace::typedKeys();
        for (auto it = lists.cbegin(); it != lists.cend(); ++it)
            sets.insert(it.key(), QSet<QString>(it->cbegin(), it->cend()));
        return sets;
    }();
    const QSet<QString> typedKeys = typedSets.value(kind);
    JSON::Object extras;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        if (it.key() != edited && !typedKeys.contains(it.key()))
            extras.insert(it.key(), it.value());
    }
    // Fields the typed form may spell differently: id case, a project the view dropped, tags it
    // normalised, times with fractions or offsets.
    static const QStringList respelled = {kId,
                                          QStringLiteral("projectId"),
                                          QStringLiteral("tags"),
                                          QStringLiteral("createdAt"),
                                          QStringLiteral("remindAt"),
                                          QStringLiteral("doneAt")};
    for (const QString& name : respelled) {
        const auto it = data.constFind(name);
        if (it != data.cend() && !SyncEngine::same(*it, memberOf(typed->data, name)))
            extras.insert(name, *it);
    }
    out.extensions.insert(QStringLiteral("keys"), JSON(sortedNames(data)));
    out.extensions.insert(QStringLiteral("extras"), JSON(extras));

    if (const auto it = data.constFind(edited); it != data.cend() && it->object())
        out.edited = *it->object();

    if (kind == RecordKind::tag)
        out.children = childShapes(data, QStringLiteral("values"), {kId, QStringLiteral("name")});
    else if (kind == RecordKind::task)
        out.children =
            childShapes(data, QStringLiteral("subtasks"), {kId, QStringLiteral("title"), QStringLiteral("done")});
    return out;
}

QString objectText(const JSON::Object& object)
{
    return object.isEmpty() ? QStringLiteral("{}") : SQLiteSpace::json(JSON(object));
}

// Records of one kind mostly list the same field names and keep no extras, so their extensions texts are
// equal: each such text is encoded once per save. Names are compared exactly (JSON equality would take
// canonically equivalent texts as equal, though they encode differently).
class ExtensionTexts {
public:
    QString text(const JSON::Object& extensions)
    {
        const JSON::Array* names = plainNames(extensions);
        if (!names)
            return SQLiteSpace::json(JSON(extensions));
        for (const auto& [known, text] : std::as_const(m_known))
            if (sameNames(known, *names))
                return text;
        QString text = SQLiteSpace::json(JSON(extensions));
        if (m_known.size() < 8)
            m_known.append({*names, text});
        return text;
    }

private:
    // The "keys" list of extensions that hold nothing but it and empty "extras".
    static const JSON::Array* plainNames(const JSON::Object& extensions)
    {
        if (extensions.size() != 2)
            return nullptr;
        const auto keys = extensions.constFind(QStringLiteral("keys"));
        const auto extras = extensions.constFind(QStringLiteral("extras"));
        if (keys == extensions.cend() || extras == extensions.cend() || !extras->object() ||
            !extras->object()->isEmpty())
            return nullptr;
        return keys->array();
    }

    static bool sameNames(const JSON::Array& a, const JSON::Array& b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            const std::optional<QString> x = a.at(i).string();
            const std::optional<QString> y = b.at(i).string();
            if (!x || !y || *x != *y)
                return false;
        }
        return true;
    }

    QList<std::pair<JSON::Array, QString>> m_known;
};

JSON idList(const auto& items)
{
    JSON::Array ids;
    ids.reserve(items.size());
    for (const auto& item : items)
        ids.append(JSON(item.id.upper()));
    return JSON(ids);
}

} // namespace

// Validation.

void SQLiteSpace::validate(const TodoFile& file)
{
    SpaceValidation::validate(file);
}

bool SQLiteSpace::validText(QStringView text, qsizetype limit)
{
    return SpaceValidation::validText(text, limit);
}

QMap<QString, SyncEntry> SQLiteSpace::typedRecords(const TodoFile& file)
{
    return SpaceValidation::typedRecords(file);
}

// Writing.

// What the last successful write of this handle stored: everything its next write would otherwise read
// back from the database, and the decodings and encodings it would otherwise repeat.
//
// A state only read (`written` false) holds just the state, and its view once file() asked for it.
struct SQLiteSpace::Remembered {
    SQLite::ChangeMark mark;
    bool written = false;
    bool viewed = false;
    SavedSpace saved{SyncState{}}; // the state written, equal to what read() gives
    SyncSpace::DecodedRecords decoded;
    TodoFile view;                  // its view: the live business rows are exactly this file's rows
    QMap<QString, SyncEntry> typed; // the view's typed records
    QMap<QString, KeyInfo> keys;    // every key the write looked at
    QSet<QString> merged;
    QSet<QString> pending;
    QHash<QString, QList<MetadataRow>> metadata; // every metadata row of the three kinds, by stored id
    QSet<std::pair<QString, QString>> queued;    // the outbox rows
    QHash<QString, qint64> baseRows;             // the sync_base row of each base key
    std::optional<TodoFile> file;                // file() of this state, once asked for
};

SQLiteSpace::~SQLiteSpace() = default;

SQLiteSpace::Remembered* SQLiteSpace::remembered()
{
    if (m_remembered && m_db.changeMark() != m_remembered->mark)
        m_remembered.reset();
    return m_remembered.get();
}

void SQLiteSpace::outsideState(const std::function<void()>& body)
{
    if (!m_db.inTransaction()) {
        m_db.transaction([&] { outsideState(body); });
        return;
    }
    Remembered* known = remembered();
    body();
    // Whatever the body read through this handle checked the mark itself and may have dropped the state.
    if (known && m_remembered.get() == known)
        known->mark = m_db.changeMark();
}

void SQLiteSpace::writeFile(const TodoFile& file)
{
    validate(file);
    SyncState state;
    state.since = QStringLiteral("0");
    const Remembered* known = remembered();
    state.current =
        known && known->written ? SpaceValidation::typedRecords(file, known->view, known->typed) : typedRecords(file);
    write(SavedSpace(std::move(state)), file);
}

const SavedSpace* SQLiteSpace::rememberedState()
{
    const Remembered* known = remembered();
    return known ? &known->saved : nullptr;
}

std::optional<SQLiteSpace::RememberedView> SQLiteSpace::rememberedView()
{
    Remembered* known = remembered();
    if (!known)
        return std::nullopt;
    if (!known->viewed) {
        known->view = SyncSpace::view(known->saved.state.current, known->decoded);
        known->viewed = true;
    }
    return RememberedView{&known->saved, &known->view, &known->file};
}

void SQLiteSpace::rememberRead(const SavedSpace& saved, const SQLite::ChangeMark& before)
{
    // Statements outside a transaction each see the newest data: a commit by another connection in
    // between shows in the mark, and then nothing is remembered.
    if (m_db.changeMark() != before)
        return;
    auto known = std::make_shared<Remembered>();
    known->mark = before;
    known->saved = saved;
    m_remembered = std::move(known);
}

namespace {

// Whether every key reads back as itself (an upper-case UUID, or a text that is no UUID). A state with
// another key fails its read-back; only a whole write gives that failure exactly as it is.
template <typename Map> bool keysReadBackAsThemselves(const Map& entries)
{
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString& key = it.key();
        const bool lower = std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c >= u'a' && c <= u'z'; });
        if (lower && SQLiteSpace::keyOnReading(SQLiteSpace::keyForStoring(key)) != key)
            return false;
    }
    return true;
}

bool identicalEntry(const SyncEntry& a, const SyncEntry& b)
{
    return a.kind == b.kind && JSON::identical(a.data, b.data);
}

bool identicalBase(const BaseEntry& a, const BaseEntry& b)
{
    if (a.kind != b.kind || a.revision != b.revision || a.data.has_value() != b.data.has_value())
        return false;
    return !a.data || JSON::identical(*a.data, *b.data);
}

} // namespace

void SQLiteSpace::write(const SavedSpace& saved, const std::optional<TodoFile>& localOrder)
{
    if (saved.version != 1 || !std::isfinite(saved.clock.offsetMs) || !isDigits(saved.state.since))
        throw DatabaseError::invalidData();

    // Taken out first: a write that fails leaves nothing remembered (its caller rolls it back).
    remembered();
    const std::shared_ptr<Remembered> known = std::move(m_remembered);
    std::shared_ptr<Remembered> last = known && known->written ? known : nullptr;
    if (last && !(keysReadBackAsThemselves(saved.state.current) && keysReadBackAsThemselves(saved.state.base)))
        last.reset();
    auto next = std::make_shared<Remembered>();
    next->written = true;
    next->viewed = true;

    // A state only read spares reading it again; the write itself still goes the whole way.
    std::optional<SavedSpace> stored;
    if (!last)
        stored = known ? std::optional<SavedSpace>(known->saved) : readStored();
    const SavedSpace* previous = last ? &last->saved : stored ? &*stored : nullptr;
    const qint64 now = m_db.now();
    const SQLValue nowValue = SQLValue::integer(now);

    // Decodings depend on the entries alone, whatever the database holds.
    if (known)
        next->decoded = std::move(known->decoded);
    const TodoFile view = SyncSpace::view(saved.state.current, next->decoded);
    validate(view);

    const QStringList idKey{kId};
    const QStringList subtaskKey{QStringLiteral("task_id"), kId};
    const QStringList tagValueKey{QStringLiteral("tag_id"), kId};
    const QStringList taskTagKey{QStringLiteral("task_id"), QStringLiteral("tag_id")};
    const auto writeProject = [&](const Project& project) {
        upsert(kProjects, idKey,
               {{kId, text(project.id.lower())},
                {QStringLiteral("name"), text(project.name)},
                {QStringLiteral("name_key"), text(DatabaseText::nameKey(project.name))},
                {QStringLiteral("color"), text(project.color)},
                {QStringLiteral("position"), SQLValue::integer(project.order)},
                {kUpdatedAt, nowValue},
                {kDeletedAt, SQLValue::null()}});
    };
    const auto writeTag = [&](const Tag& tag) {
        const QString tagId = tag.id.lower();
        upsert(kTags, idKey,
               {{kId, text(tagId)},
                {QStringLiteral("name"), text(tag.name)},
                {QStringLiteral("name_key"), text(DatabaseText::nameKey(tag.name))},
                {QStringLiteral("color"), text(tag.color)},
                {QStringLiteral("position"), SQLValue::integer(tag.order)},
                {kUpdatedAt, nowValue},
                {kDeletedAt, SQLValue::null()}});
        for (qsizetype i = 0; i < tag.values.size(); ++i) {
            const TagValue& value = tag.values.at(i);
            upsert(kTagValues, tagValueKey,
                   {{QStringLiteral("tag_id"), text(tagId)},
                    {kId, text(value.id.lower())},
                    {QStringLiteral("name"), text(value.name)},
                    {QStringLiteral("name_key"), text(DatabaseText::nameKey(value.name))},
                    {QStringLiteral("position"), SQLValue::integer(i)},
                    {kUpdatedAt, nowValue},
                    {kDeletedAt, SQLValue::null()}});
        }
    };
    const auto writeTask = [&](const TodoTask& task) {
        const QString taskId = task.id.lower();
        upsert(kTasks, idKey,
               {{kId, text(taskId)},
                {QStringLiteral("title"), text(task.title)},
                {QStringLiteral("notes"), text(task.notes)},
                {QStringLiteral("project_id"), task.projectId ? text(task.projectId->lower()) : SQLValue::null()},
                {QStringLiteral("due_date"), optionalText(task.due)},
                {QStringLiteral("due_time"), optionalText(task.dueTime)},
                {QStringLiteral("reminder_at_ms"), SQLValue::milliseconds(task.remindAt)},
                {QStringLiteral("priority"), text(PriorityRaw::rawValue(task.priority))},
                {QStringLiteral("done"), truth(task.done)},
                {QStringLiteral("completed_at_ms"), SQLValue::milliseconds(task.doneAt)},
                {QStringLiteral("created_at_ms"), SQLValue::milliseconds(task.createdAt)},
                {kUpdatedAt, nowValue},
                {kDeletedAt, SQLValue::null()}});
        for (qsizetype i = 0; i < task.subtasks.size(); ++i) {
            const Subtask& subtask = task.subtasks.at(i);
            upsert(kSubtasks, subtaskKey,
                   {{QStringLiteral("task_id"), text(taskId)},
                    {kId, text(subtask.id.lower())},
                    {QStringLiteral("title"), text(subtask.title)},
                    {QStringLiteral("done"), truth(subtask.done)},
                    {QStringLiteral("position"), SQLValue::integer(i)},
                    {kUpdatedAt, nowValue},
                    {kDeletedAt, SQLValue::null()}});
        }
        for (qsizetype i = 0; i < task.tags.size(); ++i) {
            const TaskTag& tag = task.tags.at(i);
            upsert(kTaskTagValues, taskTagKey,
                   {{QStringLiteral("task_id"), text(taskId)},
                    {QStringLiteral("tag_id"), text(tag.tagId.lower())},
                    {QStringLiteral("value_id"), text(tag.valueId.lower())},
                    {QStringLiteral("position"), SQLValue::integer(i)},
                    {kUpdatedAt, nowValue},
                    {kDeletedAt, SQLValue::null()}});
        }
    };

    // Stored ids whose records this write changed: what a write after a remembered one reads back.
    QSet<QString> touched;
    if (!last) {
        // Rows that left the data are marked first: the upserts below may revive them.
        QSet<QString> projectIds, tagIds, taskIds, subtaskKeys, tagValueKeys, taskTagKeys;
        for (const Project& project : view.projects)
            projectIds.insert(project.id.lower());
        for (const Tag& tag : view.tags) {
            const QString tagId = tag.id.lower();
            tagIds.insert(tagId);
            for (const TagValue& value : tag.values)
                tagValueKeys.insert(joinedKey(tagId, value.id.lower()));
        }
        for (const TodoTask& task : view.tasks) {
            const QString taskId = task.id.lower();
            taskIds.insert(taskId);
            for (const Subtask& subtask : task.subtasks)
                subtaskKeys.insert(joinedKey(taskId, subtask.id.lower()));
            for (const TaskTag& tag : task.tags)
                taskTagKeys.insert(joinedKey(taskId, tag.tagId.lower()));
        }
        markMissing(kProjects, idKey, projectIds);
        markMissing(kTags, idKey, tagIds);
        markMissing(kTasks, idKey, taskIds);
        markMissing(kSubtasks, subtaskKey, subtaskKeys);
        markMissing(kTagValues, tagValueKey, tagValueKeys);
        markMissing(kTaskTagValues, taskTagKey, taskTagKeys);

        for (const Project& project : view.projects)
            writeProject(project);
        for (const Tag& tag : view.tags)
            writeTag(tag);
        for (const TodoTask& task : view.tasks)
            writeTask(task);
    } else {
        // The live rows are the rows of the remembered view: only items that differ from it are written,
        // and only rows of items or children that left it are marked, in the order a whole write takes.
        const TodoFile& before = last->view;
        QList<const Project*> projects;
        QList<const Tag*> tags;
        QList<const TodoTask*> tasks;
        QList<QList<SQLValue>> goneProjects, goneTags, goneTasks, goneSubtasks, goneValues, goneTaskTags;
        const auto children = [](const auto& now, const auto& old, auto idOf, auto gone) {
            for (const auto& child : old) {
                if (!std::any_of(now.cbegin(), now.cend(), [&](const auto& c) { return idOf(c) == idOf(child); }))
                    gone(child);
            }
        };
        SpaceValidation::forEachChange(
            view.projects, before.projects, [&](const Project& project, const Project*) { projects.append(&project); },
            [&](const Project& old) { goneProjects.append({text(old.id.lower())}); });
        SpaceValidation::forEachChange(
            view.tags, before.tags,
            [&](const Tag& tag, const Tag* old) {
                tags.append(&tag);
                if (old)
                    children(
                        tag.values, old->values, [](const TagValue& v) { return v.id; },
                        [&](const TagValue& v) {
                            goneValues.append({text(old->id.lower()), text(v.id.lower())});
                        });
            },
            [&](const Tag& old) {
                goneTags.append({text(old.id.lower())});
                for (const TagValue& v : old.values)
                    goneValues.append({text(old.id.lower()), text(v.id.lower())});
            });
        SpaceValidation::forEachChange(
            view.tasks, before.tasks,
            [&](const TodoTask& task, const TodoTask* old) {
                tasks.append(&task);
                if (!old)
                    return;
                const QString taskId = old->id.lower();
                children(
                    task.subtasks, old->subtasks, [](const Subtask& s) { return s.id; },
                    [&](const Subtask& s) {
                        goneSubtasks.append({text(taskId), text(s.id.lower())});
                    });
                children(
                    task.tags, old->tags, [](const TaskTag& t) { return t.tagId; },
                    [&](const TaskTag& t) {
                        goneTaskTags.append({text(taskId), text(t.tagId.lower())});
                    });
            },
            [&](const TodoTask& old) {
                const QString taskId = old.id.lower();
                goneTasks.append({text(taskId)});
                for (const Subtask& s : old.subtasks)
                    goneSubtasks.append({text(taskId), text(s.id.lower())});
                for (const TaskTag& t : old.tags)
                    goneTaskTags.append({text(taskId), text(t.tagId.lower())});
            });
        // The records of every written or marked row are read back.
        // (A child row's first key is its parent's id.)
        for (const auto* rows : {&goneProjects, &goneTags, &goneTasks, &goneSubtasks, &goneValues, &goneTaskTags})
            for (const QList<SQLValue>& key : *rows)
                touched.insert(*key.first().asText());

        markDeleted(kProjects, idKey, goneProjects);
        markDeleted(kTags, idKey, goneTags);
        markDeleted(kTasks, idKey, goneTasks);
        markDeleted(kSubtasks, subtaskKey, goneSubtasks);
        markDeleted(kTagValues, tagValueKey, goneValues);
        markDeleted(kTaskTagValues, taskTagKey, goneTaskTags);

        for (const Project* project : projects) {
            touched.insert(project->id.lower());
            writeProject(*project);
        }
        for (const Tag* tag : tags) {
            touched.insert(tag->id.lower());
            writeTag(*tag);
        }
        for (const TodoTask* task : tasks) {
            touched.insert(task->id.lower());
            writeTask(*task);
        }
    }

    const QMap<QString, SyncEntry> typed =
        last ? SpaceValidation::typedRecords(view, last->view, last->typed) : typedRecords(view);
    const bool account = m_identity.accountID.has_value();
    QSet<QString> pending;
    if (account && !last) {
        constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
        for (const SyncChange& change : SyncEngine::pendingChanges(saved.state, unlimited, unlimited))
            pending.insert(change.id);
    }

    // Every key the write looks at, in key order (a map, so no hash order decides anything), with the
    // kind it stores (the current kind wins, then the base kind) and its stored id. The three maps are
    // merged in one pass.
    QMap<QString, KeyInfo> keys;
    {
        static const QMap<QString, SyncEntry> none;
        const QMap<QString, SyncEntry>& was = previous ? previous->state.current : none;
        auto p = was.cbegin();
        auto b = saved.state.base.cbegin();
        auto c = saved.state.current.cbegin();
        Walk<QMap<QString, KeyInfo>> known(last ? last->keys : QMap<QString, KeyInfo>());
        for (;;) {
            const QString* key = nullptr;
            for (const QString* candidate :
                 {p != was.cend() ? &p.key() : nullptr, b != saved.state.base.cend() ? &b.key() : nullptr,
                  c != saved.state.current.cend() ? &c.key() : nullptr})
                if (candidate && (!key || *candidate < *key))
                    key = candidate;
            if (!key)
                break;
            const QString name = *key;
            std::optional<RecordKind> kind;
            if (c != saved.state.current.cend() && c.key() == name)
                kind = (c++)->kind;
            if (b != saved.state.base.cend() && b.key() == name)
                kind = kind.value_or((b++)->kind);
            if (p != was.cend() && p.key() == name)
                kind = kind.value_or((p++)->kind);
            const KeyInfo* before = known.find(name);
            keys.insert(keys.cend(), name, KeyInfo{*kind, before ? before->id : keyForStoring(name)});
        }
    }

    const QSet<QString> merged(saved.state.merged.cbegin(), saved.state.merged.cend());
    // The outbox is short; knowing its rows spares a delete per record that has none.
    QSet<std::pair<QString, QString>> queued;
    // The metadata rows of the three kinds by stored id, read once and kept in step with the writes below
    // (two keys may store under one id).
    QHash<QString, QList<MetadataRow>> metadata;
    if (last) {
        queued = std::move(last->queued);
        metadata = std::move(last->metadata);
    } else {
        for (const SQLRow& row : m_db.rows(QStringLiteral("SELECT kind,id FROM sync_outbox"))) {
            const std::optional<QString> kind = row.value(QStringLiteral("kind")).asText();
            const std::optional<QString> id = row.value(kId).asText();
            if (kind && id)
                queued.insert({*kind, *id});
        }
        m_db.each(QStringLiteral("SELECT kind,id,local_version,tombstone FROM aggregate_metadata "
                                 "WHERE kind IN ('project','tag','task') ORDER BY id,kind"),
                  {}, [&](const SQLColumns& row) {
                      std::optional<QString> id = row.text(1);
                      if (!id)
                          return;
                      metadata[*id].append(MetadataRow{*row.text(0), row.integer(2), row.integer(3) == 1});
                  });
    }
    const auto unqueue = [&](const QString& kind, const QString& id) {
        if (queued.remove({kind, id}))
            m_db.rows(QStringLiteral("DELETE FROM sync_outbox WHERE kind=? AND id=?"), {text(kind), text(id)});
    };
    ExtensionTexts shapes;
    // Lookups by key in key order: each map is walked once.
    static const QMap<QString, SyncEntry> noEntries;
    static const QMap<QString, BaseEntry> noBase;
    static const QMap<QString, KeyInfo> noKeys;
    Walk currentNow(saved.state.current);
    Walk currentBefore(previous ? previous->state.current : noEntries);
    Walk typedNow(typed);
    Walk typedBefore(last ? last->typed : noEntries);
    Walk baseNow(saved.state.base);
    Walk baseBefore(last ? last->saved.state.base : noBase);
    Walk keysBefore(last ? last->keys : noKeys);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const QString& key = it.key();
        const RecordKind recordKind = it->kind;
        const QString kind = RecordKindRaw::rawValue(recordKind);
        const QString& id = it->id;
        const SyncEntry* current = currentNow.find(key);
        const bool isCurrent = current != nullptr;
        const SyncEntry* was = currentBefore.find(key);
        const SyncEntry* typedEntry = typedNow.find(key);

        // After a remembered write, a record whose data, typed form, kind, base and merge flag are all as
        // they were has the metadata row it had: only its outbox row may need a new time.
        bool unchanged = false;
        bool isPending = pending.contains(key);
        if (last) {
            const KeyInfo* lastKey = keysBefore.find(key);
            const SyncEntry* typedWas = typedBefore.find(key);
            const BaseEntry* base = baseNow.find(key);
            const BaseEntry* baseWas = baseBefore.find(key);
            const bool sameRecord = lastKey && lastKey->kind == recordKind && bool(was) == bool(current) &&
                                    (!current || identicalEntry(*was, *current)) &&
                                    bool(typedWas) == bool(typedEntry) &&
                                    (!typedEntry || identicalEntry(*typedWas, *typedEntry));
            const bool sameBase = bool(base) == bool(baseWas) && (!base || identicalBase(*base, *baseWas));
            if (account)
                isPending =
                    sameRecord && sameBase ? last->pending.contains(key) : SyncEngine::isPending(saved.state, key);
            unchanged = sameRecord && merged.contains(key) == last->merged.contains(key);
        }
        if (isPending)
            next->pending.insert(key);

        // Every kind under this id: the version of this kind, and rows a kind change left live under
        // another kind. Those would bring the old record back once this one is deleted, and then every
        // later save would fail its read-back; they are tombstoned here as a removal.
        QList<MetadataRow>& rows = metadata[id];
        qint64 oldVersion = 0;
        MetadataRow* own = nullptr;
        for (MetadataRow& row : rows) {
            if (row.kind == kind) {
                oldVersion = row.localVersion.value_or(0);
                own = &row;
            } else if (!row.tombstone) {
                m_db.rows(QStringLiteral("UPDATE aggregate_metadata SET local_version=local_version+1,tombstone=1,"
                                         "merge_pending=0,edited_json='{}',child_edited_json='{}',"
                                         "extensions_json='{}' WHERE kind=? AND id=?"),
                          {text(row.kind), text(id)});
                if (row.localVersion)
                    ++*row.localVersion;
                row.tombstone = true;
                unqueue(row.kind, id);
                unchanged = false;
            }
        }

        qint64 version = oldVersion;
        if (!unchanged || !own) {
            touched.insert(id);
            const std::optional<JSON> before = was ? std::optional<JSON>(JSON(was->data)) : std::nullopt;
            const std::optional<JSON> after = isCurrent ? std::optional<JSON>(JSON(current->data)) : std::nullopt;
            version = SyncEngine::same(before, after) ? oldVersion : oldVersion + 1;

            Bookkeeping kept;
            if (isCurrent)
                kept = bookkeeping(recordKind, current->data, typedEntry);

            upsert(QStringLiteral("aggregate_metadata"), {QStringLiteral("kind"), kId},
                   {{QStringLiteral("kind"), text(kind)},
                    {kId, text(id)},
                    {QStringLiteral("edited_json"), text(objectText(kept.edited))},
                    {QStringLiteral("child_edited_json"), text(objectText(kept.children))},
                    {QStringLiteral("extensions_json"), text(shapes.text(kept.extensions))},
                    {QStringLiteral("local_version"), SQLValue::integer(version)},
                    {QStringLiteral("tombstone"), truth(!isCurrent)},
                    {QStringLiteral("merge_pending"), truth(merged.contains(key))}});
            if (own) {
                own->localVersion = version;
                own->tombstone = !isCurrent;
            } else {
                const auto at =
                    std::find_if(rows.begin(), rows.end(), [&](const MetadataRow& row) { return kind < row.kind; });
                rows.insert(at, MetadataRow{kind, version, !isCurrent});
            }
        }

        if (isPending) {
            upsert(QStringLiteral("sync_outbox"), {QStringLiteral("kind"), kId},
                   {{QStringLiteral("kind"), text(kind)},
                    {kId, text(id)},
                    {QStringLiteral("local_version"), SQLValue::integer(std::max<qint64>(version, 1))},
                    {QStringLiteral("queued_at_ms"), nowValue}});
            queued.insert({kind, id});
        } else {
            unqueue(kind, id);
        }
    }

    // The base is replaced as a whole. After a remembered write only the entries that differ are: the
    // table ends up with the same rows.
    QHash<QString, qint64> baseRows;
    QSet<QString> baseKeys; // keys whose rows were written or removed, for the read-back
    const auto insertBase = [&](const QString& key, const BaseEntry& entry) {
        m_db.rows(QStringLiteral("INSERT INTO sync_base VALUES (?,?,?,?,?)"),
                  {text(RecordKindRaw::rawValue(entry.kind)), text(keyForStoring(key)), text(entry.revision),
                   truth(!entry.data), entry.data ? text(json(JSON(*entry.data))) : SQLValue::null()});
        baseRows.insert(key, m_db.lastInsertRowId());
    };
    if (!last) {
        m_db.rows(QStringLiteral("DELETE FROM sync_base"));
        for (auto it = saved.state.base.cbegin(); it != saved.state.base.cend(); ++it)
            insertBase(it.key(), it.value());
    } else {
        baseRows = std::move(last->baseRows);
        const QMap<QString, BaseEntry>& before = last->saved.state.base;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const auto now = saved.state.base.constFind(it.key());
            if (now != saved.state.base.cend() && identicalBase(*it, *now))
                continue;
            m_db.rows(QStringLiteral("DELETE FROM sync_base WHERE rowid=?"),
                      {SQLValue::integer(baseRows.take(it.key()))});
            baseKeys.insert(it.key());
        }
        for (auto it = saved.state.base.cbegin(); it != saved.state.base.cend(); ++it) {
            if (baseRows.contains(it.key()))
                continue;
            insertBase(it.key(), it.value());
            baseKeys.insert(it.key());
        }
    }

    m_db.rows(QStringLiteral("DELETE FROM recovery_items WHERE reason='server_rejected'"));
    for (qsizetype i = 0; i < saved.rejected.size(); ++i) {
        const RejectedChange& change = saved.rejected.at(i);
        m_db.rows(QStringLiteral("INSERT INTO recovery_items (id,kind,entity_id,reason,payload_json,created_at_ms) "
                                 "VALUES (?,?,?,'server_rejected',?,?)"),
                  {text(QString::asprintf("%08lld", qlonglong(i))), text(RecordKindRaw::rawValue(change.kind)),
                   text(keyForStoring(change.id)), text(json(change)), SQLValue::integer(i)});
    }

    JSON::Array mergedList;
    mergedList.reserve(saved.state.merged.size());
    for (const QString& key : saved.state.merged)
        mergedList.append(JSON(key));
    JSON::Object envelope{
        {QStringLiteral("version"), JSON(qint64(1))},
        {QStringLiteral("merged"), JSON(mergedList)},
        {QStringLiteral("lastServerTime"), saved.clock.lastServerTime ? JSON(*saved.clock.lastServerTime) : JSON()},
        {QStringLiteral("lastSyncedAt"), saved.lastSyncedAt ? JSON(*saved.lastSyncedAt) : JSON()},
    };
    if (localOrder) {
        envelope.insert(QStringLiteral("fileOrder"),
                        JSON(JSON::Object{{QStringLiteral("projects"), idList(localOrder->projects)},
                                          {QStringLiteral("tasks"), idList(localOrder->tasks)},
                                          {QStringLiteral("tags"), idList(localOrder->tags)}}));
    }
    upsert(QStringLiteral("sync_cursor"), {QStringLiteral("singleton")},
           {{QStringLiteral("singleton"), SQLValue::integer(1)},
            {QStringLiteral("server_revision"), text(saved.state.since)},
            {QStringLiteral("clock_offset_ms"), SQLValue::real(saved.clock.offsetMs)},
            {QStringLiteral("last_server_time_ms"), parsedTime(saved.clock.lastServerTime)},
            {QStringLiteral("last_synced_at_ms"), parsedTime(saved.lastSyncedAt)},
            {QStringLiteral("envelope_json"), text(json(JSON(envelope)))}});

    // After a remembered write only what changed is read back: everything else reads back as it did
    // then, which was proven. Reading a record alone takes a statement per table, so when many changed
    // the whole space is read instead.
    if (!last || touched.size() * 8 > saved.state.current.size() + 64) {
        const std::optional<SavedSpace> written = readStored();
        if (!written || !(*written == saved))
            throw DatabaseError::verificationFailed();
    } else {
        verifyStored(saved, touched, baseRows, baseKeys);
    }

    next->saved = saved;
    next->view = view;
    next->typed = typed;
    next->keys = std::move(keys);
    next->merged = merged;
    next->metadata = std::move(metadata);
    next->queued = std::move(queued);
    next->baseRows = std::move(baseRows);
    next->mark = m_db.changeMark();
    m_remembered = std::move(next);
}

void SQLiteSpace::markMissing(const QString& table, const QStringList& keys, const QSet<QString>& active)
{
    const QString columns = keys.join(QLatin1Char(','));
    QStringList conditions;
    for (const QString& key : keys)
        conditions.append(key + QStringLiteral("=?"));
    const QString update = QStringLiteral("UPDATE ") + table +
                           QStringLiteral(" SET deleted_at_ms=?,updated_at_ms=? WHERE ") +
                           conditions.join(QStringLiteral(" AND "));

    // Missing rows are collected first and marked after the select has finished stepping.
    QList<QList<SQLValue>> missing;
    const int count = int(keys.size());
    QString joined;
    m_db.each(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table +
                  QStringLiteral(" WHERE deleted_at_ms IS NULL"),
              {}, [&](const SQLColumns& row) {
                  joined.clear();
                  bool allText = true;
                  for (int c = 0; c < count && allText; ++c) {
                      const std::optional<QString> part = row.text(c);
                      allText = part.has_value();
                      if (c > 0)
                          joined += QLatin1Char('|');
                      if (part)
                          joined += *part;
                  }
                  // A key that is not text was never written by this code; it cannot be active.
                  if (allText && active.contains(joined))
                      return;
                  QList<SQLValue> parameters{SQLValue::null(), SQLValue::null()};
                  for (int c = 0; c < count; ++c)
                      parameters.append(row.value(c));
                  missing.append(std::move(parameters));
              });
    const SQLValue now = SQLValue::integer(m_db.now());
    for (QList<SQLValue>& parameters : missing) {
        parameters[0] = now;
        parameters[1] = now;
        m_db.rows(update, parameters);
    }
}

void SQLiteSpace::markDeleted(const QString& table, const QStringList& keys, const QList<QList<SQLValue>>& rows)
{
    if (rows.isEmpty())
        return;
    QStringList conditions;
    for (const QString& key : keys)
        conditions.append(key + QStringLiteral("=?"));
    const QString update = QStringLiteral("UPDATE ") + table +
                           QStringLiteral(" SET deleted_at_ms=?,updated_at_ms=? WHERE ") +
                           conditions.join(QStringLiteral(" AND "));
    const SQLValue now = SQLValue::integer(m_db.now());
    for (const QList<SQLValue>& key : rows)
        m_db.rows(update, QList<SQLValue>{now, now} + key);
}

void SQLiteSpace::upsert(const QString& table, const QStringList& keys, QMap<QString, SQLValue> values)
{
    if (isBusinessTable(table))
        values.insert(kOwner, ownerValue());

    QList<SQLValue> parameters;
    parameters.reserve(values.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        parameters.append(it.value());

    // The statement text depends only on the table, its key and the column names; a save issues the same
    // few texts thousands of times.
    struct Statement {
        QStringList keys;
        QStringList columns;
        QString sql;
    };
    static thread_local QHash<QString, Statement> statements;
    Statement& statement = statements[table];
    if (statement.sql.isEmpty() || statement.keys != keys || statement.columns.size() != values.size() ||
        !std::equal(statement.columns.cbegin(), statement.columns.cend(), values.keyBegin())) {
        // The map's key order is the sorted column order.
        const QStringList columns = values.keys();
        QStringList placeholders, assignments, changes;
        for (const QString& column : columns) {
            placeholders.append(QStringLiteral("?"));
            if (keys.contains(column))
                continue;
            assignments.append(column + QStringLiteral("=excluded.") + column);
            if (column != kUpdatedAt)
                changes.append(column + QStringLiteral(" IS NOT excluded.") + column);
        }
        QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
                      QStringLiteral(") VALUES (") + placeholders.join(QLatin1Char(',')) +
                      QStringLiteral(") ON CONFLICT (") + keys.join(QLatin1Char(',')) +
                      QStringLiteral(") DO UPDATE SET ") + assignments.join(QLatin1Char(','));
        // A business row whose stored values all equal the new ones is left alone, so its update time
        // stays. The test runs inside the statement: "IS NOT" compares null as a value, texts byte for
        // byte and numbers by value, and the declared column types store every value this writer binds in
        // the kind it is bound with, so it decides as a value-by-value comparison of the fetched row
        // would, without fetching the row.
        if (columns.contains(kUpdatedAt) && !changes.isEmpty())
            sql += QStringLiteral(" WHERE ") + changes.join(QStringLiteral(" OR "));
        statement = Statement{keys, columns, sql};
    }
    m_db.rows(statement.sql, parameters);
}

} // namespace veltrum
