// Writing a saved sync state into a space database, and the validation every write runs first.
//
// A write runs in named steps: the business rows, the records' bookkeeping and outbox, the base, the
// rejections and the cursor, then the read-back. Each step has its whole form and, beside it, its form
// after a remembered write, which touches only what differs from that write: the state it remembers is
// provably what the database holds, so everything equal to it is already stored.

#include "storage/SQLiteSpace.h"
#include "storage/SQLiteSpaceKnownState.h"

#include "model/TagRules.h"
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

const QString kId = QStringLiteral("id");
const QString kUpdatedAt = QStringLiteral("updated_at_ms");
const QString kOwner = QStringLiteral("owner_account_id");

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

// Lookups in one map by keys given in ascending order: the map is walked once, and a long stretch of keys
// not asked for is jumped over by a search.
template <typename Map> class Walk {
public:
    explicit Walk(const Map& map) : m_map(map), m_at(m_map.cbegin()) {}
    const typename Map::mapped_type* find(const QString& key)
    {
        for (int step = 0; m_at != m_map.cend() && m_at.key() < key; ++step) {
            if (step == 8) {
                m_at = m_map.lowerBound(key);
                break;
            }
            ++m_at;
        }
        return m_at != m_map.cend() && m_at.key() == key ? &m_at.value() : nullptr;
    }

private:
    const Map m_map; // a shared copy: the walk never outlives what it reads
    typename Map::const_iterator m_at;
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

template <typename T> bool sameIds(const QList<T>& a, const QList<T>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const T& x, const T& y) { return x.id == y.id; });
}

// Whether the text is a UUID in canonical lower-case form, as ids are stored.
bool isLowerCaseUuid(const QString& text)
{
    return Uuid::parse(text) &&
           std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'A' && c <= u'F'; });
}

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
    return a.kind == b.kind && EntryData::identical(a.data, b.data);
}

bool identicalBase(const BaseEntry& a, const BaseEntry& b)
{
    if (a.kind != b.kind || a.revision != b.revision || a.data.has_value() != b.data.has_value())
        return false;
    return !a.data || JSON::identical(*a.data, *b.data);
}

// One upsert statement: the table, its key columns (the conflict target) and its other columns, in the
// order their values are given. A business row (one with an update time) whose stored values all equal
// the new ones is left alone, so its update time stays. The test runs inside the statement: "IS NOT"
// compares null as a value, texts byte for byte and numbers by value, and the declared column types store
// every value this writer binds in the kind it is bound with, so it decides as a value-by-value
// comparison of the fetched row would, without fetching the row. Business tables also get the owner.
struct Upsert {
    Upsert(const QString& table, const QStringList& keys, QStringList columns)
    {
        business = columns.contains(kUpdatedAt);
        if (business)
            columns.append(kOwner);
        count = columns.size();
        QStringList placeholders, assignments, changes;
        for (const QString& column : std::as_const(columns)) {
            placeholders.append(QStringLiteral("?"));
            if (keys.contains(column))
                continue;
            assignments.append(column + QStringLiteral("=excluded.") + column);
            if (column != kUpdatedAt)
                changes.append(column + QStringLiteral(" IS NOT excluded.") + column);
        }
        sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
              QStringLiteral(") VALUES (") + placeholders.join(QLatin1Char(',')) + QStringLiteral(") ON CONFLICT (") +
              keys.join(QLatin1Char(',')) + QStringLiteral(") DO UPDATE SET ") + assignments.join(QLatin1Char(','));
        if (business)
            sql += QStringLiteral(" WHERE ") + changes.join(QStringLiteral(" OR "));
    }

    QString sql;
    qsizetype count = 0;
    bool business = false;
};

// The written tables. Business rows list their values in this order, the owner last.
const Upsert& projectRow()
{
    static const Upsert statement(QStringLiteral("projects"), {kId},
                                  {kId, QStringLiteral("name"), QStringLiteral("name_key"), QStringLiteral("color"),
                                   QStringLiteral("position"), kUpdatedAt, QStringLiteral("deleted_at_ms")});
    return statement;
}

const Upsert& tagRow()
{
    static const Upsert statement(QStringLiteral("tags"), {kId},
                                  {kId, QStringLiteral("name"), QStringLiteral("name_key"), QStringLiteral("color"),
                                   QStringLiteral("position"), kUpdatedAt, QStringLiteral("deleted_at_ms")});
    return statement;
}

const Upsert& tagValueRow()
{
    static const Upsert statement(QStringLiteral("tag_values"), {QStringLiteral("tag_id"), kId},
                                  {QStringLiteral("tag_id"), kId, QStringLiteral("name"), QStringLiteral("name_key"),
                                   QStringLiteral("position"), kUpdatedAt, QStringLiteral("deleted_at_ms")});
    return statement;
}

const Upsert& taskRow()
{
    static const Upsert statement(QStringLiteral("tasks"), {kId},
                                  {kId, QStringLiteral("title"), QStringLiteral("notes"), QStringLiteral("project_id"),
                                   QStringLiteral("due_date"), QStringLiteral("due_time"),
                                   QStringLiteral("reminder_at_ms"), QStringLiteral("priority"), QStringLiteral("done"),
                                   QStringLiteral("completed_at_ms"), QStringLiteral("created_at_ms"), kUpdatedAt,
                                   QStringLiteral("deleted_at_ms")});
    return statement;
}

const Upsert& subtaskRow()
{
    static const Upsert statement(QStringLiteral("subtasks"), {QStringLiteral("task_id"), kId},
                                  {QStringLiteral("task_id"), kId, QStringLiteral("title"), QStringLiteral("done"),
                                   QStringLiteral("position"), kUpdatedAt, QStringLiteral("deleted_at_ms")});
    return statement;
}

const Upsert& taskTagRow()
{
    static const Upsert statement(QStringLiteral("task_tag_values"),
                                  {QStringLiteral("task_id"), QStringLiteral("tag_id")},
                                  {QStringLiteral("task_id"), QStringLiteral("tag_id"), QStringLiteral("value_id"),
                                   QStringLiteral("position"), kUpdatedAt, QStringLiteral("deleted_at_ms")});
    return statement;
}

