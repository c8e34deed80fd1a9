// Reading a space database back into a saved sync state and a task file.

#include "storage/SQLiteSpace.h"

#include "storage/DatabaseError.h"
#include "storage/SQLiteSpaceMemory.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSpace.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <functional>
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

// One child of a tag's values or a task's subtasks trimmed to the fields its metadata entry keeps, with
// the entry's extras merged in. A child without an id text or without an entry stays as it is.
void rebuildChild(JSON& child, const JSON::Object& meta)
{
    JSON::Object* fields = child.object();
    const JSON* id = fields ? member(*fields, QStringLiteral("id")) : nullptr;
    const std::optional<QString> idText = id ? id->string() : std::nullopt;
    if (!idText)
        return;
    const JSON* entryValue = member(meta, SQLiteSpace::keyForStoring(*idText));
    const JSON::Object* entry = entryValue ? entryValue->object() : nullptr;
    if (!entry)
        return;

    if (const JSON* keys = member(*entry, QStringLiteral("keys")); keys && keys->array()) {
        const QStringList kept = strings(*keys->array());
        for (auto it = fields->begin(); it != fields->end();)
            it = kept.contains(it.key()) ? std::next(it) : fields->erase(it);
    }
    if (const JSON* extras = member(*entry, QStringLiteral("extras")); extras && extras->object())
        for (auto it = extras->object()->cbegin(); it != extras->object()->cend(); ++it)
            fields->insert(it.key(), it.value());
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

// The same order, known as the file whose ids the stored lists are (in upper-case text, as written):
// ids compare as the texts would, without making the texts.
template <typename T> void orderByItems(QList<T>& items, const QList<T>& order)
{
    QHash<Uuid, qsizetype> rank;
    rank.reserve(order.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        if (!rank.contains(order.at(i).id)) // a repeated id keeps its first place
            rank.insert(order.at(i).id, i);
    constexpr qsizetype unlisted = std::numeric_limits<qsizetype>::max();
    QList<std::pair<qsizetype, qsizetype>> places;
    places.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        places.append({rank.value(items[i].id, unlisted), i});
    std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const auto& [r, i] : places)
        sorted.append(std::move(items[i]));
    items = std::move(sorted);
}

// The same readers over a row read by column index.
QString requiredText(const SQLColumns& row, int column)
{
    std::optional<QString> text = row.text(column);
    if (!text)
        throw DatabaseError::invalidData();
    return std::move(*text);
}

RecordKind kindOf(const SQLColumns& row, int column)
{
    const std::optional<RecordKind> kind = RecordKindRaw::fromRawValue(requiredText(row, column));
    if (!kind)
        throw DatabaseError::invalidData();
    return *kind;
}

bool isOne(const SQLColumns& row, int column)
{
    return row.integer(column) == 1;
}

JSON nullableText(const SQLColumns& row, int column)
{
    std::optional<QString> text = row.text(column);
    return text ? JSON(std::move(*text)) : JSON();
}

JSON identifier(const SQLColumns& row, int column)
{
    const std::optional<QString> text = row.text(column);
    return text ? JSON(SQLiteSpace::keyOnReading(*text)) : JSON();
}

JSON timeText(const SQLColumns& row, int column)
{
    const std::optional<qint64> ms = row.integer(column);
    return ms ? JSON(SyncEngine::formatTime(double(*ms))) : JSON();
}

JSON position(const SQLColumns& row, int column)
{
    return JSON(double(row.integer(column).value_or(0)));
}

} // namespace

// The record objects of every live typed row, by id exactly as stored. Each table is read once and its
// child rows grouped by parent in memory: a lookup per record would cost a statement per record and list.
struct SQLiteSpace::LiveRows {
    QHash<QString, JSON::Object> projects;
    QHash<QString, JSON::Object> tags;
    QHash<QString, JSON::Object> tasks;
    // Records of one kind mostly share one extensions text (the same field names, no extras): each
    // distinct text is decoded once.
    struct Shape {
        JSON::Object extensions;
        std::optional<QStringList> kept;
    };
    QHash<QString, Shape> shapes;
    // Live rows no record read took: child rows without a live parent, children a record does not keep.
    bool strays = false;
};

