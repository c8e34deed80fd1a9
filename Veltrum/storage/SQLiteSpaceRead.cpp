// Reading a space database back into a saved sync state and a task file.

#include "storage/SQLiteSpace.h"

#include "storage/DatabaseError.h"
#include "storage/SQLiteSpaceKnownState.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSpace.h"

#include <QHash>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <system_error>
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

// Puts the items in the order of their places (place, index), equal places keeping the list's order.
template <typename T> void arrange(QList<T>& items, QList<std::pair<qsizetype, qsizetype>>& places)
{
    const auto byPlace = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (std::is_sorted(places.cbegin(), places.cend(), byPlace))
        return; // already in that order: the list stays as it is (and shared)
    // Each item's index by its new place: at once where the places are 0..n-1, each once (a list that
    // names every item once), else by sorting them.
    QList<qsizetype> byNewPlace(places.size(), -1);
    bool direct = true;
    for (const auto& [place, i] : std::as_const(places)) {
        direct = place >= 0 && place < byNewPlace.size() && byNewPlace[place] < 0;
        if (!direct)
            break;
        byNewPlace[place] = i;
    }
    if (!direct) {
        std::stable_sort(places.begin(), places.end(), byPlace);
        for (qsizetype k = 0; k < places.size(); ++k)
            byNewPlace[k] = places[k].second;
    }
    QList<T> sorted;
    sorted.reserve(items.size());
    const bool own = items.isDetached(); // else shared (with the view): copied, not detached whole first
    for (const qsizetype i : std::as_const(byNewPlace)) {
        if (own)
            sorted.append(std::move(items[i]));
        else
            sorted.append(items.at(i));
    }
    items = std::move(sorted);
}

// Stable: listed items first in list order, then the others in the order they came. Says whether the list
// is exactly the ids of the items as they now stand, in upper-case text: what a write would list.
template <typename T> bool orderBy(QList<T>& items, const JSON::Object& fileOrder, const QString& name)
{
    const JSON* list = member(fileOrder, name);
    if (!list || !list->array())
        return false;
    // An item is listed under its id's upper-case text only: any other text names none.
    QHash<Uuid, qsizetype> rank;
    rank.reserve(list->array()->size());
    qsizetype next = 0;
    for (const JSON& element : *list->array()) {
        const std::optional<QString> text = element.string();
        if (!text)
            continue;
        const std::optional<Uuid> id = Uuid::parse(*text);
        if (id && !rank.contains(*id) && // a repeated id keeps its first place
            std::none_of(text->cbegin(), text->cend(), [](QChar c) { return c >= u'a' && c <= u'f'; }))
            rank.insert(*id, next);
        ++next;
    }
    constexpr qsizetype unlisted = std::numeric_limits<qsizetype>::max();
    QList<std::pair<qsizetype, qsizetype>> order;
    order.reserve(items.size());
    // Every element an id's upper-case text (parsing takes only the canonical form), once each, and every
    // item listed: the items then stand in the list's order.
    bool exact = rank.size() == list->array()->size() && rank.size() == items.size();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const qsizetype place = rank.value(items.at(i).id, unlisted);
        exact = exact && place != unlisted;
        order.append({place, i});
    }
    arrange(items, order);
    return exact;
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
        places.append({rank.value(items.at(i).id, unlisted), i});
    arrange(items, places);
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