const Upsert& metadataRow()
{
    static const Upsert statement(QStringLiteral("aggregate_metadata"), {QStringLiteral("kind"), kId},
                                  {QStringLiteral("kind"), kId, QStringLiteral("edited_json"),
                                   QStringLiteral("child_edited_json"), QStringLiteral("extensions_json"),
                                   QStringLiteral("local_version"), QStringLiteral("tombstone"),
                                   QStringLiteral("merge_pending")});
    return statement;
}

const Upsert& outboxRow()
{
    static const Upsert statement(
        QStringLiteral("sync_outbox"), {QStringLiteral("kind"), kId},
        {QStringLiteral("kind"), kId, QStringLiteral("local_version"), QStringLiteral("queued_at_ms")});
    return statement;
}

const Upsert& cursorRow()
{
    static const Upsert statement(QStringLiteral("sync_cursor"), {QStringLiteral("singleton")},
                                  {QStringLiteral("singleton"), QStringLiteral("server_revision"),
                                   QStringLiteral("clock_offset_ms"), QStringLiteral("last_server_time_ms"),
                                   QStringLiteral("last_synced_at_ms"), QStringLiteral("envelope_json")});
    return statement;
}

// The keys of the business tables and the rows a write marks deleted in them, in the order a write
// marks them.
struct BusinessKeys {
    QString table;
    QStringList columns;
};
const QList<BusinessKeys>& businessKeys()
{
    static const QList<BusinessKeys> tables = {
        {QStringLiteral("projects"), {kId}},
        {QStringLiteral("tags"), {kId}},
        {QStringLiteral("tasks"), {kId}},
        {QStringLiteral("subtasks"), {QStringLiteral("task_id"), kId}},
        {QStringLiteral("tag_values"), {QStringLiteral("tag_id"), kId}},
        {QStringLiteral("task_tag_values"), {QStringLiteral("task_id"), QStringLiteral("tag_id")}},
    };
    return tables;
}
enum BusinessTable { projects, tags, tasks, subtasks, tagValues, taskTags, businessTableCount };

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

// What the handle remembers.

SQLiteSpace::KnownState* SQLiteSpace::knownState()
{
    if (m_known && m_db.changeMark() != m_known->mark)
        m_known.reset();
    return m_known.get();
}

void SQLiteSpace::outsideState(const std::function<void()>& body)
{
    awaitCheck();
    if (!m_db.inTransaction()) {
        m_db.transaction([&] { outsideState(body); });
        return;
    }
    KnownState* known = knownState();
    body();
    // Whatever the body read through this handle checked the mark itself and may have dropped the state.
    if (known && m_known.get() == known)
        known->mark = m_db.changeMark();
}

const SavedSpace* SQLiteSpace::knownSaved()
{
    KnownState* known = knownState();
    if (!known)
        return nullptr;
    makeRecords(*known);
    return &known->saved;
}

std::optional<SQLiteSpace::KnownView> SQLiteSpace::knownView()
{
    KnownState* known = knownState();
    if (!known)
        return std::nullopt;
    return KnownView{&known->madeView(), &known->file, &known->envelope};
}

void SQLiteSpace::keepRead(std::shared_ptr<KnownState> known, const SavedSpace& saved, const SQLite::ChangeMark& before)
{
    // Statements outside a transaction each see the newest data: a commit by another connection in
    // between shows in the mark, and then nothing is remembered.
    if (m_db.changeMark() != before)
        return;
    known->mark = before;
    known->saved = saved;
    m_known = std::move(known);
}

void SQLiteSpace::prepareRead(KnownState& known)
{
    using Stage = KnownState::Stage;
    if (known.stage != Stage::readFromRows && known.stage != Stage::readWhole)
        return;
    // A read from the rows made the typed records with the records, and checked the tasks the view cleaned
    // as it made them; it checked each stored id as it read it.
    const bool fromRows = known.stage == Stage::readFromRows;
    makeRecords(known);
    const TodoFile& view = known.madeView();
    // A write builds on a read state by its view: a record the view leaves out (one that does not read,
    // a second tag of one id) would keep its rows unseen, so such a state is written the whole way.
    bool buildsOn = known.stage != Stage::stateOnly;
    qsizetype records[3] = {0, 0, 0};
    for (const SyncEntry& entry : std::as_const(known.saved.state.current))
        ++records[entry.kind == RecordKind::project ? 0 : entry.kind == RecordKind::tag ? 1 : 2];
    if (records[0] != view.projects.size() || records[1] != view.tags.size() || records[2] != view.tasks.size())
        buildsOn = false;
    // So would a task the view cleaned (a project that is gone, references to missing tags): its rows
    // hold what the view left out.
    for (qsizetype i = 0; !fromRows && buildsOn && i < view.tasks.size(); ++i) {
        const TodoTask& task = view.tasks.at(i);
        const auto read = known.decoded.tasks.constFind(task.id.upper());
        if (read == known.decoded.tasks.cend() || !(*read == task))
            buildsOn = false;
    }
    // A record is written under its key's stored form; a row stored under another spelling of a UUID
    // (upper or mixed case, changed by other means) would stay live beside it unseen.
    for (auto it = known.metadata.cbegin(); !fromRows && buildsOn && it != known.metadata.cend(); ++it)
        if (!isLowerCaseUuid(it.key()) && keyForStoring(it.key()) != it.key())
            buildsOn = false;
    if (!buildsOn) {
        known.stage = Stage::stateOnly;
        return;
    }
    if (!fromRows)
        known.typed = typedRecords(view);
    known.pending.clear();
    if (m_identity.accountID) {
        constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
        for (const SyncChange& change : SyncEngine::pendingChanges(known.saved.state, unlimited, unlimited))
            known.pending.insert(change.id);
    }
    known.stage = Stage::prepared;
}

// One write of a saved state.
class SQLiteSpace::Writer {
public:
    Writer(SQLiteSpace& space, const SavedSpace& saved, const std::optional<TodoFile>& localOrder)
        : m_space(space), m_db(space.m_db), m_saved(saved), m_localOrder(localOrder),
          m_account(space.m_identity.accountID.has_value())
    {
    }