namespace {

// Child rows come sorted by parent, then by their own order; the parent's id is column 0. A parent id
// that is not text matches no parent, as an id lookup by text would not.
void groupChildren(SQLite& db, const QString& sql, const QList<SQLValue>& parameters, QHash<QString, JSON::Array>& into,
                   const std::function<JSON(const SQLColumns&)>& child)
{
    QString parent;
    JSON::Array* list = nullptr;
    db.each(sql, parameters, [&](const SQLColumns& row) {
        std::optional<QString> id = row.text(0);
        if (!id)
            return;
        if (!list || *id != parent) {
            parent = std::move(*id);
            list = &into[parent];
        }
        list->append(child(row));
    });
}

} // namespace

SQLiteSpace::LiveRows SQLiteSpace::liveRows(const std::optional<QString>& onlyId)
{
    LiveRows live;
    // One record's rows: the same statements narrowed to the id (or to the parent id of child rows).
    const QList<SQLValue> parameters = onlyId ? QList<SQLValue>{SQLValue::text(*onlyId)} : QList<SQLValue>{};
    const auto narrowed = [&](QString sql, const QString& column) {
        if (!onlyId)
            return sql;
        const qsizetype order = sql.indexOf(QStringLiteral(" ORDER BY"));
        sql.insert(order < 0 ? sql.size() : order, QStringLiteral(" AND ") + column + QStringLiteral("=?"));
        return sql;
    };

    m_db.each(narrowed(QStringLiteral("SELECT id,name,color,position FROM projects WHERE deleted_at_ms IS NULL"),
                       QStringLiteral("id")),
              parameters, [&](const SQLColumns& row) {
                  const std::optional<QString> id = row.text(0);
                  if (!id)
                      return;
                  live.projects.insert(*id, JSON::Object{
                                                {QStringLiteral("id"), JSON(keyOnReading(*id))},
                                                {QStringLiteral("name"), nullableText(row, 1)},
                                                {QStringLiteral("color"), nullableText(row, 2)},
                                                {QStringLiteral("order"), position(row, 3)},
                                            });
              });

    QHash<QString, JSON::Array> values;
    groupChildren(m_db,
                  narrowed(QStringLiteral("SELECT tag_id,id,name FROM tag_values WHERE deleted_at_ms IS NULL "
                                          "ORDER BY tag_id,position,id"),
                           QStringLiteral("tag_id")),
                  parameters, values, [](const SQLColumns& row) {
                      return JSON(JSON::Object{
                          {QStringLiteral("id"), identifier(row, 1)},
                          {QStringLiteral("name"), nullableText(row, 2)},
                      });
                  });
    m_db.each(narrowed(QStringLiteral("SELECT id,name,color,position FROM tags WHERE deleted_at_ms IS NULL"),
                       QStringLiteral("id")),
              parameters, [&](const SQLColumns& row) {
                  const std::optional<QString> id = row.text(0);
                  if (!id)
                      return;
                  live.tags.insert(*id, JSON::Object{
                                            {QStringLiteral("id"), JSON(keyOnReading(*id))},
                                            {QStringLiteral("name"), nullableText(row, 1)},
                                            {QStringLiteral("color"), nullableText(row, 2)},
                                            {QStringLiteral("order"), position(row, 3)},
                                            {QStringLiteral("values"), JSON(values.take(*id))},
                                        });
              });

    QHash<QString, JSON::Array> subtasks;
    groupChildren(m_db,
                  narrowed(QStringLiteral("SELECT task_id,id,title,done FROM subtasks WHERE deleted_at_ms IS NULL "
                                          "ORDER BY task_id,position,id"),
                           QStringLiteral("task_id")),
                  parameters, subtasks, [](const SQLColumns& row) {
                      return JSON(JSON::Object{
                          {QStringLiteral("id"), identifier(row, 1)},
                          {QStringLiteral("title"), nullableText(row, 2)},
                          {QStringLiteral("done"), JSON(isOne(row, 3))},
                      });
                  });
    QHash<QString, JSON::Array> tags;
    groupChildren(m_db,
                  narrowed(QStringLiteral("SELECT task_id,tag_id,value_id FROM task_tag_values WHERE deleted_at_ms IS "
                                          "NULL ORDER BY task_id,position,tag_id"),
                           QStringLiteral("task_id")),
                  parameters, tags, [](const SQLColumns& row) {
                      return JSON(JSON::Object{
                          {QStringLiteral("tagId"), identifier(row, 1)},
                          {QStringLiteral("valueId"), identifier(row, 2)},
                      });
                  });
    m_db.each(narrowed(QStringLiteral("SELECT id,title,notes,project_id,due_date,due_time,reminder_at_ms,priority,"
                                      "done,completed_at_ms,created_at_ms FROM tasks WHERE deleted_at_ms IS NULL"),
                       QStringLiteral("id")),
              parameters, [&](const SQLColumns& row) {
                  const std::optional<QString> id = row.text(0);
                  if (!id)
                      return;
                  live.tasks.insert(*id, JSON::Object{
                                             {QStringLiteral("id"), JSON(keyOnReading(*id))},
                                             {QStringLiteral("title"), nullableText(row, 1)},
                                             {QStringLiteral("notes"), nullableText(row, 2)},
                                             {QStringLiteral("projectId"), identifier(row, 3)},
                                             {QStringLiteral("due"), nullableText(row, 4)},
                                             {QStringLiteral("dueTime"), nullableText(row, 5)},
                                             {QStringLiteral("remindAt"), timeText(row, 6)},
                                             {QStringLiteral("priority"), nullableText(row, 7)},
                                             {QStringLiteral("done"), JSON(isOne(row, 8))},
                                             {QStringLiteral("doneAt"), timeText(row, 9)},
                                             {QStringLiteral("createdAt"), timeText(row, 10)},
                                             {QStringLiteral("subtasks"), JSON(subtasks.take(*id))},
                                             {QStringLiteral("tags"), JSON(tags.take(*id))},
                                         });
              });
    live.strays = !values.isEmpty() || !subtasks.isEmpty() || !tags.isEmpty();
    return live;
}

