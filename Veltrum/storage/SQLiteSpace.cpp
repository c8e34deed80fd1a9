// Opening a space database and the checks every read repeats.

#include "storage/SQLiteSpace.h"

#include "storage/DatabaseError.h"
#include "support/Uuid.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>

namespace veltrum {

namespace {

const QString spaceFamily = QStringLiteral("space-v1");
constexpr qint64 spaceSchemaVersion = 2;

// A database of fewer pages is checked and read sooner than a second connection is opened.
constexpr qint64 pagesForSecondConnection = 256;

// The check walks every page, then every row, looking each up in its table's indexes; those lookups come
// back to the indexes' pages, about a tenth of the file. A cache that holds them, and little more, checks
// fastest: one that held the whole file would read each page once instead of twice, but all of it is
// fresh memory, which costs the first load of a new process more than the second reading saves.
qint64 checkCachePages(qint64 pages)
{
    return std::max<qint64>(100, pages / 10);
}

// The owner check runs over every business table, soft-deleted rows included.
const QStringList ownedTables = {
    QStringLiteral("projects"), QStringLiteral("tasks"),      QStringLiteral("subtasks"),
    QStringLiteral("tags"),     QStringLiteral("tag_values"), QStringLiteral("task_tag_values"),
};

SQLValue optionalText(const std::optional<QString>& text)
{
    return text ? SQLValue::text(*text) : SQLValue::null();
}

// A column of the identity row holds exactly the expected text, or null where nothing is expected.
// A missing column or a value of another kind never matches.
bool holds(const SQLRow& row, const QString& column, const std::optional<QString>& expected)
{
    const auto it = row.constFind(column);
    if (it == row.cend())
        return false;
    if (!expected)
        return it->isNull();
    const std::optional<QString> text = it->asText();
    return text && *text == *expected;
}

} // namespace

// The check beside the first read. Its thread opens a connection of its own once the space's connection
// is open (two connections opening a database at once make one of them sleep while the other recovers its
// log's index), then waits until the space's connection has installed the schema and checked the
// identity, so that it checks what they left; then it checks integrity and, unless the space's connection
// took them, the foreign keys. Its verdict is given before its connection closes: nobody waits for the
// closing.
class SQLiteSpace::BackgroundCheck {
public:
    // Starts the thread. Throws std::system_error when there is none to be had.
    BackgroundCheck(const QString& url, const std::shared_ptr<const Clock>& clock)
        : m_shared(std::make_shared<Shared>())
    {
        std::promise<bool> verdict;
        m_verdict = verdict.get_future();
        m_thread =
            std::async(std::launch::async, [shared = m_shared, url, clock, verdict = std::move(verdict)]() mutable {
                if (!shared->passGate(mayConnect))
                    return;
                std::optional<SQLite> own;
                try {
                    own.emplace(url, clock);
                } catch (const std::exception&) {
                    // Checked on the space's connection instead, when awaited.
                }
                if (!shared->passGate(mayCheck))
                    return;
                try {
                    if (own)
                        own->setCacheSize(shared->cachePages.load());
                } catch (const std::exception&) {
                    own.reset();
                }
                if (!own) {
                    verdict.set_value(false);
                    return;
                }
                try {
                    own->verifyIntegrity();
                    if (!shared->foreignKeysTaken.exchange(true))
                        own->verifyForeignKeys();
                    verdict.set_value(true);
                } catch (...) {
                    verdict.set_exception(std::current_exception());
                }
            });
    }
    ~BackgroundCheck() { stop(); }
    BackgroundCheck(const BackgroundCheck&) = delete;
    BackgroundCheck& operator=(const BackgroundCheck&) = delete;

    // Lets the thread open its connection: the space's is open.
    void connected() { m_shared->pass(mayConnect); }
    // Lets the check begin, reading with a page cache of the given size.
    void go(qint64 cachePages)
    {
        m_shared->cachePages = cachePages;
        m_shared->pass(mayCheck);
    }
    // Ends the thread, with a check that has not begun, and waits until its connection has closed.
    void stop() noexcept
    {
        if (!m_thread.valid())
            return;
        m_shared->pass(stopped);
        m_thread.wait();
    }
    // True once the check passed, false when it could not open a connection of its own and is left to the
    // space's; its failure otherwise. Given once.
    std::future<bool>& verdict() { return m_verdict; }
    bool running() const
    {
        return m_verdict.valid() && m_verdict.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }
    // Whether the caller runs the foreign-key half: the first to ask does.
    bool takeForeignKeys() { return !m_shared->foreignKeysTaken.exchange(true); }
    qint64 cachePages() const { return m_shared->cachePages; }

private:
    // In the order the thread passes them; stopped ends it before the check begins.
    enum Gate { closed, mayConnect, mayCheck, stopped };
    struct Shared {
        std::atomic<int> gate = closed;
        std::atomic<qint64> cachePages = 0;
        // Set by whichever runs the foreign-key half: the thread or the space's connection.
        std::atomic<bool> foreignKeysTaken = false;