    void run()
    {
        begin();
        if (m_lastWrite)
            writeChangedItems();
        else
            writeAllItems();
        writeRecords();
        if (m_lastWrite)
            replaceChangedBase();
        else
            replaceBase();
        writeRejections();
        writeCursor();
        // Reading one record alone takes a statement per table, so when many changed the whole space is
        // read back instead.
        if (m_lastWrite && m_touched.size() * 8 <= m_saved.state.current.size() + 64)
            readBackChanged();
        else
            readBackAll();
        remember();
    }

private:
    // The previous state (from the remembered write, the remembered read or the database), the time of
    // the write, and the view of the new state, validated.
    void begin()
    {
        // Taken out first: a write that fails leaves nothing remembered (its caller rolls it back).
        m_space.knownState();
        m_memory = std::move(m_space.m_known);
        if (m_memory && m_memory->buildsOn() && keysReadBackAsThemselves(m_saved.state.current) &&
            keysReadBackAsThemselves(m_saved.state.base)) {
            m_space.prepareRead(*m_memory);
            if (m_memory->buildsOn())
                m_lastWrite = m_memory.get();
        }

        // A state read without its bookkeeping spares reading it again; the write still goes the whole way.
        if (m_memory)
            m_space.makeRecords(*m_memory);
        if (m_memory) {
            m_previous = &m_memory->saved;
        } else {
            m_read = m_space.readStored();
            m_previous = m_read ? &*m_read : nullptr;
        }
        m_now = SQLValue::integer(m_db.now());

        // Decodings depend on the entries alone, whatever the database holds.
        if (m_memory)
            m_next->decoded = std::move(m_memory->decoded);
        if (std::optional<TodoFile> view = changedView())
            m_view = std::move(*view);
        else
            m_view = SyncSpace::view(m_saved.state.current, m_next->decoded);
        if (m_lastWrite && m_lastWrite->viewValid)
            SpaceValidation::validate(m_view, *m_lastWrite->view);
        else
            validate(m_view);
    }

    // The view of a state whose records differ from the remembered write's (or the state read whole) in
    // a few tasks only: its view with those tasks read again, each in the place of the one it replaces. With equal
    // projects and tags every other task reads as it did; a task that keeps its creation time and id
    // keeps its place in the view's order. None where that does not hold; the whole view decides then.
    // (The decodings kept for the whole view stay valid: they go by the entry decoded.)
    std::optional<TodoFile> changedView()
    {
        if (!m_lastWrite || (!m_lastWrite->viewValid && !m_lastWrite->readWithBookkeeping()))
            return std::nullopt;
        const QMap<QString, SyncEntry>& before = m_lastWrite->saved.state.current;
        const QMap<QString, SyncEntry>& now = m_saved.state.current;
        if (before.size() != now.size())
            return std::nullopt;
        constexpr qsizetype fewChanges = 32;
        QList<std::pair<QMap<QString, SyncEntry>::const_iterator, QMap<QString, SyncEntry>::const_iterator>> changed;
        for (auto b = before.cbegin(), n = now.cbegin(); n != now.cend(); ++b, ++n) {
            if (b.key() != n.key() || b->kind != n->kind)
                return std::nullopt;
            if (EntryData::identical(b->data, n->data))
                continue;
            if (n->kind != RecordKind::task || changed.size() == fewChanges)
                return std::nullopt;
            changed.append(std::make_pair(b, n));
        }

        TodoFile view = *m_lastWrite->view;
        bool typedAsRecords = true;
        QList<qsizetype> places;
        const auto byCreationThenId = [](const TodoTask& a, const TodoTask& b) {
            if (a.createdAt != b.createdAt)
                return a.createdAt < b.createdAt;
            return a.id < b.id;
        };
        for (const auto& [was, is] : changed) {
            const std::optional<TodoTask> old = SyncSpace::readRecord<TodoTask>(was->data);
            std::optional<TodoTask> task = SyncSpace::readRecord<TodoTask>(is->data);
            if (!old || !task || old->id != task->id || !(old->createdAt == task->createdAt) ||
                task->id.upper() != is.key())
                return std::nullopt;
            // The old entry's task is in the view; alone in its range, it is the one found.
            const auto [first, last] = std::equal_range(view.tasks.begin(), view.tasks.end(), *task, byCreationThenId);
            if (last - first != 1)
                return std::nullopt;
            if (task->projectId && std::none_of(view.projects.cbegin(), view.projects.cend(),
                                                [&](const Project& p) { return p.id == *task->projectId; }))
                task->projectId.reset();
            if (!task->tags.isEmpty())
                task->tags = TagRules::normalized(task->tags, view.tags);
            // The view's record of the task is the entry itself unless the view cleaned it.
            typedAsRecords = typedAsRecords && JSON::identical(SyncSpace::recordJSON(*task), is->data);
            places.append(first - view.tasks.begin());
            *first = std::move(*task);
        }
        m_typedAsRecords = typedAsRecords;
        m_changedPlaces = std::move(places);
        return view;
    }

    // Business rows, whole: rows that left the data are marked first (the upserts below may revive
    // them), then every item is written; unchanged rows are left alone by the upsert itself.
    void writeAllItems()
    {
        QSet<QString> active[businessTableCount];
        for (const Project& project : m_view.projects)
            active[projects].insert(project.id.lower());
        for (const Tag& tag : m_view.tags) {
            const QString tagId = tag.id.lower();
            active[tags].insert(tagId);
            for (const TagValue& value : tag.values)
                active[tagValues].insert(joinedKey(tagId, value.id.lower()));
        }
        for (const TodoTask& task : m_view.tasks) {
            const QString taskId = task.id.lower();
            active[tasks].insert(taskId);
            for (const Subtask& subtask : task.subtasks)
                active[subtasks].insert(joinedKey(taskId, subtask.id.lower()));
            for (const TaskTag& tag : task.tags)
                active[taskTags].insert(joinedKey(taskId, tag.tagId.lower()));
        }
        for (int table = 0; table < businessTableCount; ++table)
            markMissing(table, active[table]);

        for (const Project& project : m_view.projects)
            writeProject(project);
        for (const Tag& tag : m_view.tags)
            writeTag(tag);
        for (const TodoTask& task : m_view.tasks)
            writeTask(task);
    }

