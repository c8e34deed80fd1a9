// Reading a space database back into a saved sync state and a task file.

#include "storage/SQLiteSpace.h"

#include "storage/DatabaseError.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSpace.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace veltrum {

namespace {

std::optional<SQLValue> column(const SQLRow& row, const QString& name)
{
    const auto it = row.constFind(name);
    if (it == row.cend())
        return std::nullopt;
    return *it;
}

const JSON* member(const JSON::Object& object, const QString& key)
{
    const auto it = object.constFind(key);
    return it == object.cend() ? nullptr : &it.value();
}

// Bookkeeping columns the writer always fills with text; anything else is a corrupt row.
QString requiredText(const SQLRow& row, const QString& name)
{
    std::optional<QString> text = row.value(name).asText();
    if (!text)
        throw DatabaseError::invalidData();
    return std::move(*text);
}

RecordKind kindOf(const SQLRow& row)
{
    const std::optional<RecordKind> kind = RecordKindRaw::fromRawValue(requiredText(row, QStringLiteral("kind")));
    if (!kind)
        throw DatabaseError::invalidData();
    return *kind;
}

bool isOne(const SQLRow& row, const QString& name)
{
    return row.value(name).asInteger() == 1;
}

// Column readers of the typed rows: a value of an unexpected kind reads as null, never as an error.
JSON nullableText(const SQLRow& row, const QString& name)
{
    const std::optional<QString> text = row.value(name).asText();
    return text ? JSON(*text) : JSON();
}

JSON identifier(const SQLRow& row, const QString& name)
{
    const std::optional<QString> text = row.value(name).asText();
    return text ? JSON(SQLiteSpace::keyOnReading(*text)) : JSON();
}

// Whole seconds, floored: 1999 ms is the first second, -1 ms the last second of 1969.
JSON timeText(const SQLRow& row, const QString& name)
{
    const std::optional<qint64> ms = row.value(name).asInteger();
    return ms ? JSON(SyncEngine::formatTime(double(*ms))) : JSON();
}

JSON position(const SQLRow& row)
{
    return JSON(double(row.value(QStringLiteral("position")).asInteger().value_or(0)));
}

QStringList strings(const JSON::Array& array)
{
    QStringList out;
    for (const JSON& element : array)
        if (std::optional<QString> text = element.string())
            out.append(std::move(*text));
    return out;
}

// The writer always stores 1; an unusable number is corrupt data, not something to guess at.
qint64 envelopeVersion(const JSON::Object& envelope)
{
    const JSON* version = member(envelope, QStringLiteral("version"));
    const std::optional<double> number = version ? version->number() : std::nullopt;
    if (!number)
        return 1;
    if (const std::optional<qint64> exact = version->integer())
        return *exact;
    const double whole = std::trunc(*number);
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(whole) || whole < -limit || whole >= limit)
        throw DatabaseError::invalidData();
    return qint64(whole);
}

std::optional<QString> envelopeString(const JSON::Object& envelope, const QString& key)
{
    const JSON* value = member(envelope, key);
    return value ? value->string() : std::nullopt;
}

// One child of a tag's values or a task's subtasks with the fields and extras its metadata entry keeps.
JSON rebuildChild(const JSON& child, const JSON::Object& meta)
{
    const JSON::Object* fields = child.object();
    const JSON* id = fields ? member(*fields, QStringLiteral("id")) : nullptr;
    const std::optional<QString> idText = id ? id->string() : std::nullopt;
    if (!idText)
        return child;
    const JSON* entryValue = member(meta, SQLiteSpace::keyForStoring(*idText));
    const JSON::Object* entry = entryValue ? entryValue->object() : nullptr;
    if (!entry)
        return child;

    JSON::Object result;
    const JSON* keys = member(*entry, QStringLiteral("keys"));
    if (keys && keys->array()) {
        for (const QString& name : strings(*keys->array()))
            if (const JSON* value = member(*fields, name))
                result.insert(name, *value);
    } else {
        result = *fields;
    }
    if (const JSON* extras = member(*entry, QStringLiteral("extras")); extras && extras->object())
        for (auto it = extras->object()->cbegin(); it != extras->object()->cend(); ++it)
            result.insert(it.key(), it.value());
    return JSON(std::move(result));
}

// Stable: listed items first in list order, then the others in the order they came.
template <typename T> void orderBy(QList<T>& items, const JSON::Object& fileOrder, const QString& name)
{
    const JSON* list = member(fileOrder, name);
    if (!list || !list->array())
        return;
    QHash<QString, qsizetype> rank;
    qsizetype next = 0;
    for (const QString& id : strings(*list->array())) {
        if (!rank.contains(id)) // a repeated id keeps its first place
            rank.insert(id, next);
        ++next;
    }
    constexpr qsizetype unlisted = std::numeric_limits<qsizetype>::max();
    QList<std::pair<qsizetype, qsizetype>> order;
    order.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        order.append({rank.value(items[i].id.upper(), unlisted), i});
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const auto& [r, i] : order)
        sorted.append(std::move(items[i]));
    items = std::move(sorted);
}

} // namespace