        // Moves the gate on to `to`, never back (a stopped thread stays stopped).
        void pass(int to)
        {
            int now = gate.load();
            while (now < to && !gate.compare_exchange_weak(now, to)) {
            }
            gate.notify_one();
        }
        // Waits until the gate is at `to` or beyond; false when the thread is to stop.
        bool passGate(int to)
        {
            int state;
            while ((state = gate.load(std::memory_order_acquire)) < to)
                gate.wait(state, std::memory_order_acquire);
            return state != stopped;
        }
    };
    std::shared_ptr<Shared> m_shared;
    std::future<bool> m_verdict;
    std::future<void> m_thread;
};

std::unique_ptr<SQLiteSpace::BackgroundCheck>
SQLiteSpace::startEarly(const QString& url, const std::shared_ptr<const Clock>& clock, Check check)
{
    // Pages are 4096 bytes unless a database chose otherwise; a file that is not yet large enough is
    // decided on once its pages are counted.
    if (check != Check::alongsideFirstRead || QFileInfo(url).size() < pagesForSecondConnection * 4096)
        return nullptr;
    try {
        return std::make_unique<BackgroundCheck>(url, clock);
    } catch (const std::system_error&) {
        return nullptr; // tried again once the pages are counted
    }
}

SQLiteSpace::SQLiteSpace(const QString& url, SpaceIdentity identity, std::shared_ptr<const Clock> clock, Check check)
    : m_backgroundCheck(startEarly(url, clock, check)), m_db(url, std::move(clock)), m_identity(std::move(identity))
{
    try {
        if (m_backgroundCheck)
            m_backgroundCheck->connected();
        openChecked(check);
    } catch (...) {
        // Its connection closes before this one.
        m_backgroundCheck.reset();
        throw;
    }
}

SQLiteSpace::~SQLiteSpace()
{
    m_backgroundCheck.reset();
}

void SQLiteSpace::openChecked(Check check)
{
    m_db.installSchema(spaceFamily);

    // Test and insert as one step, so two openers of a new file cannot both write an identity.
    m_db.transaction([this] {
        const QList<SQLRow> rows = m_db.rows(QStringLiteral("SELECT * FROM space_info"));
        if (rows.isEmpty()) {
            m_db.rows(QStringLiteral("INSERT INTO space_info VALUES (1,?,?,?,?,2,?)"),
                      {SQLValue::text(spaceID()), SQLValue::text(spaceKind()), optionalText(m_identity.accountID),
                       optionalText(m_identity.origin), SQLValue::integer(m_db.now())});
            return;
        }
        const SQLRow& row = rows.first();
        if (!holds(row, QStringLiteral("space_id"), spaceID()) ||
            !holds(row, QStringLiteral("space_kind"), spaceKind()) ||
            !holds(row, QStringLiteral("account_id"), m_identity.accountID) ||
            !holds(row, QStringLiteral("backend_origin"), m_identity.origin))
            throw DatabaseError::identityMismatch();
    });

    // Checking every page takes about as long as the first read: the two run side by side, the check on a
    // connection that only reads the committed database, as a check here would. Its foreign-key half goes
    // to whichever of the two is free first. A small database is checked sooner than a second connection
    // is opened.
    const qint64 pages = check == Check::alongsideFirstRead ? m_db.pageCount() : 0;
    if (!m_backgroundCheck && pages >= pagesForSecondConnection) {
        try {
            m_backgroundCheck = std::make_unique<BackgroundCheck>(m_db.url(), m_db.clock());
        } catch (const std::system_error&) {
            // No thread to be had: checked here, as at once.
        }
    }
    if (m_backgroundCheck) {
        m_backgroundCheck->go(checkCachePages(pages));
        return;
    }
    m_db.verify();
}

bool SQLiteSpace::largeEnoughForSecondConnection()
{
    return m_db.pageCount() >= pagesForSecondConnection;
}

bool SQLiteSpace::checked()
{
    try {
        awaitCheck();
        return true;
    } catch (...) {
        return false;
    }
}

bool SQLiteSpace::checkRunning() const
{
    return m_backgroundCheck && m_backgroundCheck->running();
}

void SQLiteSpace::checkForeignKeysHere()
{
    // What this connection reads is the committed database as long as it has changed nothing itself.
    if (!checkRunning() || (m_db.inTransaction() && !m_db.writingUnchanged()))
        return;
    if (!m_backgroundCheck->takeForeignKeys())
        return;
    // With the check's cache, not this connection's larger one: every page a cache takes in is fresh
    // memory, and the check reads each table once and keeps little more than the parents' indexes.
    std::optional<qint64> cacheBefore;
    try {
        cacheBefore = m_db.cacheSize();
        m_db.setCacheSize(m_backgroundCheck->cachePages());
    } catch (const std::exception&) {
        // Checked with the connection's own cache.
    }
    try {
        m_db.verifyForeignKeys();
    } catch (...) {
        m_checkFailure = std::current_exception();
    }
    try {
        if (cacheBefore)
            m_db.setCacheSize(*cacheBefore);
    } catch (const std::exception&) {
        // Only slower: the cache stays small.
    }
}

void SQLiteSpace::awaitCheck()
{
    if (m_backgroundCheck && m_backgroundCheck->verdict().valid()) {
        try {
            if (!m_backgroundCheck->verdict().get())
                m_db.verify();
        } catch (...) {
            m_checkFailure = std::current_exception();
        }
    }
    if (m_checkFailure)
        std::rethrow_exception(m_checkFailure);
}

void SQLiteSpace::checkVersion()
{
    const QList<SQLRow> version = m_db.rows(QStringLiteral("PRAGMA user_version"));
    const std::optional<qint64> found =
        version.isEmpty() ? std::nullopt : version.first().value(QStringLiteral("user_version")).asInteger();
    if (found != spaceSchemaVersion)
        throw DatabaseError::unsupportedSchema(found.value_or(0));

    const QList<SQLRow> info = m_db.rows(QStringLiteral("SELECT * FROM space_info WHERE singleton=1"));
    if (info.isEmpty())
        throw DatabaseError::identityMismatch();
    const SQLRow& row = info.first();
    // The kind is only compared when opening.
    if (!holds(row, QStringLiteral("space_id"), spaceID()) ||
        !holds(row, QStringLiteral("account_id"), m_identity.accountID) ||
        !holds(row, QStringLiteral("backend_origin"), m_identity.origin) ||
        row.value(QStringLiteral("schema_version")).asInteger() != spaceSchemaVersion)
        throw DatabaseError::identityMismatch();
}

void SQLiteSpace::verifyOwnership()
{
    verifyOwnershipOf(ownedTables);
}

void SQLiteSpace::verifyOwnershipOf(const QStringList& tables)
{
    // "IS NOT" compares null as a value: in the local space any owner fails, in an account space any
    // other owner and a missing one do.
    const SQLValue owner = ownerValue();
    for (const QString& table : tables) {
        if (!m_db.rows(QStringLiteral("SELECT 1 FROM ") + table +
                           QStringLiteral(" WHERE owner_account_id IS NOT ? LIMIT 1"),
                       {owner})
                 .isEmpty())
            throw DatabaseError::identityMismatch();
    }
}

void SQLiteSpace::verifyOwnership(const QSet<QString>& ids)
{
    // Each id by its key (or its key's first column): a statement per table and id, so many ids are
    // checked with one scan per table instead.
    constexpr qsizetype fewIds = 64;
    if (ids.size() > fewIds) {
        verifyOwnership();
        return;
    }
    static const QStringList statements = [] {
        QStringList sql;
        for (const auto& [table, column] :
             {std::pair{"projects", "id"}, {"tags", "id"}, {"tasks", "id"}, {"subtasks", "task_id"},
              {"tag_values", "tag_id"}, {"task_tag_values", "task_id"}})
            sql.append(QStringLiteral("SELECT 1 FROM %1 WHERE %2=? AND owner_account_id IS NOT ? LIMIT 1")
                           .arg(QLatin1String(table), QLatin1String(column)));
        return sql;
    }();
    const SQLValue owner = ownerValue();
    for (const QString& id : ids)
        for (const QString& sql : statements)
            if (!m_db.rows(sql, {SQLValue::text(id), owner}).isEmpty())
                throw DatabaseError::identityMismatch();
}

bool SQLiteSpace::hasSavedState()
{
    awaitCheck();
    return !m_db.rows(QStringLiteral("SELECT singleton FROM sync_cursor")).isEmpty();
}

void SQLiteSpace::backup(const QString& destination)
{
    awaitCheck();
    m_db.backup(destination);
}

QString SQLiteSpace::spaceID() const
{
    return m_identity.accountID.value_or(QStringLiteral("local"));
}

QString SQLiteSpace::spaceKind() const
{
    return m_identity.accountID ? QStringLiteral("account") : QStringLiteral("local");
}

SQLValue SQLiteSpace::ownerValue() const
{
    return optionalText(m_identity.accountID);
}

QString SQLiteSpace::json(const JSON& value)
{
    return QString::fromUtf8(value.data());
}

JSON::Object SQLiteSpace::object(const std::optional<SQLValue>& value)
{
    const std::optional<QString> text = value ? value->asText() : std::nullopt;
    if (!text)
        return {};
    const JSON parsed = JSON::parse(text->toUtf8());
    if (const JSON::Object* object = parsed.object())
        return *object;
    JSONReader::mismatch(parsed, "an object", QString());
}

QString SQLiteSpace::keyOnReading(const QString& stored)
{
    const std::optional<Uuid> uuid = Uuid::parse(stored);
    return uuid ? uuid->upper() : stored;
}

QString SQLiteSpace::keyForStoring(const QString& key)
{
    const std::optional<Uuid> uuid = Uuid::parse(key);
    return uuid ? uuid->lower() : key;
}

} // namespace veltrum