    // Business rows after a remembered write: the live rows are the rows of its view, so only items that
    // differ from it are written, and only rows of items or children that left it are marked, in the
    // order a whole write takes.
    void writeChangedItems()
    {
        const TodoFile& previous = *m_lastWrite->view;
        QList<const Project*> changedProjects;
        QList<const Tag*> changedTags;
        QList<const TodoTask*> changedTasks;
        QList<QList<SQLValue>> gone[businessTableCount];
        const auto children = [](const auto& now, const auto& old, auto idOf, auto leave) {
            for (const auto& child : old) {
                if (!std::any_of(now.cbegin(), now.cend(), [&](const auto& c) { return idOf(c) == idOf(child); }))
                    leave(child);
            }
        };
        SpaceValidation::forEachChange(
            m_view.projects, previous.projects,
            [&](const Project& project, const Project*) { changedProjects.append(&project); },
            [&](const Project& old) { gone[projects].append({text(old.id.lower())}); });
        SpaceValidation::forEachChange(
            m_view.tags, previous.tags,
            [&](const Tag& tag, const Tag* old) {
                changedTags.append(&tag);
                if (old)
                    children(
                        tag.values, old->values, [](const TagValue& v) { return v.id; },
                        [&](const TagValue& v) {
                            gone[tagValues].append({text(old->id.lower()), text(v.id.lower())});
                        });
            },
            [&](const Tag& old) {
                gone[tags].append({text(old.id.lower())});
                for (const TagValue& v : old.values)
                    gone[tagValues].append({text(old.id.lower()), text(v.id.lower())});
            });
        SpaceValidation::forEachChange(
            m_view.tasks, previous.tasks,
            [&](const TodoTask& task, const TodoTask* old) {
                changedTasks.append(&task);
                if (!old)
                    return;
                const QString taskId = old->id.lower();
                children(
                    task.subtasks, old->subtasks, [](const Subtask& s) { return s.id; },
                    [&](const Subtask& s) {
                        gone[subtasks].append({text(taskId), text(s.id.lower())});
                    });
                children(
                    task.tags, old->tags, [](const TaskTag& t) { return t.tagId; },
                    [&](const TaskTag& t) {
                        gone[taskTags].append({text(taskId), text(t.tagId.lower())});
                    });
            },
            [&](const TodoTask& old) {
                const QString taskId = old.id.lower();
                gone[tasks].append({text(taskId)});
                for (const Subtask& s : old.subtasks)
                    gone[subtasks].append({text(taskId), text(s.id.lower())});
                for (const TaskTag& t : old.tags)
                    gone[taskTags].append({text(taskId), text(t.tagId.lower())});
            });
        // The records of every written or marked row are read back (a child row's first key is its
        // parent's id).
        for (int table = 0; table < businessTableCount; ++table) {
            for (const QList<SQLValue>& key : gone[table])
                m_touched.insert(*key.first().asText());
            markDeleted(table, gone[table]);
        }

        for (const Project* project : changedProjects) {
            m_touched.insert(project->id.lower());
            writeProject(*project);
        }
        for (const Tag* tag : changedTags) {
            m_touched.insert(tag->id.lower());
            writeTag(*tag);
        }
        for (const TodoTask* task : changedTasks) {
            m_touched.insert(task->id.lower());
            writeTask(*task);
        }
    }

    void writeProject(const Project& project)
    {
        upsert(projectRow(), {text(project.id.lower()), text(project.name), text(DatabaseText::nameKey(project.name)),
                              text(project.color), SQLValue::integer(project.order), m_now, SQLValue::null()});
    }

    void writeTag(const Tag& tag)
    {
        const QString tagId = tag.id.lower();
        upsert(tagRow(), {text(tagId), text(tag.name), text(DatabaseText::nameKey(tag.name)), text(tag.color),
                          SQLValue::integer(tag.order), m_now, SQLValue::null()});
        for (qsizetype i = 0; i < tag.values.size(); ++i) {
            const TagValue& value = tag.values.at(i);
            upsert(tagValueRow(),
                   {text(tagId), text(value.id.lower()), text(value.name), text(DatabaseText::nameKey(value.name)),
                    SQLValue::integer(i), m_now, SQLValue::null()});
        }
    }

    void writeTask(const TodoTask& task)
    {
        const QString taskId = task.id.lower();
        upsert(taskRow(),
               {text(taskId), text(task.title), text(task.notes),
                task.projectId ? text(task.projectId->lower()) : SQLValue::null(), optionalText(task.due),
                optionalText(task.dueTime), SQLValue::milliseconds(task.remindAt),
                text(PriorityRaw::rawValue(task.priority)), truth(task.done), SQLValue::milliseconds(task.doneAt),
                SQLValue::milliseconds(task.createdAt), m_now, SQLValue::null()});
        for (qsizetype i = 0; i < task.subtasks.size(); ++i) {
            const Subtask& subtask = task.subtasks.at(i);
            upsert(subtaskRow(), {text(taskId), text(subtask.id.lower()), text(subtask.title), truth(subtask.done),
                                  SQLValue::integer(i), m_now, SQLValue::null()});
        }
        for (qsizetype i = 0; i < task.tags.size(); ++i) {
            const TaskTag& tag = task.tags.at(i);
            upsert(taskTagRow(), {text(taskId), text(tag.tagId.lower()), text(tag.valueId.lower()),
                                  SQLValue::integer(i), m_now, SQLValue::null()});
        }
    }

    // Bookkeeping and outbox: one metadata row per record key of the previous state, the base and the new
    // state, its outbox row in account spaces, and the tombstone of a row a kind change left behind.
    void writeRecords()
    {
        // After a write (or a read) whose typed records were its records, a view that differs from its view
        // only in tasks whose records are their own typed form has the new records as its typed records.
        if (m_typedAsRecords && m_lastWrite &&
            m_lastWrite->typed.isSharedWith(m_lastWrite->saved.state.current))
            m_typed = m_saved.state.current;
        else
            m_typed = m_lastWrite ? SpaceValidation::typedRecords(m_view, *m_lastWrite->view, m_lastWrite->typed)
                                  : typedRecords(m_view);
        m_merged = QSet<QString>(m_saved.state.merged.cbegin(), m_saved.state.merged.cend());
        if (m_lastWrite) {
            m_queued = std::move(m_lastWrite->queued);
            m_metadata = std::move(m_lastWrite->metadata);
        } else {
            readBookkeeping();
        }
        m_singleRows = m_lastWrite && m_lastWrite->stage == KnownState::Stage::written
                           ? m_lastWrite->singleKindIds
                           : std::all_of(m_metadata.cbegin(), m_metadata.cend(),
                                         [](const QList<MetadataRow>& rows) { return rows.size() <= 1; });

        // Every key the write looks at, in key order (so no hash order decides anything), with the kind it
        // stores: the current kind wins, then the base kind, then the previous one.
        static const QMap<QString, SyncEntry> none;
        const QMap<QString, SyncEntry>& previous = m_previous ? m_previous->state.current : none;
        const QMap<QString, SyncEntry>& current = m_saved.state.current;
        const QMap<QString, BaseEntry>& base = m_saved.state.base;
        m_lookups.emplace(*this);
        if (onlyChangedRecords()) {
            writeChangedRecords(previous, current);
            return;
        }
        auto p = previous.cbegin();
        auto b = base.cbegin();
        auto c = current.cbegin();
        for (;;) {
            const QString* key = nullptr;
            for (const QString* candidate :
                 {p != previous.cend() ? &p.key() : nullptr, b != base.cend() ? &b.key() : nullptr,
                  c != current.cend() ? &c.key() : nullptr})
                if (candidate && (!key || *candidate < *key))
                    key = candidate;
            if (!key)
                break;
            const QString name = *key;
            std::optional<RecordKind> kind;
            if (c != current.cend() && c.key() == name)
                kind = (c++)->kind;
            if (b != base.cend() && b.key() == name)
                kind = kind.value_or((b++)->kind);
            if (p != previous.cend() && p.key() == name)
                kind = kind.value_or((p++)->kind);
            writeRecord(name, *kind);
        }
    }