// An integer, as the record's own JSON form holds it: a record read back unchanged is then identical to it.
JSON position(const SQLColumns& row, int column)
{
    return JSON(row.integer(column).value_or(0));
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

SQLiteSpace::LiveRows SQLiteSpace::liveRows(const std::optional<QString>& onlyId, bool withTasks)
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
    if (!withTasks) {
        live.strays = !values.isEmpty();
        return live;
    }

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
// (`known`: that text and what it decodes to) is not decoded again. `text` gets the envelope's text as
// stored, if it is text.
bool readCursor(SQLite& db, SavedSpace& saved, JSON::Object& envelope,
                const std::pair<QString, JSON::Object>* known = nullptr, QString* text = nullptr)
{
    const QList<SQLRow> cursors = db.rows(QStringLiteral("SELECT * FROM sync_cursor"));
    if (cursors.isEmpty())
        return false;
    const SQLRow& cursor = cursors.first();
    const std::optional<SQLValue> stored = column(cursor, QStringLiteral("envelope_json"));
    const std::optional<QString> storedText = stored ? stored->asText() : std::nullopt;
    if (text && storedText)
        *text = *storedText;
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
    return afterCheck([this] { return readState(); });
}

std::optional<TodoFile> SQLiteSpace::file()
{
    return afterCheck([this] { return readFile(); });
}

std::optional<SavedSpace> SQLiteSpace::readState()
{
    if (const SavedSpace* known = knownSaved())
        return *known;
    const SQLite::ChangeMark before = m_db.changeMark();
    auto known = std::make_shared<KnownState>();
    std::optional<SavedSpace> saved = readStored(known.get());
    if (saved)
        keepRead(std::move(known), *saved, before);
    return saved;
}

std::optional<SavedSpace> SQLiteSpace::readStored(KnownState* bookkeeping)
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
    qsizetype liveRecords = 0;
    m_db.each(kRecordColumns + QStringLiteral(" ORDER BY kind,id"), {}, [&](const SQLColumns& row) {
        readRecordRow(row, live, saved.state.current, merged);
        if (!isOne(row, 3))
            ++liveRecords;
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
        // Two records under one key leave the first one's rows to no record of the state.
        const bool allRowsRead = !live.strays && live.projects.isEmpty() && live.tags.isEmpty() &&
                                 live.tasks.isEmpty() && liveRecords == saved.state.current.size();
        bookkeeping->stage = allRowsRead ? KnownState::Stage::readWhole : KnownState::Stage::stateOnly;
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
        // By the key's index: a remembered state holds no row of another kind (reading one fails), and
        // writing makes none.
        m_db.each(kRecordColumns + QStringLiteral(" WHERE kind IN ('project','tag','task') AND id=? ORDER BY kind,id"),
                  {SQLValue::text(id)},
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

std::optional<TodoFile> SQLiteSpace::readFile()
{
    std::optional<KnownView> known = knownView();
    std::optional<SavedSpace> saved;
    if (!known) {
        if (std::optional<TodoFile> fromRows = readFileFromRows())
            return fromRows;
        saved = readState();
        if (!saved)
            return std::nullopt;
        known = knownView(); // reading may have kept it
    }
    if (known && *known->file)
        return **known->file;
    TodoFile file = known ? *known->view : SyncSpace::view(saved->state.current);

    // After a write the order is the file written, whose ids the stored lists hold.
    if (const KnownState* memory = known ? knownState() : nullptr; memory && memory->order) {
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

// The read from the rows of the space a task file was stored in.
//
// The writer stores a task file's records as exactly the task-file form of its tasks: the metadata row
// of each keeps the record's field names and no extras, so reading the rows back gives that form again.
// Where that holds for every task, decoding the rows straight into tasks gives what decoding the records
// gives, and the record of each task is its task-file form. Each condition the reading of a record
// depends on is checked on the rows themselves; a space where any fails is read the whole way.

namespace {

// A task record's stored field names: which of the optional fields it keeps. None when the names, or
// the extras beside them, make the record anything but the task-file form of the task its rows hold.
struct TaskShape {
    bool projectId = false;
    bool due = false;
    bool dueTime = false;
    bool remindAt = false;
    bool doneAt = false;
};

std::optional<TaskShape> taskShape(const JSON::Object& extensions)
{
    if (member(extensions, QStringLiteral("opaque")))
        return std::nullopt;
    if (const JSON* extras = member(extensions, QStringLiteral("extras")); extras && extras->object() &&
                                                                            !extras->object()->isEmpty())
        return std::nullopt;
    const JSON* keys = member(extensions, QStringLiteral("keys"));
    if (!keys || !keys->array())
        return std::nullopt;
    const QStringList kept = strings(*keys->array());
    for (const char* required : {"id", "title", "notes", "priority", "done", "createdAt", "subtasks", "tags"})
        if (!kept.contains(QLatin1String(required)))
            return std::nullopt;
    if (kept.contains(QStringLiteral("edited")))
        return std::nullopt;
    TaskShape shape;
    shape.projectId = kept.contains(QStringLiteral("projectId"));
    shape.due = kept.contains(QStringLiteral("due"));
    shape.dueTime = kept.contains(QStringLiteral("dueTime"));
    shape.remindAt = kept.contains(QStringLiteral("remindAt"));
    shape.doneAt = kept.contains(QStringLiteral("doneAt"));
    return shape;
}

// Times whose text form reads back as the same instant, far from the ends the text form can carry
// (years 1900 to 9000).
constexpr double firstPlainSecond = -2208988800.0;
constexpr double lastPlainSecond = 221845392000.0;

// A millisecond column as the instant its record's time text reads as; none outside the plain years.
std::optional<Instant> plainTime(const std::optional<qint64>& ms)
{
    if (!ms)
        return std::nullopt;
    const double seconds = std::floor(double(*ms) / 1000.0); // as the time text is made
    if (!(seconds >= firstPlainSecond && seconds <= lastPlainSecond))
        return std::nullopt;
    return Instant::fromSecondsSince1970(seconds);
}

// A UUID's text as stored, read straight from the column's bytes: its value, and its characters for
// ordering (in either case, as SQLite's binary order takes them).
struct StoredUuid {
    Uuid id;
    std::array<char, 36> text;
    bool lowerCase;
};

std::optional<StoredUuid> storedUuid(const std::optional<QByteArrayView>& bytes)
{
    // A byte of a multi-byte UTF-8 sequence is no hex digit in either reading.
    const std::optional<Uuid> id = bytes ? Uuid::parse(QLatin1StringView(*bytes)) : std::nullopt;
    if (!id)
        return std::nullopt;
    StoredUuid stored{*id, {}, std::none_of(bytes->begin(), bytes->end(), [](char c) { return c >= 'A' && c <= 'F'; })};
    std::copy_n(bytes->data(), stored.text.size(), stored.text.begin());
    return stored;
}

// A priority column holding exactly one of the three raw values.
std::optional<Priority> exactPriority(const std::optional<QByteArrayView>& bytes)
{
    static const std::array<std::pair<QByteArray, Priority>, 3> raw = [] {
        std::array<std::pair<QByteArray, Priority>, 3> values;
        int i = 0;
        for (const Priority priority : {Priority::low, Priority::medium, Priority::high})
            values[size_t(i++)] = {PriorityRaw::rawValue(priority).toUtf8(), priority};
        return values;
    }();
    if (!bytes)
        return std::nullopt;
    for (const auto& [text, priority] : raw)
        if (*bytes == text)
            return priority;
    return std::nullopt;
}

// A child row with its stored position and the id text that orders equal positions.
template <typename Child> struct StoredChild {
    qint64 position;
    std::array<char, 36> id;
    Child child;
};

// Where a task's child rows of one table stand among all of them once grouped; while they are read, just
// how many there are.
struct ChildRange {
    qsizetype begin = 0;
    qsizetype size = 0;
};

// The child rows of one table for all tasks: read in the table's order, then grouped by task in one list
// (a counting sort), instead of a list per task.
template <typename Child> class ChildRows {
public:
    void add(ChildRange& range, StoredChild<Child> row)
    {
        m_read.append({&range, std::move(row)});
        ++range.size;
    }
    // Once every row is read: the place of each record's range (its member `range`) in the grouped list.
    template <typename Records, typename Record> void group(Records& records, ChildRange Record::*range)
    {
        qsizetype next = 0;
        for (Record& record : records) {
            ChildRange& own = record.*range;
            own.begin = next;
            next += own.size;
            own.size = 0;
        }
        m_grouped.resize(next);
        for (auto& [range, row] : m_read)
            m_grouped[range->begin + range->size++] = std::move(row);
        m_read.clear();
    }
    // A task's children in their stored order: position, then id.
    QList<Child> take(const ChildRange& range)
    {
        const auto first = m_grouped.begin() + range.begin;
        const auto last = first + range.size;
        const auto before = [](const StoredChild<Child>& a, const StoredChild<Child>& b) {
            return a.position != b.position ? a.position < b.position : a.id < b.id; // bytes, as SQLite orders text
        };
        if (!std::is_sorted(first, last, before))
            std::sort(first, last, before);
        QList<Child> children;
        children.reserve(range.size);
        for (auto it = first; it != last; ++it)
            children.append(std::move(it->child));
        return children;
    }

private:
    QList<std::pair<ChildRange*, StoredChild<Child>>> m_read;
    QList<StoredChild<Child>> m_grouped;
};

// Whether a subtask's metadata entry leaves its three fields as they are.
bool plainChild(const JSON::Object& meta, const Uuid& id)
{
    const JSON* entryValue = member(meta, id.lower());
    const JSON::Object* entry = entryValue ? entryValue->object() : nullptr;
    if (!entry)
        return true;
    if (const JSON* keys = member(*entry, QStringLiteral("keys")); keys && keys->array()) {
        const QStringList kept = strings(*keys->array());
        if (!kept.contains(QStringLiteral("id")) || !kept.contains(QStringLiteral("title")) ||
            !kept.contains(QStringLiteral("done")))
            return false;
    }
    const JSON* extras = member(*entry, QStringLiteral("extras"));
    return !extras || !extras->object() || extras->object()->isEmpty();
}

// Whether a task's subtask metadata leaves every subtask's three fields as they are (none: no entry for
// any). The writer's bytes for plain subtasks are compared first; any other text is decoded and each
// entry looked at.
bool plainChildren(const std::optional<QByteArray>& text, const QList<Subtask>& subtasks)
{
    if (!text)
        return true;
    // The entries in the order of their keys' text, which is the order of the ids' bytes.
    QList<Uuid> ids;
    ids.reserve(subtasks.size());
    for (const Subtask& subtask : subtasks)
        ids.append(subtask.id);
    std::sort(ids.begin(), ids.end());
    static constexpr QByteArrayView entry = R"(":{"extras":{},"keys":["done","id","title"]})";
    QByteArray written;
    written.reserve(text->size());
    written += '{';
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0)
            written += ',';
        written += '"';
        ids.at(i).appendLower(written);
        written += entry;
    }
    written += '}';
    if (written == *text)
        return true;
    const JSON::Object meta = SQLiteSpace::object(SQLValue::text(QString::fromUtf8(*text)));
    return std::all_of(subtasks.cbegin(), subtasks.cend(),
                       [&](const Subtask& subtask) { return plainChild(meta, subtask.id); });
}

// The rows of the task table and its tag rows, read before they meet their records (on a connection of
// their own, while the records are read on the space's).
struct TaskTableRows {
    // Each live task row decoded as its record would be, with every optional field its columns give: which
    // of them the task keeps is its record's to say.
    QList<TodoTask> tasks;
    // Each live tag row, under its task's id.
    QList<std::pair<Uuid, StoredChild<TaskTag>>> tags;
    bool plain = true; // false: a row leaves the read from the rows, and no row is read after it
};

// The page cache of a connection while it reads each page of its tables once (see SQLite::cacheSize()).
constexpr qint64 scanCachePages = 16;

// Whether a row of the read from the rows is to be read. Each statement gives the live rows and any row of
// another owner, which it marks (column `foreignOwner`): such a row leaves the read. Nothing more is read
// once the read is left, by this reader (`plain`) or by the other one (`leaving`).
bool toRead(bool& plain, const SQLColumns& row, int foreignOwner, const std::atomic<bool>& leaving)
{
    if (plain && (isOne(row, foreignOwner) || leaving.load(std::memory_order_relaxed)))
        plain = false;
    return plain;
}

TaskTableRows readTaskTable(SQLite& db, const QList<SQLValue>& owner, const std::atomic<bool>& leaving)
{
    TaskTableRows read;
    // Tasks are stored under their id's lower-case text: a row under any other text is no record's, and a
    // tag row under it no record's child.
    db.each(QStringLiteral("SELECT task_id,tag_id,value_id,position,owner_account_id IS NOT ?1 FROM "
                           "task_tag_values WHERE deleted_at_ms IS NULL OR owner_account_id IS NOT ?1"),
            owner, [&](const SQLColumns& row) {
                if (!toRead(read.plain, row, 4, leaving))
                    return;
                const std::optional<StoredUuid> parent = storedUuid(row.utf8(0));
                const std::optional<StoredUuid> tag = storedUuid(row.utf8(1));
                const std::optional<StoredUuid> value = storedUuid(row.utf8(2));
                const std::optional<qint64> at = row.integer(3);
                if (!parent || !parent->lowerCase || !tag || !value || !at) {
                    read.plain = false;
                    return;
                }
                read.tags.append({parent->id, {*at, tag->text, TaskTag{tag->id, value->id}}});
            });
    db.each(QStringLiteral("SELECT id,title,notes,project_id,due_date,due_time,reminder_at_ms,priority,done,"
                           "completed_at_ms,created_at_ms,owner_account_id IS NOT ?1 FROM tasks WHERE "
                           "deleted_at_ms IS NULL OR owner_account_id IS NOT ?1"),
            owner, [&](const SQLColumns& row) {
                if (!toRead(read.plain, row, 11, leaving))
                    return;
                const std::optional<StoredUuid> id = storedUuid(row.utf8(0));
                std::optional<QString> title = row.text(1);
                std::optional<QString> notes = row.text(2);
                // The raw value reads back as itself only when it is one of the three.
                const std::optional<Priority> priority = exactPriority(row.utf8(7));
                const std::optional<Instant> created = plainTime(row.integer(10));
                if (!id || !id->lowerCase || !title || !notes || !priority || !created) {
                    read.plain = false;
                    return;
                }
                TodoTask task;
                task.id = id->id;
                task.title = std::move(*title);
                task.notes = std::move(*notes);
                task.priority = *priority;
                task.done = isOne(row, 8);
                task.createdAt = *created;
                if (const std::optional<StoredUuid> project = storedUuid(row.utf8(3)))
                    task.projectId = project->id;
                task.due = row.text(4);
                task.dueTime = row.text(5);
                task.remindAt = plainTime(row.integer(6));
                task.doneAt = plainTime(row.integer(9));
                read.tasks.append(std::move(task));
            });
    return read;
}

// A task record as the read from the rows knows it: the shape its metadata row gives, and where its child
// rows stand once they are read.
struct TaskRecordRows {
    TaskShape shape;
    std::optional<QByteArray> childMeta; // child_edited_json, unless it holds no entry
    ChildRange subtasks;
    ChildRange tags;
    bool read = false; // its task row was read
};

} // namespace

// The read from the rows, in its steps. A step gives false where a row does not read as a task file's
// record would (the space is then read the whole way); any error does the same, and the whole read meets
// it again and reports it.
class SQLiteSpace::FileFromRows {
public:
    explicit FileFromRows(SQLiteSpace& space) : m_space(space), m_db(space.m_db) {}

    std::optional<TodoFile> run()
    {
        const SQLite::ChangeMark before = m_db.changeMark();
        try {
            if (!readSteps())
                return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // As read() keeps what it read: only while nothing changed since the first statement.
        if (m_db.changeMark() == before) {
            m_known->mark = before;
            m_space.m_known = std::move(m_known);
        }
        return m_file;
    }

private:
    bool readSteps()
    {
        checkIdentityAndOwners();
        std::future<std::optional<TaskTableRows>> beside = startTaskTableBeside();
        // Whichever way the read ends, the reader beside stops before it is waited for.
        const auto stopBeside = qScopeGuard([this] { m_leaving = true; });
        const std::optional<qint64> cacheBefore = useScanCache();
        const auto restoreCache = qScopeGuard([&] {
            try {
                if (cacheBefore)
                    m_db.setCacheSize(*cacheBefore);
            } catch (const std::exception&) {
                // Only slower: the cache stays small.
            }
        });
        if (!readCursorAlone() || !readRecordRows() || !readSubtaskRows() || !readTaskRows(beside) ||
            !joinTasksWithRecords())
            return false;
        readMergeOrderAndRejections();
        makeView();
        orderFile();
        return true;
    }

    void checkIdentityAndOwners()
    {
        m_space.checkVersion();
        // The owner of every row of the three small tables is checked here; that of the rows of the three
        // large ones as their live rows are read, soft-deleted rows included, instead of a scan of its own.
        // Another owner anywhere leaves the file to the whole read, whose check reports it.
        m_space.verifyOwnershipOf({QStringLiteral("projects"), QStringLiteral("tags"), QStringLiteral("tag_values")});
        m_owner = {m_space.ownerValue()};
    }

    // The task table of a large space is read on a connection of its own while this one reads the
    // records, where that reads what this one would: inside this connection's write transaction before it
    // changed anything, as a load reads. Anywhere else, or with no thread or connection to be had, it is
    // read here, after the records (no future then).
    std::future<std::optional<TaskTableRows>> startTaskTableBeside()
    {
        if (!m_db.writingUnchanged() || !m_space.largeEnoughForSecondConnection())
            return {};
        try {
            return std::async(std::launch::async,
                              [url = m_db.url(), clock = m_db.clock(), owner = m_owner, &leaving = m_leaving] {
                                  std::optional<SQLite> own;
                                  try {
                                      own.emplace(url, clock);
                                      own->setCacheSize(scanCachePages);
                                  } catch (const std::exception&) {
                                      return std::optional<TaskTableRows>(); // read here instead
                                  }
                                  return std::optional<TaskTableRows>(readTaskTable(*own, owner, leaving));
                              });
        } catch (const std::system_error&) {
            return {}; // no thread to be had: read here
        }
    }

    // This connection, too, reads each page once here, with a small cache while no page of it waits to be
    // written (a smaller cache would write such pages to the log early). Gives its own size, to restore.
    std::optional<qint64> useScanCache()
    {
        if (!m_db.writingUnchanged() && m_db.inTransaction())
            return std::nullopt;
        const qint64 before = m_db.cacheSize();
        m_db.setCacheSize(scanCachePages);
        return before;
    }

    // The cursor, in a space with no base entry and no outbox row.
    bool readCursorAlone()
    {
        if (!readCursor(m_db, m_known->saved, m_envelope, nullptr, &m_envelopeText))
            return false;
        const auto none = [&](const QString& table) {
            return m_db.rows(QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" LIMIT 1")).isEmpty();
        };
        return none(QStringLiteral("sync_base")) && none(QStringLiteral("sync_outbox"));
    }

    // The metadata rows: projects and tags are read as read() reads them (they are few), tasks are kept for
    // their rows with the shape of their record. In two statements, neither stepping an index row by row
    // into the table: the few rows of other kinds in (kind, id) order, then the task rows in the table's
    // own order (the view orders tasks by their own fields, and task ids are distinct here). The rows of
    // one id still come in kind order ("task" is the last kind), as the whole read has them.
    bool readRecordRows()
    {
        m_live = m_space.liveRows(std::nullopt, false);
        {
            // Sized once for every row: growing them row by row moves every entry several times.
            const QList<SQLRow> count = m_db.rows(QStringLiteral("SELECT count(*) AS n FROM aggregate_metadata"));
            const qsizetype rows = qsizetype(count.first().value(QStringLiteral("n")).asInteger().value_or(0));
            m_rows.taskRows.reserve(rows);
            m_records.reserve(rows);
        }
        m_db.each(kRecordColumns + QStringLiteral(" WHERE kind<>'task' ORDER BY kind,id"), {},
                  [&](const SQLColumns& row) { readRecordRow(row, false); });
        // "+kind" keeps the (kind, id) index out of it: the table is scanned, and SQLite skips the other kinds.
        m_db.each(kRecordColumns + QStringLiteral(" WHERE +kind='task'"), {},
                  [&](const SQLColumns& row) { readRecordRow(row, true); });
        if (!m_plain || m_live.strays || !m_live.projects.isEmpty() || !m_live.tags.isEmpty())
            return false;
        for (auto it = m_rows.others.cbegin(); it != m_rows.others.cend(); ++it) {
            // Tasks' keys are distinct among themselves; one under a project's or tag's key is not plain.
            // (Every live task row is a record's here: one under any other text has left the read.)
            if (const std::optional<Uuid> id = Uuid::parse(it.key()); id && m_records.contains(*id))
                return false;
        }
        return true;
    }

    void readRecordRow(const SQLColumns& row, bool task)
    {
        static const QString taskKind = RecordKindRaw::rawValue(RecordKind::task);
        if (!m_plain)
            return;
        // Each column is read once: every call into SQLite takes the connection's lock.
        const std::optional<QByteArrayView> idText = row.utf8(0);
        if (!idText)
            throw DatabaseError::invalidData();
        // Ids are stored in lower case; another spelling of a UUID sends the first write the whole way.
        const std::optional<StoredUuid> id = storedUuid(idText);
        if (id && !id->lowerCase)
            m_spelledOtherwise = true;
        const RecordKind kind = task ? RecordKind::task : kindOf(row, 1);
        const bool tombstone = isOne(row, 3);
        if (task && id && id->lowerCase)
            m_rows.taskRows.append({id->id, row.integer(7), tombstone}); // its text is the id's lower()
        else
            m_known->metadata[QString::fromUtf8(*idText)].append(
                MetadataRow{task ? taskKind : requiredText(row, 1), row.integer(7), tombstone});
        if (isOne(row, 2)) {
            m_plain = false;
            return;
        }
        if (tombstone)
            return;
        if (kind != RecordKind::task) {
            m_space.readRecordRow(row, m_live, m_rows.others, m_merged);
            return;
        }
        // Tasks are stored under their id's lower-case text: distinct rows are distinct keys.
        const std::optional<QByteArrayView> extensions = row.utf8(4);
        if (!id || !id->lowerCase || !extensions) {
            m_plain = false;
            return;
        }
        // Looked up by the stored bytes, without a copy; the few distinct texts are decoded once each.
        auto shape = m_shapes.constFind(QByteArray::fromRawData(extensions->data(), extensions->size()));
        if (shape == m_shapes.cend())
            shape = m_shapes.insert(extensions->toByteArray(), taskShape(object(row.value(4))));
        if (!*shape) {
            m_plain = false;
            return;
        }
        // No entry, or none for any subtask: the children stay as they are.
        std::optional<QByteArray> childMeta;
        if (const std::optional<QByteArrayView> children = row.utf8(6); children && *children != "{}")
            childMeta = children->toByteArray();
        m_records.emplace(id->id, TaskRecordRows{**shape, std::move(childMeta), {}, {}});
    }

    // The record a child row's parent text names: only a task's lower-case UUID text does (every task row
    // is under it, checked below), so a child row under any other text would be left without its task.
    // (No record is added from here on: each stays where it is.)
    TaskRecordRows* recordOf(const std::optional<StoredUuid>& parent)
    {
        if (!parent || !parent->lowerCase)
            return nullptr;
        const auto record = m_records.find(parent->id);
        return record == m_records.end() ? nullptr : &*record;
    }

    // Child rows by parent are read in the table's order and put in their stored order (position, then id)
    // once grouped. Only an integer position is ordered here; any other leaves the file to the whole read.
    bool readSubtaskRows()
    {
        m_db.each(
            QStringLiteral("SELECT task_id,id,title,done,position,owner_account_id IS NOT ?1 FROM subtasks "
                           "WHERE deleted_at_ms IS NULL OR owner_account_id IS NOT ?1"),
            m_owner, [&](const SQLColumns& row) {
                if (!toRead(m_plain, row, 5, m_leaving))
                    return;
                const std::optional<StoredUuid> parent = storedUuid(row.utf8(0));
                const std::optional<StoredUuid> id = storedUuid(row.utf8(1));
                std::optional<QString> title = row.text(2);
                const std::optional<qint64> at = row.integer(4);
                TaskRecordRows* into = recordOf(parent);
                if (!into || !id || !title || !at) {
                    m_plain = false;
                    return;
                }
                m_subtaskRows.add(into->subtasks, {*at, id->text, Subtask{id->id, std::move(*title), isOne(row, 3)}});
            });
        return m_plain;
    }

    // The task table and its tag rows, from the reader beside or read here now; the child rows grouped by
    // task.
    bool readTaskRows(std::future<std::optional<TaskTableRows>>& beside)
    {
        m_taskTable = beside.valid() ? beside.get() : std::nullopt;
        if (!m_taskTable)
            m_taskTable = readTaskTable(m_db, m_owner, m_leaving);
        if (!m_taskTable->plain)
            return false;
        for (auto& [parent, row] : m_taskTable->tags) {
            const auto record = m_records.find(parent);
            if (record == m_records.end())
                return false; // a tag row without its task
            m_tagRows.add(record->tags, std::move(row));
        }
        m_subtaskRows.group(m_records, &TaskRecordRows::subtasks);
        m_tagRows.group(m_records, &TaskRecordRows::tags);
        return true;
    }

    // Each task row with its record: the fields the record keeps, and its children.
    bool joinTasksWithRecords()
    {
        for (TodoTask& task : m_taskTable->tasks) {
            const auto found = m_records.find(task.id);
            if (found == m_records.end() || found->read)
                return false; // a live row no record reads
            TaskRecordRows& record = *found;
            record.read = true;
            // A kept optional field holds a value (a null would read as absent, and its record would not be
            // the task's form); a field not kept is absent whatever its column holds.
            const TaskShape& shape = record.shape;
            const auto keep = [](auto& field, bool kept) {
                if (!kept)
                    field.reset();
                return !kept || field.has_value();
            };
            if (!keep(task.projectId, shape.projectId) || !keep(task.due, shape.due) ||
                !keep(task.dueTime, shape.dueTime) || !keep(task.remindAt, shape.remindAt) ||
                !keep(task.doneAt, shape.doneAt))
                return false;
            task.subtasks = m_subtaskRows.take(record.subtasks);
            task.tags = m_tagRows.take(record.tags);
            if (!plainChildren(record.childMeta, task.subtasks))
                return false;
        }
        m_rows.tasks = std::move(m_taskTable->tasks);
        // Every record read its row: child rows of a record without one would be left out.
        return m_rows.tasks.size() == m_records.size();
    }

    // The merge order as read() takes it (no record carries the flag here), and the rejections.
    void readMergeOrderAndRejections()
    {
        SavedSpace& saved = m_known->saved;
        if (const JSON* list = member(m_envelope, QStringLiteral("merged")); list && list->array())
            saved.state.merged = strings(*list->array());
        saved.rejected = readRejected(m_db);
    }

    // The view, as view() makes it of the records.
    void makeView()
    {
        QList<Project> projects;
        QList<Tag> tags;
        for (auto it = m_rows.others.cbegin(); it != m_rows.others.cend(); ++it) {
            if (it->kind == RecordKind::project) {
                if (std::optional<Project> project = SyncSpace::readRecord<Project>(it->data)) {
                    m_rows.projects.insert(it.key(), *project);
                    projects.append(std::move(*project));
                }
            } else if (std::optional<Tag> tag = SyncSpace::readRecord<Tag>(it->data)) {
                m_rows.tags.insert(it.key(), *tag);
                tags.append(std::move(*tag));
            }
        }
        QList<TodoTask> tasks;
        tasks.reserve(m_rows.tasks.size());
        for (const TodoTask& task : std::as_const(m_rows.tasks))
            tasks.append(task);
        bool tasksCleaned = true;
        m_known->view = SyncSpace::view(std::move(projects), std::move(tags), std::move(tasks), &tasksCleaned);
        m_rows.tasksAsRead = !tasksCleaned;
    }

    // The file in its stored order, and the known state with it.
    void orderFile()
    {
        m_file = *m_known->view;
        bool exactOrder = false;
        if (const JSON* order = member(m_envelope, QStringLiteral("fileOrder")); order && order->object()) {
            exactOrder = orderBy(m_file.projects, *order->object(), QStringLiteral("projects"));
            exactOrder = orderBy(m_file.tasks, *order->object(), QStringLiteral("tasks")) && exactOrder;
            exactOrder = orderBy(m_file.tags, *order->object(), QStringLiteral("tags")) && exactOrder;
        }
        m_known->file = m_file;
        // Lists that name exactly the file's items, as a write of this file would list them: the next
        // write takes them, and the stored text with them when nothing else differs, as after a write.
        if (exactOrder && !m_envelopeText.isEmpty()) {
            m_known->order = m_file;
            m_known->envelopeText = std::move(m_envelopeText);
        }
        m_known->envelope = std::move(m_envelope);
        // A record is written under its key's stored form: a row under another spelling of a UUID would
        // stay live beside it unseen, so a write cannot build on such a state.
        m_known->stage = m_spelledOtherwise ? KnownState::Stage::stateOnly : KnownState::Stage::readFromRows;
        m_known->recordsToMake = std::move(m_rows);
    }

    SQLiteSpace& m_space;
    SQLite& m_db;
    std::shared_ptr<KnownState> m_known = std::make_shared<KnownState>();
    QList<SQLValue> m_owner;
    // Set once the read ends: the reader beside then stops reading.
    std::atomic<bool> m_leaving = false;
    JSON::Object m_envelope;
    QString m_envelopeText;
    LiveRows m_live;
    KnownState::RecordsToMake m_rows;
    QStringList m_merged;
    QHash<Uuid, TaskRecordRows> m_records;
    QHash<QByteArray, std::optional<TaskShape>> m_shapes;
    bool m_plain = true;             // false once a row leaves the read from the rows
    bool m_spelledOtherwise = false; // a metadata row's id is a UUID not in lower case
    ChildRows<Subtask> m_subtaskRows;
    ChildRows<TaskTag> m_tagRows;
    std::optional<TaskTableRows> m_taskTable;
    TodoFile m_file;
};

std::optional<TodoFile> SQLiteSpace::readFileFromRows()
{
    return FileFromRows(*this).run();
}

void SQLiteSpace::makeRecords(KnownState& known)
{
    if (!known.recordsToMake)
        return;
    KnownState::RecordsToMake rows = std::move(*known.recordsToMake);
    known.recordsToMake.reset();

    static const QString taskKind = RecordKindRaw::rawValue(RecordKind::task);
    known.metadata.reserve(known.metadata.size() + rows.taskRows.size());
    for (const KnownState::RecordsToMake::TaskRow& row : std::as_const(rows.taskRows))
        known.metadata[row.id.lower()].append(MetadataRow{taskKind, row.localVersion, row.tombstone});

    // The view's typed records; a task's record is the same object, unless the view cleaned the task (a
    // missing project, tag references), whose record is then its own form as read.
    const TodoFile& view = *known.view;
    known.typed = typedRecords(view);
    QList<qsizetype> cleaned;
    if (!rows.tasksAsRead) {
        QHash<Uuid, qsizetype> readAt; // task record keys are distinct UUIDs
        readAt.reserve(rows.tasks.size());
        for (qsizetype i = 0; i < rows.tasks.size(); ++i)
            readAt.insert(rows.tasks.at(i).id, i);
        for (const TodoTask& task : std::as_const(view.tasks)) {
            const auto read = readAt.constFind(task.id);
            if (read != readAt.cend() && !(rows.tasks.at(*read) == task))
                cleaned.append(*read);
        }
    }
    // Where every record is its typed form (the usual case: nothing cleaned, every project and tag read
    // as its own form), the records are the typed records themselves, one map for both.
    const qsizetype taskRecords = view.tasks.size();
    bool typedAsRead = cleaned.isEmpty() && known.typed.size() == taskRecords + rows.others.size();
    for (auto it = rows.others.cbegin(); typedAsRead && it != rows.others.cend(); ++it) {
        const auto typed = known.typed.constFind(it.key());
        typedAsRead =
            typed != known.typed.cend() && typed->kind == it->kind && EntryData::identical(typed->data, it->data);
    }
    // A write cannot build on a cleaned task's rows: they hold what the view leaves out.
    if (!cleaned.isEmpty())
        known.stage = KnownState::Stage::stateOnly;
    QMap<QString, SyncEntry> current;
    if (typedAsRead) {
        current = known.typed;
    } else {
        for (auto it = known.typed.cbegin(); it != known.typed.cend(); ++it)
            if (it->kind == RecordKind::task)
                current.insert(current.cend(), it.key(), *it);
        for (const qsizetype at : std::as_const(cleaned)) {
            const TodoTask& read = rows.tasks.at(at);
            current.insert(read.id.upper(), SyncEntry{RecordKind::task, SyncSpace::recordJSON(read)});
        }
        for (auto it = rows.others.cbegin(); it != rows.others.cend(); ++it)
            current.insert(it.key(), *it);
    }

    QHash<QString, TodoTask> tasks;
    tasks.reserve(rows.tasks.size());
    for (TodoTask& task : rows.tasks)
        tasks.emplace(task.id.upper(), std::move(task));
    known.decoded.entries = current;
    known.decoded.projects = std::move(rows.projects);
    known.decoded.tags = std::move(rows.tags);
    known.decoded.tasks = std::move(tasks);
    known.saved.state.current = std::move(current);
}

} // namespace veltrum