std::optional<SavedSpace> SQLiteSpace::read()
{
    checkVersion();
    verifyOwnership();

    const QList<SQLRow> cursors = m_db.rows(QStringLiteral("SELECT * FROM sync_cursor"));
    if (cursors.isEmpty())
        return std::nullopt;
    const SQLRow& cursor = cursors.first();
    const JSON::Object envelope = object(column(cursor, QStringLiteral("envelope_json")));

    SavedSpace saved{SyncState{}};
    saved.version = envelopeVersion(envelope);
    const SQLValue offset = cursor.value(QStringLiteral("clock_offset_ms"));
    if (const std::optional<qint64> whole = offset.asInteger())
        saved.clock.offsetMs = double(*whole);
    else if (const std::optional<double> real = offset.asReal())
        saved.clock.offsetMs = *real;
    saved.clock.lastServerTime = envelopeString(envelope, QStringLiteral("lastServerTime"));
    saved.lastSyncedAt = envelopeString(envelope, QStringLiteral("lastSyncedAt"));
    // The millisecond columns beside the texts are for queries only; the texts are what was written.
    saved.state.since = cursor.value(QStringLiteral("server_revision")).asText().value_or(QStringLiteral("0"));

    for (const SQLRow& row : m_db.rows(QStringLiteral("SELECT * FROM sync_base"))) {
        BaseEntry entry;
        entry.kind = kindOf(row);
        const QString key = keyOnReading(requiredText(row, QStringLiteral("id")));
        entry.revision = requiredText(row, QStringLiteral("server_revision"));
        if (!isOne(row, QStringLiteral("deleted")))
            entry.data = object(column(row, QStringLiteral("payload_json")));
        saved.state.base.insert(key, std::move(entry));
    }

    QStringList merged;
    for (const SQLRow& row : m_db.rows(QStringLiteral("SELECT * FROM aggregate_metadata ORDER BY kind,id"))) {
        // The business lookup takes the id exactly as stored; the state's key is its reading form.
        const QString stored = requiredText(row, QStringLiteral("id"));
        const QString key = keyOnReading(stored);
        const RecordKind kind = kindOf(row);
        if (isOne(row, QStringLiteral("merge_pending")))
            merged.append(key);
        if (isOne(row, QStringLiteral("tombstone")))
            continue;
        const JSON::Object extensions = object(column(row, QStringLiteral("extensions_json")));
        if (const JSON* opaque = member(extensions, QStringLiteral("opaque")); opaque && opaque->object()) {
            saved.state.current.insert(key, SyncEntry{kind, *opaque->object()});
            continue;
        }
        saved.state.current.insert(key, SyncEntry{kind, rebuild(kind, stored, row, extensions)});
    }
    // The envelope keeps the merge order; the flags only stand in for an envelope without the list.
    if (const JSON* list = member(envelope, QStringLiteral("merged")); list && list->array())
        merged = strings(*list->array());
    saved.state.merged = std::move(merged);

    for (const SQLRow& row : m_db.rows(QStringLiteral("SELECT payload_json FROM recovery_items WHERE "
                                                      "reason='server_rejected' AND resolved_at_ms IS NULL "
                                                      "ORDER BY created_at_ms,id"))) {
        const QString payload = requiredText(row, QStringLiteral("payload_json"));
        saved.rejected.append(RejectedChange::fromJSON(JSON::parse(payload.toUtf8())));
    }
    return saved;
}

JSON::Object SQLiteSpace::rebuild(RecordKind kind, const QString& id, const SQLRow& metadata,
                                  const JSON::Object& extensions)
{
    const JSON::Object business = businessRecord(kind, id);

    QStringList kept;
    if (const JSON* keys = member(extensions, QStringLiteral("keys")); keys && keys->array())
        kept = strings(*keys->array());
    else
        kept = business.keys();

    JSON::Object record;
    for (const QString& name : kept)
        if (const JSON* value = member(business, name))
            record.insert(name, *value);
    if (const JSON* extras = member(extensions, QStringLiteral("extras")); extras && extras->object())
        for (auto it = extras->object()->cbegin(); it != extras->object()->cend(); ++it)
            record.insert(it.key(), it.value());
    if (kept.contains(QStringLiteral("edited")))
        record.insert(QStringLiteral("edited"), JSON(object(column(metadata, QStringLiteral("edited_json")))));

    const QString childField = kind == RecordKind::task  ? QStringLiteral("subtasks")
                               : kind == RecordKind::tag ? QStringLiteral("values")
                                                         : QString();
    if (!childField.isEmpty() && kept.contains(childField)) {
        const JSON::Object meta = object(column(metadata, QStringLiteral("child_edited_json")));
        const JSON* current = member(record, childField);
        JSON::Array children;
        if (current && current->array()) {
            children.reserve(current->array()->size());
            for (const JSON& child : *current->array())
                children.append(rebuildChild(child, meta));
        }
        record.insert(childField, JSON(std::move(children)));
    }
    return record;
}