    // Whether writeRecord() leaves every record alone whose entry is the one the remembered state holds:
    // a local space (nothing pending) after a write or a read whose typed records were its records, as
    // they are now, with no base, no outbox row, the same merge flags, and one metadata row per stored id.
    // (Every record of a state read has its metadata row: records are read from those rows.)
    bool onlyChangedRecords() const
    {
        return !m_account && m_lastWrite && m_singleRows && m_queued.isEmpty() &&
               m_saved.state.base.isEmpty() && m_lastWrite->saved.state.base.isEmpty() &&
               m_merged == m_lastWrite->merged && m_typed.isSharedWith(m_saved.state.current) &&
               m_lastWrite->typed.isSharedWith(m_lastWrite->saved.state.current) &&
               m_previous == &m_lastWrite->saved;
    }

    // The records of keys that came, went or changed, in key order; a comparison per unchanged key.
    void writeChangedRecords(const QMap<QString, SyncEntry>& previous, const QMap<QString, SyncEntry>& current)
    {
        // Keys of an unchanged map node share their text.
        const auto sameKey = [](const QString& a, const QString& b) {
            return (a.size() == b.size() && a.constData() == b.constData()) || a == b;
        };
        auto p = previous.cbegin();
        auto c = current.cbegin();
        while (p != previous.cend() || c != current.cend()) {
            if (p != previous.cend() && c != current.cend() && sameKey(p.key(), c.key())) {
                if (!identicalEntry(*p, *c))
                    writeRecord(c.key(), c->kind);
                ++p;
                ++c;
            } else if (c == current.cend() || (p != previous.cend() && p.key() < c.key())) {
                writeRecord(p.key(), p->kind);
                ++p;
            } else {
                writeRecord(c.key(), c->kind);
                ++c;
            }
        }
    }

    // The outbox rows, and the metadata rows of the three kinds by stored id, read once and kept in step
    // with the writes (two keys may store under one id).
    void readBookkeeping()
    {
        for (const SQLRow& row : m_db.rows(QStringLiteral("SELECT kind,id FROM sync_outbox"))) {
            const std::optional<QString> kind = row.value(QStringLiteral("kind")).asText();
            const std::optional<QString> id = row.value(kId).asText();
            if (kind && id)
                m_queued.insert({*kind, *id});
        }
        m_db.each(QStringLiteral("SELECT kind,id,local_version,tombstone FROM aggregate_metadata "
                                 "WHERE kind IN ('project','tag','task') ORDER BY id,kind"),
                  {}, [&](const SQLColumns& row) {
                      std::optional<QString> id = row.text(1);
                      if (!id)
                          return;
                      m_metadata[*id].append(MetadataRow{*row.text(0), row.integer(2), row.integer(3) == 1});
                  });
    }

    // Whether a key's record must go to the outbox, and whether its metadata row is already what this
    // write would store.
    struct RecordStatus {
        bool pending = false;
        bool unchanged = false;
    };

    // Whole: every record is written, and the pending set is computed from the new state.
    RecordStatus wholeStatus(const QString& key)
    {
        if (!m_pending) {
            m_pending.emplace();
            if (m_account) {
                constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
                for (const SyncChange& change : SyncEngine::pendingChanges(m_saved.state, unlimited, unlimited))
                    m_pending->insert(change.id);
            }
        }
        return {m_pending->contains(key), false};
    }

    // After a remembered write, a record whose data, typed form, kind, base and merge flag are all as they
    // were has the metadata row it had: only its outbox row may need a new time.
    RecordStatus rememberedStatus(const QString& key, RecordKind kind, const SyncEntry* entry,
                                  const SyncEntry* previousEntry, const SyncEntry* typed)
    {
        Lookups& in = *m_lookups;
        const SyncEntry* previousTyped = in.previousTyped.find(key);
        const BaseEntry* base = in.base.find(key);
        const BaseEntry* previousBase = in.previousBase.find(key);
        const SyncEntry* previousCurrentKind = in.previousCurrent.find(key);
        const BaseEntry* previousBaseKind = previousBase;
        const std::optional<RecordKind> previousKind = previousCurrentKind ? std::optional(previousCurrentKind->kind)
                                                       : previousBaseKind  ? std::optional(previousBaseKind->kind)
                                                                           : std::nullopt;
        const bool sameRecord = previousKind == kind && bool(previousEntry) == bool(entry) &&
                                (!entry || identicalEntry(*previousEntry, *entry)) &&
                                bool(previousTyped) == bool(typed) &&
                                (!typed || identicalEntry(*previousTyped, *typed));
        const bool sameBase = bool(base) == bool(previousBase) && (!base || identicalBase(*base, *previousBase));
        RecordStatus status;
        status.pending = m_account && (sameRecord && sameBase ? m_lastWrite->pending.contains(key)
                                                              : SyncEngine::isPending(m_saved.state, key));
        status.unchanged = sameRecord && m_merged.contains(key) == m_lastWrite->merged.contains(key);
        return status;
    }