namespace {

const QString kRecordColumns =
    QStringLiteral("SELECT id,kind,merge_pending,tombstone,extensions_json,edited_json,child_edited_json,"
                   "local_version FROM aggregate_metadata");

// The cursor's part of the state (everything but records, base and rejections) and its envelope;
// false when there is no cursor row. An envelope stored as exactly the text of one read back before
// (`known`: that text and what it decodes to) is not decoded again.
bool readCursor(SQLite& db, SavedSpace& saved, JSON::Object& envelope,
                const std::pair<QString, JSON::Object>* known = nullptr)
{
    const QList<SQLRow> cursors = db.rows(QStringLiteral("SELECT * FROM sync_cursor"));
    if (cursors.isEmpty())
        return false;
    const SQLRow& cursor = cursors.first();
    const std::optional<SQLValue> stored = column(cursor, QStringLiteral("envelope_json"));
    const std::optional<QString> storedText = stored ? stored->asText() : std::nullopt;
    if (known && storedText && *storedText == known->first)
        envelope = known->second;
    else
        envelope = SQLiteSpace::object(stored);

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
    return true;
}

// One sync_base row (kind,id,server_revision,deleted,payload_json) under its key.
std::pair<QString, BaseEntry> baseEntry(const SQLColumns& row)
{
    BaseEntry entry;
    entry.kind = kindOf(row, 0);
    QString key = SQLiteSpace::keyOnReading(requiredText(row, 1));
    entry.revision = requiredText(row, 2);
    if (!isOne(row, 3))
        entry.data = SQLiteSpace::object(row.value(4));
    return {std::move(key), std::move(entry)};
}

QList<RejectedChange> readRejected(SQLite& db)
{
    QList<RejectedChange> rejected;
    for (const SQLRow& row : db.rows(QStringLiteral("SELECT payload_json FROM recovery_items WHERE "
                                                    "reason='server_rejected' AND resolved_at_ms IS NULL "
                                                    "ORDER BY created_at_ms,id"))) {
        const QString payload = requiredText(row, QStringLiteral("payload_json"));
        rejected.append(RejectedChange::fromJSON(JSON::parse(payload.toUtf8())));
    }
    return rejected;
}

} // namespace

