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

void SQLiteSpace::writeFile(const TodoFile& file)
{
    validate(file);
    SyncState state;
    state.since = QStringLiteral("0");
    state.current = typedRecords(file);
    write(SavedSpace(std::move(state)), file);
}

void SQLiteSpace::write(const SavedSpace& saved, const std::optional<TodoFile>& localOrder)
{
    if (saved.version != 1 || !std::isfinite(saved.clock.offsetMs) || !isDigits(saved.state.since))
        throw DatabaseError::invalidData();

    const std::optional<SavedSpace> previous = read();
    const qint64 now = m_db.now();
    const SQLValue nowValue = SQLValue::integer(now);

    const TodoFile view = SyncSpace::view(saved.state.current);
    validate(view);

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
    const QStringList idKey{kId};
    markMissing(kProjects, idKey, projectIds);
    markMissing(kTags, idKey, tagIds);
    markMissing(kTasks, idKey, taskIds);
    markMissing(kSubtasks, {QStringLiteral("task_id"), kId}, subtaskKeys);
    markMissing(kTagValues, {QStringLiteral("tag_id"), kId}, tagValueKeys);
    markMissing(kTaskTagValues, {QStringLiteral("task_id"), QStringLiteral("tag_id")}, taskTagKeys);

    for (const Project& project : view.projects) {
        upsert(kProjects, idKey,
               {{kId, text(project.id.lower())},
                {QStringLiteral("name"), text(project.name)},
                {QStringLiteral("name_key"), text(DatabaseText::nameKey(project.name))},
                {QStringLiteral("color"), text(project.color)},
                {QStringLiteral("position"), SQLValue::integer(project.order)},
                {kUpdatedAt, nowValue},
                {kDeletedAt, SQLValue::null()}});
    }
    for (const Tag& tag : view.tags) {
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
            upsert(kTagValues, {QStringLiteral("tag_id"), kId},
                   {{QStringLiteral("tag_id"), text(tagId)},
                    {kId, text(value.id.lower())},
                    {QStringLiteral("name"), text(value.name)},
                    {QStringLiteral("name_key"), text(DatabaseText::nameKey(value.name))},
                    {QStringLiteral("position"), SQLValue::integer(i)},
                    {kUpdatedAt, nowValue},
                    {kDeletedAt, SQLValue::null()}});
        }
    }
    for (const TodoTask& task : view.tasks) {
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
            upsert(kSubtasks, {QStringLiteral("task_id"), kId},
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
            upsert(kTaskTagValues, {QStringLiteral("task_id"), QStringLiteral("tag_id")},
                   {{QStringLiteral("task_id"), text(taskId)},
                    {QStringLiteral("tag_id"), text(tag.tagId.lower())},
                    {QStringLiteral("value_id"), text(tag.valueId.lower())},
                    {QStringLiteral("position"), SQLValue::integer(i)},
                    {kUpdatedAt, nowValue},
                    {kDeletedAt, SQLValue::null()}});
        }
    }

    const QMap<QString, SyncEntry> typed = typedRecords(view);
    QSet<QString> pending;
    if (m_identity.accountID) {
        constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
        for (const SyncChange& change : SyncEngine::pendingChanges(saved.state, unlimited, unlimited))
            pending.insert(change.id);
    }

    // Every key the write looks at, in key order (a map, so no hash order decides anything).
    QMap<QString, RecordKind> keys;
    if (previous) {
        for (auto it = previous->state.current.cbegin(); it != previous->state.current.cend(); ++it)
            keys.insert(it.key(), it->kind);
    }
    for (auto it = saved.state.base.cbegin(); it != saved.state.base.cend(); ++it)
        keys.insert(it.key(), it->kind);
    for (auto it = saved.state.current.cbegin(); it != saved.state.current.cend(); ++it)
        keys.insert(it.key(), it->kind); // the current kind wins

    const QSet<QString> merged(saved.state.merged.cbegin(), saved.state.merged.cend());
    // The outbox is short; knowing its rows spares a delete per record that has none.
    QSet<std::pair<QString, QString>> queued;
    for (const SQLRow& row : m_db.rows(QStringLiteral("SELECT kind,id FROM sync_outbox"))) {
        const std::optional<QString> kind = row.value(QStringLiteral("kind")).asText();
        const std::optional<QString> id = row.value(kId).asText();
        if (kind && id)
            queued.insert({*kind, *id});
    }
    const auto unqueue = [&](const QString& kind, const QString& id) {
        if (queued.remove({kind, id}))
            m_db.rows(QStringLiteral("DELETE FROM sync_outbox WHERE kind=? AND id=?"), {text(kind), text(id)});
    };
    // The metadata rows of the three kinds by stored id, read once and kept in step with the writes below
    // (two keys may store under one id).
    QHash<QString, QList<MetadataRow>> metadata;
    m_db.each(QStringLiteral("SELECT kind,id,local_version,tombstone FROM aggregate_metadata "
                             "WHERE kind IN ('project','tag','task') ORDER BY id,kind"),
              {}, [&](const SQLColumns& row) {
                  std::optional<QString> id = row.text(1);
                  if (!id)
                      return;
                  metadata[*id].append(MetadataRow{*row.text(0), row.integer(2), row.integer(3) == 1});
              });
    ExtensionTexts shapes;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const QString& key = it.key();
        const QString kind = RecordKindRaw::rawValue(it.value());
        const QString id = keyForStoring(key);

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
            }
        }

        const auto current = saved.state.current.constFind(key);
        const bool isCurrent = current != saved.state.current.cend();
        std::optional<JSON> before;
        if (previous) {
            if (const auto was = previous->state.current.constFind(key); was != previous->state.current.cend())
                before = JSON(was->data);
        }
        const std::optional<JSON> after = isCurrent ? std::optional<JSON>(JSON(current->data)) : std::nullopt;
        const qint64 version = SyncEngine::same(before, after) ? oldVersion : oldVersion + 1;

        Bookkeeping kept;
        if (isCurrent) {
            const auto typedEntry = typed.constFind(key);
            kept = bookkeeping(it.value(), current->data, typedEntry == typed.cend() ? nullptr : &typedEntry.value());
        }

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

        if (pending.contains(key)) {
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

    m_db.rows(QStringLiteral("DELETE FROM sync_base"));
    for (auto it = saved.state.base.cbegin(); it != saved.state.base.cend(); ++it) {
        const BaseEntry& entry = it.value();
        m_db.rows(QStringLiteral("INSERT INTO sync_base VALUES (?,?,?,?,?)"),
                  {text(RecordKindRaw::rawValue(entry.kind)), text(keyForStoring(it.key())), text(entry.revision),
                   truth(!entry.data), entry.data ? text(json(JSON(*entry.data))) : SQLValue::null()});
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

    const std::optional<SavedSpace> written = read();
    if (!written || !(*written == saved))
        throw DatabaseError::verificationFailed();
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