    void writeRecord(const QString& key, RecordKind recordKind)
    {
        Lookups& in = *m_lookups;
        const SyncEntry* entry = in.current.find(key);
        const SyncEntry* previousEntry = in.previous.find(key);
        const SyncEntry* typed = in.typed.find(key);

        RecordStatus status =
            m_lastWrite ? rememberedStatus(key, recordKind, entry, previousEntry, typed) : wholeStatus(key);
        if (status.pending)
            m_next->pending.insert(key);
        // A record stored just so (by the remembered write, or as the remembered read found it), under an
        // id with no row of another kind and with no outbox row to clear, needs nothing: most records of a
        // save are such.
        if (status.unchanged && !status.pending && entry && previousEntry && m_singleRows &&
            m_queued.isEmpty())
            return;
        const QString kind = RecordKindRaw::rawValue(recordKind);
        const QString id = keyForStoring(key);

        // Every kind under this id: the version of this kind, and rows a kind change left live under
        // another kind. Those would bring the old record back once this one is deleted, and then every
        // later save would fail its read-back; they are tombstoned here as a removal.
        QList<MetadataRow>& rows = m_metadata[id];
        qint64 previousVersion = 0;
        MetadataRow* own = nullptr;
        for (MetadataRow& row : rows) {
            if (row.kind == kind) {
                previousVersion = row.localVersion.value_or(0);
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
                status.unchanged = false;
            }
        }

        qint64 version = previousVersion;
        if (!status.unchanged || !own) {
            m_touched.insert(id);
            const std::optional<JSON> before =
                previousEntry ? std::optional<JSON>(JSON(previousEntry->data)) : std::nullopt;
            const std::optional<JSON> after = entry ? std::optional<JSON>(JSON(entry->data)) : std::nullopt;
            version = SyncEngine::same(before, after) ? previousVersion : previousVersion + 1;

            Bookkeeping kept;
            if (entry)
                kept = bookkeeping(recordKind, entry->data, typed);
            upsert(metadataRow(), {text(kind), text(id), text(objectText(kept.edited)), text(objectText(kept.children)),
                                   text(m_shapes.text(kept.extensions)), SQLValue::integer(version), truth(!entry),
                                   truth(m_merged.contains(key))});
            if (own) {
                own->localVersion = version;
                own->tombstone = !entry;
            } else {
                m_singleRows = m_singleRows && rows.isEmpty();
                const auto at =
                    std::find_if(rows.begin(), rows.end(), [&](const MetadataRow& row) { return kind < row.kind; });
                rows.insert(at, MetadataRow{kind, version, !entry});
            }
        }

        if (status.pending) {
            upsert(outboxRow(), {text(kind), text(id), SQLValue::integer(std::max<qint64>(version, 1)), m_now});
            m_queued.insert({kind, id});
        } else {
            unqueue(kind, id);
        }
    }

    // The outbox is short; knowing its rows spares a delete per record that has none.
    void unqueue(const QString& kind, const QString& id)
    {
        if (m_queued.remove({kind, id}))
            m_db.rows(QStringLiteral("DELETE FROM sync_outbox WHERE kind=? AND id=?"), {text(kind), text(id)});
    }

    void insertBase(const QString& key, const BaseEntry& entry)
    {
        m_db.rows(QStringLiteral("INSERT INTO sync_base VALUES (?,?,?,?,?)"),
                  {text(RecordKindRaw::rawValue(entry.kind)), text(keyForStoring(key)), text(entry.revision),
                   truth(!entry.data), entry.data ? text(json(JSON(*entry.data))) : SQLValue::null()});
        m_baseRows.insert(key, m_db.lastInsertRowId());
    }

    // The base is replaced as a whole.
    void replaceBase()
    {
        m_db.rows(QStringLiteral("DELETE FROM sync_base"));
        for (auto it = m_saved.state.base.cbegin(); it != m_saved.state.base.cend(); ++it)
            insertBase(it.key(), it.value());
    }