std::optional<SavedSpace> SQLiteSpace::read()
{
    if (const SavedSpace* known = rememberedState())
        return *known;
    const SQLite::ChangeMark before = m_db.changeMark();
    auto known = std::make_shared<Remembered>();
    std::optional<SavedSpace> saved = readStored(known.get());
    if (saved)
        rememberRead(std::move(known), *saved, before);
    return saved;
}

std::optional<SavedSpace> SQLiteSpace::readStored(Remembered* bookkeeping)
{
    checkVersion();
    verifyOwnership();

    SavedSpace saved{SyncState{}};
    JSON::Object envelope;
    if (!readCursor(m_db, saved, envelope))
        return std::nullopt;
    if (bookkeeping)
        bookkeeping->envelope = envelope;

    m_db.each(QStringLiteral("SELECT kind,id,server_revision,deleted,payload_json,rowid FROM sync_base"), {},
              [&](const SQLColumns& row) {
                  auto [key, entry] = baseEntry(row);
                  if (bookkeeping)
                      bookkeeping->baseRows.insert(key, row.integer(5).value_or(0));
                  saved.state.base.insert(std::move(key), std::move(entry));
              });

    // Read before the metadata, not while its statement steps: no other statement runs inside a callback.
    LiveRows live = liveRows();
    QStringList merged;
    m_db.each(kRecordColumns + QStringLiteral(" ORDER BY kind,id"), {}, [&](const SQLColumns& row) {
        readRecordRow(row, live, saved.state.current, merged);
        // Ordered by kind, so the rows of one id come in kind order, as the writer keeps them.
        if (bookkeeping)
            bookkeeping->metadata[requiredText(row, 0)].append(
                MetadataRow{requiredText(row, 1), row.integer(7), isOne(row, 3)});
    });
    if (bookkeeping) {
        bookkeeping->merged = QSet<QString>(merged.cbegin(), merged.cend());
        for (const SQLRow& row : m_db.rows(QStringLiteral("SELECT kind,id FROM sync_outbox"))) {
            const std::optional<QString> kind = row.value(QStringLiteral("kind")).asText();
            const std::optional<QString> id = row.value(QStringLiteral("id")).asText();
            if (kind && id)
                bookkeeping->queued.insert({*kind, *id});
        }
        bookkeeping->bookkept = !live.strays && live.projects.isEmpty() && live.tags.isEmpty() && live.tasks.isEmpty();
    }
    // The envelope keeps the merge order; the flags only stand in for an envelope without the list.
    if (const JSON* list = member(envelope, QStringLiteral("merged")); list && list->array())
        merged = strings(*list->array());
    saved.state.merged = std::move(merged);

    saved.rejected = readRejected(m_db);
    return saved;
}