JSON::Object SQLiteSpace::businessRecord(RecordKind kind, const QString& id)
{
    const QList<SQLValue> byID{SQLValue::text(id)};
    const JSON key(keyOnReading(id));

    if (kind == RecordKind::project || kind == RecordKind::tag) {
        const QString table = kind == RecordKind::project ? QStringLiteral("projects") : QStringLiteral("tags");
        const QList<SQLRow> rows = m_db.rows(
            QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id=? AND deleted_at_ms IS NULL"), byID);
        if (rows.isEmpty())
            throw DatabaseError::verificationFailed();
        const SQLRow& row = rows.first();
        JSON::Object record{
            {QStringLiteral("id"), key},
            {QStringLiteral("name"), nullableText(row, QStringLiteral("name"))},
            {QStringLiteral("color"), nullableText(row, QStringLiteral("color"))},
            {QStringLiteral("order"), position(row)},
        };
        if (kind == RecordKind::tag) {
            JSON::Array values;
            for (const SQLRow& value : m_db.rows(QStringLiteral("SELECT * FROM tag_values WHERE tag_id=? AND "
                                                                "deleted_at_ms IS NULL ORDER BY position,id"),
                                                 byID))
                values.append(JSON(JSON::Object{
                    {QStringLiteral("id"), identifier(value, QStringLiteral("id"))},
                    {QStringLiteral("name"), nullableText(value, QStringLiteral("name"))},
                }));
            record.insert(QStringLiteral("values"), JSON(std::move(values)));
        }
        return record;
    }

    const QList<SQLRow> rows =
        m_db.rows(QStringLiteral("SELECT * FROM tasks WHERE id=? AND deleted_at_ms IS NULL"), byID);
    if (rows.isEmpty())
        throw DatabaseError::verificationFailed();
    const SQLRow& row = rows.first();

    JSON::Array subtasks;
    for (const SQLRow& subtask : m_db.rows(QStringLiteral("SELECT * FROM subtasks WHERE task_id=? AND "
                                                          "deleted_at_ms IS NULL ORDER BY position,id"),
                                           byID))
        subtasks.append(JSON(JSON::Object{
            {QStringLiteral("id"), identifier(subtask, QStringLiteral("id"))},
            {QStringLiteral("title"), nullableText(subtask, QStringLiteral("title"))},
            {QStringLiteral("done"), JSON(isOne(subtask, QStringLiteral("done")))},
        }));

    JSON::Array tags;
    for (const SQLRow& tag : m_db.rows(QStringLiteral("SELECT * FROM task_tag_values WHERE task_id=? AND "
                                                      "deleted_at_ms IS NULL ORDER BY position,tag_id"),
                                       byID))
        tags.append(JSON(JSON::Object{
            {QStringLiteral("tagId"), identifier(tag, QStringLiteral("tag_id"))},
            {QStringLiteral("valueId"), identifier(tag, QStringLiteral("value_id"))},
        }));

    return JSON::Object{
        {QStringLiteral("id"), key},
        {QStringLiteral("title"), nullableText(row, QStringLiteral("title"))},
        {QStringLiteral("notes"), nullableText(row, QStringLiteral("notes"))},
        {QStringLiteral("projectId"), identifier(row, QStringLiteral("project_id"))},
        {QStringLiteral("due"), nullableText(row, QStringLiteral("due_date"))},
        {QStringLiteral("dueTime"), nullableText(row, QStringLiteral("due_time"))},
        {QStringLiteral("remindAt"), timeText(row, QStringLiteral("reminder_at_ms"))},
        {QStringLiteral("priority"), nullableText(row, QStringLiteral("priority"))},
        {QStringLiteral("done"), JSON(isOne(row, QStringLiteral("done")))},
        {QStringLiteral("doneAt"), timeText(row, QStringLiteral("completed_at_ms"))},
        {QStringLiteral("createdAt"), timeText(row, QStringLiteral("created_at_ms"))},
        {QStringLiteral("subtasks"), JSON(std::move(subtasks))},
        {QStringLiteral("tags"), JSON(std::move(tags))},
    };
}

std::optional<TodoFile> SQLiteSpace::file()
{
    const std::optional<SavedSpace> saved = read();
    if (!saved)
        return std::nullopt;
    TodoFile file = SyncSpace::view(saved->state.current);

    const QList<SQLRow> cursors = m_db.rows(QStringLiteral("SELECT envelope_json FROM sync_cursor"));
    const JSON::Object envelope =
        cursors.isEmpty() ? JSON::Object{} : object(column(cursors.first(), QStringLiteral("envelope_json")));
    // Only the top-level lists follow the saved order; children keep their stored positions.
    if (const JSON* order = member(envelope, QStringLiteral("fileOrder")); order && order->object()) {
        orderBy(file.projects, *order->object(), QStringLiteral("projects"));
        orderBy(file.tasks, *order->object(), QStringLiteral("tasks"));
        orderBy(file.tags, *order->object(), QStringLiteral("tags"));
    }
    return file;
}

} // namespace veltrum