    // After a remembered write only the entries that differ are replaced: the table ends up with the same
    // rows as a whole replacement leaves.
    void replaceChangedBase()
    {
        m_baseRows = std::move(m_lastWrite->baseRows);
        const QMap<QString, BaseEntry>& previous = m_lastWrite->saved.state.base;
        const QMap<QString, BaseEntry>& base = m_saved.state.base;
        for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
            const auto now = base.constFind(it.key());
            if (now != base.cend() && identicalBase(*it, *now))
                continue;
            m_db.rows(QStringLiteral("DELETE FROM sync_base WHERE rowid=?"),
                      {SQLValue::integer(m_baseRows.take(it.key()))});
            m_baseKeys.insert(it.key());
        }
        for (auto it = base.cbegin(); it != base.cend(); ++it) {
            if (m_baseRows.contains(it.key()))
                continue;
            insertBase(it.key(), it.value());
            m_baseKeys.insert(it.key());
        }
    }

    void writeRejections()
    {
        m_db.rows(QStringLiteral("DELETE FROM recovery_items WHERE reason='server_rejected'"));
        for (qsizetype i = 0; i < m_saved.rejected.size(); ++i) {
            const RejectedChange& change = m_saved.rejected.at(i);
            m_db.rows(QStringLiteral("INSERT INTO recovery_items (id,kind,entity_id,reason,payload_json,created_at_ms) "
                                     "VALUES (?,?,?,'server_rejected',?,?)"),
                      {text(QString::asprintf("%08lld", qlonglong(i))), text(RecordKindRaw::rawValue(change.kind)),
                       text(keyForStoring(change.id)), text(json(change)), SQLValue::integer(i)});
        }
    }

    void writeCursor()
    {
        JSON::Array mergedList;
        mergedList.reserve(m_saved.state.merged.size());
        for (const QString& key : m_saved.state.merged)
            mergedList.append(JSON(key));
        const SyncClock& clock = m_saved.clock;
        JSON::Object envelope{
            {QStringLiteral("version"), JSON(qint64(1))},
            {QStringLiteral("merged"), JSON(mergedList)},
            {QStringLiteral("lastServerTime"), clock.lastServerTime ? JSON(*clock.lastServerTime) : JSON()},
            {QStringLiteral("lastSyncedAt"), m_saved.lastSyncedAt ? JSON(*m_saved.lastSyncedAt) : JSON()},
        };
        // The order mostly lists the ids the last write listed, in the same places: those lists, and the
        // envelope's text when nothing else changed either, are taken over rather than made again.
        const KnownState* last = m_lastWrite && m_lastWrite->order && m_lastWrite->envelope ? m_lastWrite : nullptr;
        const JSON::Object* lastOrder = nullptr;
        if (last) {
            const auto it = last->envelope->constFind(QStringLiteral("fileOrder"));
            lastOrder = it != last->envelope->cend() ? it->object() : nullptr;
        }
        if (m_localOrder) {
            const auto list = [&](const auto& items, const auto& lastItems, const QString& name) {
                if (lastOrder && sameIds(items, lastItems)) {
                    const auto it = lastOrder->constFind(name);
                    if (it != lastOrder->cend() && it->array())
                        return *it;
                }
                return idList(items);
            };
            static const TodoFile none;
            const TodoFile& lastFile = last ? *last->order : none;
            envelope.insert(
                QStringLiteral("fileOrder"),
                JSON(JSON::Object{
                    {QStringLiteral("projects"),
                     list(m_localOrder->projects, lastFile.projects, QStringLiteral("projects"))},
                    {QStringLiteral("tasks"), list(m_localOrder->tasks, lastFile.tasks, QStringLiteral("tasks"))},
                    {QStringLiteral("tags"), list(m_localOrder->tags, lastFile.tags, QStringLiteral("tags"))}}));
        }
        const bool sameEnvelope =
            last && !last->envelopeText.isEmpty() && JSON::identical(envelope, *last->envelope);
        // A text this handle wrote is the one it would write again; a text only read may be spelled
        // otherwise, and is taken only as the same text.
        QString envelopeText =
            sameEnvelope && last->stage == KnownState::Stage::written ? last->envelopeText : json(JSON(envelope));
        // The last write's read-back, or the read, proved what the stored text decodes to.
        if (sameEnvelope && envelopeText == last->envelopeText)
            m_provenEnvelope.emplace(last->envelopeText, *last->envelope);
        upsert(cursorRow(), {SQLValue::integer(1), text(m_saved.state.since), SQLValue::real(clock.offsetMs),
                             parsedTime(clock.lastServerTime), parsedTime(m_saved.lastSyncedAt), text(envelopeText)});
        m_next->envelope = std::move(envelope);
        m_next->envelopeText = std::move(envelopeText);
        m_next->order = m_localOrder;
        m_next->file = fileFromLast();
    }

    // file() of the new state from the last one's: with the same items in the same places of the
    // stored order, and a view that differs only in the tasks read again, it is the last answer with
    // those tasks as the view now holds them. None where that does not hold; file() decides then.
    // The last answer is taken, not copied: the remembered write it belongs to ends with this one.
    // A state read whole has no order of a write: its answer stands in its stored order itself.
    std::optional<TodoFile> fileFromLast()
    {
        if (!m_typedAsRecords || !m_lastWrite || !m_lastWrite->file || !m_localOrder)
            return std::nullopt;
        if (!m_lastWrite->order && !m_lastWrite->readWithBookkeeping())
            return std::nullopt;
        const TodoFile& last = *m_lastWrite->file;
        const TodoFile& order = *m_localOrder;
        const TodoFile& lastOrder = m_lastWrite->order ? *m_lastWrite->order : last;
        if (!sameIds(order.projects, lastOrder.projects) || !sameIds(order.tags, lastOrder.tags) ||
            !sameIds(order.tasks, lastOrder.tasks) || !sameIds(last.tasks, order.tasks) ||
            !sameIds(last.projects, order.projects) || !sameIds(last.tags, order.tags))
            return std::nullopt;
        // Where each changed task stands, found before anything is taken.
        QList<qsizetype> at;
        at.reserve(m_changedPlaces.size());
        for (const qsizetype place : m_changedPlaces) {
            const Uuid& id = m_view.tasks.at(place).id;
            const auto found =
                std::find_if(last.tasks.cbegin(), last.tasks.cend(), [&](const TodoTask& t) { return t.id == id; });
            if (found == last.tasks.cend())
                return std::nullopt;
            at.append(found - last.tasks.cbegin());
        }
        TodoFile file = std::move(*m_lastWrite->file);
        m_lastWrite->file.reset();
        for (qsizetype i = 0; i < at.size(); ++i)
            file.tasks[at.at(i)] = m_view.tasks.at(m_changedPlaces.at(i));
        return file;
    }

    void readBackAll()
    {
        const std::optional<SavedSpace> written = m_space.readStored();
        if (!written || !(*written == m_saved))
            throw DatabaseError::verificationFailed();
    }

    // Everything the write did not touch reads back as it did after the remembered write, which was
    // proven then.
    void readBackChanged()
    {
        m_space.verifyStored(m_saved, m_touched, m_baseRows, m_baseKeys,
                             m_provenEnvelope ? &*m_provenEnvelope : nullptr);
    }

    void remember()
    {
        m_next->stage = KnownState::Stage::written;
        m_next->viewValid = true;
        m_next->singleKindIds = m_singleRows;
        m_next->saved = m_saved;
        m_next->view = std::move(m_view);
        m_next->typed = std::move(m_typed);
        m_next->merged = std::move(m_merged);
        m_next->metadata = std::move(m_metadata);
        m_next->queued = std::move(m_queued);
        m_next->baseRows = std::move(m_baseRows);
        m_next->mark = m_db.changeMark();
        m_space.m_known = std::move(m_next);
    }

    // Business rows of the table whose keys are not active: marked deleted, as a row leaving the data is.
    void markMissing(int table, const QSet<QString>& active)
    {
        const QStringList& keys = businessKeys().at(table).columns;
        // Missing rows are collected first and marked after the select has finished stepping.
        QList<QList<SQLValue>> missing;
        const int count = int(keys.size());
        QString joined;
        m_db.each(QStringLiteral("SELECT ") + keys.join(QLatin1Char(',')) + QStringLiteral(" FROM ") +
                      businessKeys().at(table).table + QStringLiteral(" WHERE deleted_at_ms IS NULL"),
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
                      QList<SQLValue> key;
                      for (int c = 0; c < count; ++c)
                          key.append(row.value(c));
                      missing.append(std::move(key));
                  });
        markDeleted(table, missing);
    }

    // Marks the given rows (their key values in key order) deleted now.
    void markDeleted(int table, const QList<QList<SQLValue>>& rows)
    {
        if (rows.isEmpty())
            return;
        QStringList conditions;
        for (const QString& key : businessKeys().at(table).columns)
            conditions.append(key + QStringLiteral("=?"));
        const QString update = QStringLiteral("UPDATE ") + businessKeys().at(table).table +
                               QStringLiteral(" SET deleted_at_ms=?,updated_at_ms=? WHERE ") +
                               conditions.join(QStringLiteral(" AND "));
        const SQLValue now = SQLValue::integer(m_db.now());
        for (const QList<SQLValue>& key : rows)
            m_db.rows(update, QList<SQLValue>{now, now} + key);
    }

    void upsert(const Upsert& statement, QList<SQLValue> values)
    {
        if (statement.business)
            values.append(m_space.ownerValue());
        Q_ASSERT(values.size() == statement.count);
        m_db.rows(statement.sql, values);
    }

    // Lookups by key in key order, each map walked once.
    struct Lookups {
        explicit Lookups(const Writer& w)
            : current(w.m_saved.state.current), previous(w.m_previous ? w.m_previous->state.current : noEntries()),
              typed(w.m_typed), previousTyped(w.m_lastWrite ? w.m_lastWrite->typed : noEntries()),
              base(w.m_saved.state.base), previousBase(w.m_lastWrite ? w.m_lastWrite->saved.state.base : noBase()),
              previousCurrent(w.m_lastWrite ? w.m_lastWrite->saved.state.current : noEntries())
        {
        }
        static const QMap<QString, SyncEntry>& noEntries()
        {
            static const QMap<QString, SyncEntry> none;
            return none;
        }
        static const QMap<QString, BaseEntry>& noBase()
        {
            static const QMap<QString, BaseEntry> none;
            return none;
        }
        Walk<QMap<QString, SyncEntry>> current, previous, typed, previousTyped;
        Walk<QMap<QString, BaseEntry>> base, previousBase;
        Walk<QMap<QString, SyncEntry>> previousCurrent;
    };

    SQLiteSpace& m_space;
    SQLite& m_db;
    const SavedSpace& m_saved;
    const std::optional<TodoFile>& m_localOrder;
    const bool m_account;

    std::shared_ptr<KnownState> m_memory;   // whatever the handle knew the database held
    KnownState* m_lastWrite = nullptr;      // the known state this write builds on, if any
    std::optional<SavedSpace> m_read;       // the previous state, when read for this write
    const SavedSpace* m_previous = nullptr; // the previous state; none for a space never written
    std::shared_ptr<KnownState> m_next = std::make_shared<KnownState>();
    SQLValue m_now;
    TodoFile m_view;
    QMap<QString, SyncEntry> m_typed;
    QSet<QString> m_merged;
    std::optional<QSet<QString>> m_pending;        // the whole write's pending keys, once computed
    QSet<std::pair<QString, QString>> m_queued;    // the outbox rows
    QHash<QString, QList<MetadataRow>> m_metadata; // the metadata rows of the three kinds, by stored id
    QHash<QString, qint64> m_baseRows;
    QSet<QString> m_baseKeys;  // base keys whose rows were written or removed, for the read-back
    QSet<QString> m_touched;   // stored ids whose records changed, for the read-back
    bool m_singleRows = false; // no id in m_metadata holds rows of two kinds
    ExtensionTexts m_shapes;
    std::optional<Lookups> m_lookups;
    std::optional<std::pair<QString, JSON::Object>> m_provenEnvelope; // the envelope text kept from the last write
    // The view was the last write's with tasks read again (at these places of it), each of whose records
    // is its own typed form.
    bool m_typedAsRecords = false;
    QList<qsizetype> m_changedPlaces;
};