void SQLiteSpace::readRecordRow(const SQLColumns& row, LiveRows& live, QMap<QString, SyncEntry>& current,
                                QStringList& merged)
{
    // The business lookup takes the id exactly as stored; the state's key is its reading form.
    const QString stored = requiredText(row, 0);
    const QString key = keyOnReading(stored);
    const RecordKind kind = kindOf(row, 1);
    if (isOne(row, 2))
        merged.append(key);
    if (isOne(row, 3))
        return;
    const std::optional<QString> extensionsText = row.text(4);
    const auto cached = extensionsText ? live.shapes.constFind(*extensionsText) : live.shapes.cend();
    if (cached != live.shapes.cend()) {
        current.insert(key, SyncEntry{kind, rebuild(kind, stored, row.value(5), row.value(6), cached->extensions,
                                                    cached->kept, live)});
        return;
    }
    LiveRows::Shape shape{object(row.value(4)), std::nullopt};
    if (const JSON* opaque = member(shape.extensions, QStringLiteral("opaque")); opaque && opaque->object()) {
        current.insert(key, SyncEntry{kind, *opaque->object()});
        return;
    }
    if (const JSON* keys = member(shape.extensions, QStringLiteral("keys")); keys && keys->array())
        shape.kept = strings(*keys->array());
    current.insert(
        key, SyncEntry{kind, rebuild(kind, stored, row.value(5), row.value(6), shape.extensions, shape.kept, live)});
    if (extensionsText)
        live.shapes.insert(*extensionsText, std::move(shape));
}

void SQLiteSpace::verifyStored(const SavedSpace& saved, const QSet<QString>& recordIds,
                               const QHash<QString, qint64>& baseRows, const QSet<QString>& baseKeys,
                               const std::pair<QString, JSON::Object>* provenEnvelope)
{
    checkVersion();
    // Rows outside the written ids kept the owners proven before; the written ones are checked here.
    verifyOwnership(recordIds);

    // The cursor, the merge list and the rejections are read whole, as read() reads them.
    SavedSpace got{SyncState{}};
    JSON::Object envelope;
    if (!readCursor(m_db, got, envelope, provenEnvelope))
        throw DatabaseError::verificationFailed();
    const JSON* list = member(envelope, QStringLiteral("merged"));
    if (!list || !list->array())
        throw DatabaseError::verificationFailed();
    got.state.merged = strings(*list->array());
    got.rejected = readRejected(m_db);
    if (got.version != saved.version || !(got.clock == saved.clock) || got.lastSyncedAt != saved.lastSyncedAt ||
        got.state.since != saved.state.since || got.state.merged != saved.state.merged ||
        !(got.rejected == saved.rejected))
        throw DatabaseError::verificationFailed();

    // Base rows: the written ones read back, and as many rows as entries.
    const QList<SQLRow> count = m_db.rows(QStringLiteral("SELECT count(*) AS n FROM sync_base"));
    if (count.isEmpty() || count.first().value(QStringLiteral("n")).asInteger() != saved.state.base.size())
        throw DatabaseError::verificationFailed();
    for (const QString& key : baseKeys) {
        const auto expected = saved.state.base.constFind(key);
        if (expected == saved.state.base.cend())
            continue;
        bool found = false;
        m_db.each(QStringLiteral("SELECT kind,id,server_revision,deleted,payload_json FROM sync_base WHERE rowid=?"),
                  {SQLValue::integer(baseRows.value(key))}, [&](const SQLColumns& row) {
                      const auto [readKey, entry] = baseEntry(row);
                      found = readKey == key && entry == *expected;
                  });
        if (!found)
            throw DatabaseError::verificationFailed();
    }

    // Records: every kind stored under each changed id, rebuilt as read() rebuilds it.
    for (const QString& id : recordIds) {
        LiveRows live = liveRows(id);
        QMap<QString, SyncEntry> current;
        QStringList flags;
        m_db.each(kRecordColumns + QStringLiteral(" WHERE id=? ORDER BY kind,id"), {SQLValue::text(id)},
                  [&](const SQLColumns& row) { readRecordRow(row, live, current, flags); });
        const QString key = keyOnReading(id);
        const auto expected = saved.state.current.constFind(key);
        const auto got = current.constFind(key);
        if ((expected == saved.state.current.cend()) != (got == current.cend()))
            throw DatabaseError::verificationFailed();
        if (got != current.cend() && !(*got == *expected))
            throw DatabaseError::verificationFailed();
    }
}

