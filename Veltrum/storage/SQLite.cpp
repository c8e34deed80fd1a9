#include "storage/SQLite.h"

#include <chrono>
#include <thread>

#include "storage/BackupError.h"
#include "storage/DatabaseError.h"
#include "support/Digest.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sqlite3.h>

namespace veltrum {

namespace {

// Resets a cached statement on every way out of rows(), so it holds no lock and no bindings between
// calls.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~StatementUse()
    {
        if (!m_stmt)
            return;
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    // Hands the statement on to the caller's own guard.
    void release() { m_stmt = nullptr; }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* m_stmt;
};

// More distinct texts than the stores ever use; past it the cache starts over.
constexpr qsizetype maxCachedStatements = 512;

// Once per process, before SQLite starts: it would otherwise count every allocation of every connection
// under one lock, which the threads of a load take turns at, for figures nothing here reads. (Where
// something else in the process started SQLite first, this changes nothing.)
void configureSQLite()
{
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(configured);
}

// Lexical standardisation: "." and ".." removed, links left alone.
QString standardized(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

} // namespace

SQLite::SQLite(QString path, std::shared_ptr<const Clock> clock) : m_path(std::move(path)), m_clock(std::move(clock))
{
    Files::createDirectories(QFileInfo(m_path).absolutePath(), 0700);

    configureSQLite();
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(handle);
        throw DatabaseError::operation(rc);
    }
    m_handle = handle;
    sqlite3_extended_result_codes(m_handle, 1);
    sqlite3_rollback_hook(
        m_handle, [](void* self) { ++static_cast<SQLite*>(self)->m_rollbacks; }, this);
    sqlite3_busy_timeout(m_handle, busyTimeoutMs);
    try {
        // Before the first write, so the log files SQLite creates later inherit the mode.
        Files::setMode(m_path, 0600);
        rows(QStringLiteral("PRAGMA foreign_keys = ON"));
        // Switching a new file to WAL needs an exclusive lock, and two connections doing it at once can get
        // SQLITE_BUSY at once (SQLite's deadlock avoidance skips the busy handler there): retry within the
        // busy timeout instead of failing the open.
        for (int waitedMs = 0;; waitedMs += 10) {
            try {
                rows(QStringLiteral("PRAGMA journal_mode = WAL"));
                break;
            } catch (const DatabaseError& error) {
                if ((error.code() & 0xFF) != SQLITE_BUSY || waitedMs >= busyTimeoutMs)
                    throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        rows(QStringLiteral("PRAGMA synchronous = FULL"));
    } catch (...) {
        finalizeStatements();
        sqlite3_close(m_handle);
        m_handle = nullptr;
        throw;
    }
}

SQLite::~SQLite()
{
    // With every cached statement finalised the plain close always succeeds.
    finalizeStatements();
    sqlite3_close(m_handle);
}

void SQLite::finalizeStatements() noexcept
{
    for (sqlite3_stmt* statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
}

sqlite3_stmt* SQLite::bound(const QString& sql, const QList<SQLValue>& parameters)
{
    sqlite3_stmt* raw = m_statements.value(sql);
    if (!raw) {
        // QByteArray is zero-terminated, so SQLite reads up to the first zero character.
        const QByteArray utf8 = sql.toUtf8();
        const int prepared =
            sqlite3_prepare_v3(m_handle, utf8.constData(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        if (prepared != SQLITE_OK) {
            sqlite3_finalize(raw);
            throw DatabaseError::operation(prepared);
        }
        if (!raw)
            throw DatabaseError::operation(0); // only white space or comments
        if (m_statements.size() >= maxCachedStatements)
            finalizeStatements();
        m_statements.insert(sql, raw);
    }
    StatementUse use(raw);
    if (sql.startsWith(QLatin1String("ROLLBACK"), Qt::CaseInsensitive))
        ++m_rollbacks;

    if (sqlite3_bind_parameter_count(raw) != parameters.size())
        throw DatabaseError::invalidData();

    for (int i = 0; i < parameters.size(); ++i) {
        const int position = i + 1;
        const SQLValue& parameter = parameters.at(i);
        int rc = SQLITE_OK;
        if (const auto* text = std::get_if<QString>(&parameter.value)) {
            const QByteArray bytes = text->toUtf8();
            rc = sqlite3_bind_text64(raw, position, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else if (const auto* integer = std::get_if<qint64>(&parameter.value)) {
            rc = sqlite3_bind_int64(raw, position, *integer);
        } else if (const auto* real = std::get_if<double>(&parameter.value)) {
            rc = sqlite3_bind_double(raw, position, *real);
        } else {
            rc = sqlite3_bind_null(raw, position);
        }
        if (rc != SQLITE_OK)
            throw DatabaseError::operation(rc);
    }
    use.release();
    return raw;
}

QList<SQLRow> SQLite::rows(const QString& sql, const QList<SQLValue>& parameters)
{
    sqlite3_stmt* raw = bound(sql, parameters);
    const StatementUse use(raw);

    QList<SQLRow> result;
    QList<QString> names; // once per call, shared by the rows
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw DatabaseError::operation(rc);
        const int columns = sqlite3_column_count(raw);
        if (names.isEmpty()) {
            names.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                const char* name = sqlite3_column_name(raw, c);
                if (!name)
                    throw DatabaseError::operation(SQLITE_NOMEM);
                names.append(QString::fromUtf8(name));
            }
        }
        const SQLColumns current(raw);
        SQLRow row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.insert(names.at(c), current.value(c)); // a later column of the same name wins
        result.append(std::move(row));
    }
    return result;
}

void SQLite::each(const QString& sql, const QList<SQLValue>& parameters,
                  const std::function<void(const SQLColumns&)>& row)
{
    sqlite3_stmt* raw = bound(sql, parameters);
    const StatementUse use(raw);
    const SQLColumns current(raw);
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw DatabaseError::operation(rc);
        row(current);
    }
}

int SQLColumns::count() const
{
    return sqlite3_column_count(m_statement);
}

SQLValue SQLColumns::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return SQLValue::integer(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return SQLValue::real(sqlite3_column_double(m_statement, column));
    case SQLITE_TEXT:
        return SQLValue::text(*text(column));
    default: // NULL, and BLOB: nothing is ever read as binary
        return SQLValue::null();
    }
}

std::optional<QString> SQLColumns::text(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // Ill-formed sequences become U+FFFD.
    return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
}

std::optional<qint64> SQLColumns::integer(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(m_statement, column);
}

std::optional<QByteArrayView> SQLColumns::utf8(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, column));
}

void SQLite::rollbackQuietly() noexcept
{
    try {
        rows(QStringLiteral("ROLLBACK"));
    } catch (...) {
        // The caller gets the error that caused the rollback.
    }
}

void SQLite::verify()
{
    verifyIntegrity();
    verifyForeignKeys();
}

void SQLite::verifyIntegrity()
{
    const QList<SQLRow> integrity = rows(QStringLiteral("PRAGMA integrity_check"));
    if (integrity.isEmpty() ||
        integrity.first().value(QStringLiteral("integrity_check")).asText() != QStringLiteral("ok"))
        throw DatabaseError::verificationFailed();
}

void SQLite::verifyForeignKeys()
{
    if (!rows(QStringLiteral("PRAGMA foreign_key_check")).isEmpty())
        throw DatabaseError::verificationFailed();
}

void SQLite::backup(const QString& destination)
{
    const QString target = standardized(destination);
    if (target == standardized(m_path))
        throw BackupError::protectedDestination();

    // Claim the name first: checking for a file and then letting SQLite create it would overwrite a file
    // made in between.
    Files::createDirectories(QFileInfo(target).absolutePath(), 0700);
    try {
        Files::createExclusive(target, QByteArray(), 0600);
    } catch (const FileError& error) {
        if (error.errorNumber() == EEXIST)
            throw BackupError::protectedDestination();
        throw;
    }

    SQLite copy(target, m_clock);
    sqlite3_backup* backup = sqlite3_backup_init(copy.m_handle, "main", m_handle, "main");
    if (!backup)
        throw DatabaseError::operation(sqlite3_extended_errcode(copy.m_handle));
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE)
        throw DatabaseError::operation(stepped);
    if (finished != SQLITE_OK)
        throw DatabaseError::operation(finished);
    copy.verify();
    // The copy's content belongs in its main file, not in its log.
    copy.rows(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

SQLite::ChangeMark SQLite::changeMark()
{
    ChangeMark mark;
    mark.changes = sqlite3_total_changes64(m_handle);
    each(QStringLiteral("PRAGMA data_version"), {},
         [&](const SQLColumns& row) { mark.dataVersion = row.integer(0).value_or(0); });
    mark.rollbacks = m_rollbacks;
    return mark;
}

bool SQLite::inTransaction() const
{
    return !sqlite3_get_autocommit(m_handle);
}

void SQLite::begin()
{
    rows(QStringLiteral("BEGIN IMMEDIATE"));
    m_changesAtBegin = sqlite3_total_changes64(m_handle);
}

bool SQLite::writingUnchanged() const
{
    // The count only grows: a transaction begun some other way, after the one counted here, changed
    // nothing when the count still stands where it stood then.
    return sqlite3_txn_state(m_handle, "main") == SQLITE_TXN_WRITE &&
           sqlite3_total_changes64(m_handle) == m_changesAtBegin;
}

qint64 SQLite::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_handle);
}

qint64 SQLite::pragmaInteger(const QString& name)
{
    const QList<SQLRow> result = rows(QStringLiteral("PRAGMA ") + name);
    if (result.isEmpty())
        return 0;
    return result.first().value(name).asInteger().value_or(0);
}

qint64 SQLite::pageCount()
{
    return pragmaInteger(QStringLiteral("page_count"));
}

qint64 SQLite::cacheSize()
{
    return pragmaInteger(QStringLiteral("cache_size"));
}

void SQLite::setCacheSize(qint64 size)
{
    rows(QStringLiteral("PRAGMA cache_size = ") + QString::number(size));
}

qint64 SQLite::now() const
{
    return milliseconds(m_clock->now());
}

QString SQLite::hash(QByteArrayView bytes)
{
    return sha256Hex(bytes);
}

} // namespace veltrum