void SQLiteSpace::writeFile(const TodoFile& file)
{
    awaitCheck();
    KnownState* known = knownState();
    if (known)
        validateRead(*known);
    // file() of a written state is its validated view in the saved order, as the file to store mostly is.
    if (known && known->viewValid && known->file)
        SpaceValidation::validate(file, *known->file);
    else
        validate(file);
    SyncState state;
    state.since = QStringLiteral("0");
    if (known && known->readWithBookkeeping())
        prepareRead(*known);
    // Typed records go by id, so the earlier file may be the view in either order; the saved order
    // walks in step with the file.
    state.current =
        known && known->buildsOn()
            ? SpaceValidation::typedRecords(file, known->file ? *known->file : known->madeView(), known->typed)
            : typedRecords(file);
    write(SavedSpace(std::move(state)), file);
}

void SQLiteSpace::validateRead(KnownState& known)
{
    // A state read whole is validated once, so that a file and a write's view are tested by their changes
    // only. A stored view that breaks a rule (changed by other means) leaves the whole tests.
    if (known.readWithBookkeeping() && !known.viewValid && known.file)
        known.viewValid = !SpaceValidation::firstBrokenRule(known.madeView()).has_value();
}

void SQLiteSpace::prepareWrite() noexcept
{
    if (!checked())
        return;
    try {
        // As writeFile() begins.
        KnownState* known = knownState();
        if (!known || !known->readWithBookkeeping())
            return;
        validateRead(*known);
        prepareRead(*known);
    } catch (...) {
        m_known.reset(); // made in part, or the change mark unread: the next operation reads afresh
    }
}

void SQLiteSpace::write(const SavedSpace& saved, const std::optional<TodoFile>& localOrder)
{
    awaitCheck();
    if (saved.version != 1 || !std::isfinite(saved.clock.offsetMs) || !isDigits(saved.state.since))
        throw DatabaseError::invalidData();
    const KnownState* known = knownState();
    if (!known || !known->readWithBookkeeping() || !m_db.inTransaction()) {
        Writer(*this, saved, localOrder).run();
        return;
    }
    // Building on a state only read trusts that its rows are what this writer leaves. Should a row
    // written by other means prove that wrong, the read-back refuses the short write, which is undone,
    // and the whole write decides.
    m_db.rows(QStringLiteral("SAVEPOINT after_read"));
    try {
        Writer(*this, saved, localOrder).run();
        m_db.rows(QStringLiteral("RELEASE after_read"));
        return;
    } catch (const DatabaseError& error) {
        if (error.kind() != DatabaseError::Kind::verificationFailed)
            throw;
    }
    m_db.rows(QStringLiteral("ROLLBACK TO after_read"));
    m_db.rows(QStringLiteral("RELEASE after_read"));
    m_known.reset();
    Writer(*this, saved, localOrder).run();
}

} // namespace veltrum