JSON::Object SQLiteSpace::rebuild(RecordKind kind, const QString& id, const SQLValue& edited,
                                  const SQLValue& childEdited, const JSON::Object& extensions,
                                  const std::optional<QStringList>& kept, LiveRows& live)
{
    // A metadata row names each (kind, id) once, so each record object is taken, not copied.
    QHash<QString, JSON::Object>& records = kind == RecordKind::project ? live.projects
                                            : kind == RecordKind::tag   ? live.tags
                                                                        : live.tasks;
    const auto found = records.find(id);
    if (found == records.end())
        throw DatabaseError::verificationFailed();
    // The record is trimmed in place: copying every field of every record is most of a read's cost.
    JSON::Object record = std::move(*found);
    records.erase(found);

    const QString childField = kind == RecordKind::task  ? QStringLiteral("subtasks")
                               : kind == RecordKind::tag ? QStringLiteral("values")
                                                         : QString();
    bool keepsEdited = false;
    bool keepsChildren = !childField.isEmpty(); // a business record of a tag or task holds its child list
    if (kept) {
        keepsEdited = kept->contains(QStringLiteral("edited"));
        keepsChildren = !childField.isEmpty() && kept->contains(childField);
        if (!keepsChildren && !childField.isEmpty()) {
            const auto children = record.constFind(childField);
            live.strays =
                live.strays || (children != record.cend() && children->array() && !children->array()->isEmpty());
        }
        for (auto it = record.begin(); it != record.end();)
            it = kept->contains(it.key()) ? std::next(it) : record.erase(it);
    }
    if (const JSON* extras = member(extensions, QStringLiteral("extras")); extras && extras->object())
        for (auto it = extras->object()->cbegin(); it != extras->object()->cend(); ++it)
            record.insert(it.key(), it.value());
    if (keepsEdited)
        record.insert(QStringLiteral("edited"), JSON(object(edited)));

    if (keepsChildren) {
        const JSON::Object meta = object(childEdited);
        JSON::Array children;
        if (const auto it = record.find(childField); it != record.end() && it->array())
            children = std::move(*it->array());
        for (JSON& child : children)
            rebuildChild(child, meta);
        record.insert(childField, JSON(std::move(children)));
    }
    return record;
}

std::optional<TodoFile> SQLiteSpace::file()
{
    std::optional<RememberedView> known = rememberedView();
    std::optional<SavedSpace> saved;
    if (!known) {
        saved = read();
        if (!saved)
            return std::nullopt;
        known = rememberedView(); // reading may have remembered it
    }
    if (known && *known->file)
        return **known->file;
    TodoFile file = known ? *known->view : SyncSpace::view(saved->state.current);

    // After a write the order is the file written, whose ids the stored lists hold.
    if (const Remembered* memory = known ? remembered() : nullptr; memory && memory->order) {
        const TodoFile& order = *memory->order;
        orderByItems(file.projects, order.projects);
        orderByItems(file.tasks, order.tasks);
        orderByItems(file.tags, order.tags);
        *known->file = file;
        return file;
    }
    // The envelope this handle wrote or read with the state, while the mark holds, is the stored one.
    JSON::Object envelope;
    if (known && *known->envelope) {
        envelope = **known->envelope;
    } else {
        const QList<SQLRow> cursors = m_db.rows(QStringLiteral("SELECT envelope_json FROM sync_cursor"));
        if (!cursors.isEmpty())
            envelope = object(column(cursors.first(), QStringLiteral("envelope_json")));
    }
    // Only the top-level lists follow the saved order; children keep their stored positions.
    if (const JSON* order = member(envelope, QStringLiteral("fileOrder")); order && order->object()) {
        orderBy(file.projects, *order->object(), QStringLiteral("projects"));
        orderBy(file.tasks, *order->object(), QStringLiteral("tasks"));
        orderBy(file.tags, *order->object(), QStringLiteral("tags"));
    }
    if (known)
        *known->file = file;
    return file;
}

} // namespace veltrum
