#pragma once

#include "storage/SQLValue.h"
#include "support/Clock.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace veltrum {

// The current result row while a statement steps, read by column index. Valid only inside the callback
// of SQLite::each(); values convert as rows() converts them.
class SQLColumns {
public:
    explicit SQLColumns(sqlite3_stmt* statement) : m_statement(statement) {}
    int count() const;
    SQLValue value(int column) const;
    std::optional<QString> text(int column) const;
    std::optional<qint64> integer(int column) const;
    // A text column's UTF-8 bytes as stored; nothing for any other type. Valid until the next step, or
    // until the same column is read in another encoding.
    std::optional<QByteArrayView> utf8(int column) const;

private:
    sqlite3_stmt* m_statement;
};

// One open connection to one database file. Not synchronised: its owner uses it from one operation at a
// time; other connections to the same file coordinate through SQLite's locks and the busy timeout.
class SQLite final {
public:
    static constexpr int busyTimeoutMs = 5000;

    // Creates the folder (0700) and the file (0600), opens it in serialised mode with extended result codes,
    // the busy timeout, foreign keys, write-ahead logging and full synchronous commits.
    // Throws DatabaseError::operation when SQLite cannot open the file, FileError for the folder or the
    // file's mode, and the error of any pragma.
    SQLite(QString path, std::shared_ptr<const Clock> clock);
    ~SQLite();
    SQLite(const SQLite&) = delete;
    SQLite& operator=(const SQLite&) = delete;

    // The database file this connection was opened on.
    const QString& url() const { return m_path; }
    // The clock of this connection's times.
    const std::shared_ptr<const Clock>& clock() const { return m_clock; }

    // Runs the first statement of the text with positional parameters and gives every result row.
    // A parameter count that differs from the placeholders is DatabaseError::invalidData.
    QList<SQLRow> rows(const QString& sql, const QList<SQLValue>& parameters = {});
    // The same statement run with the same checks, each result row handed to `row` by column index
    // instead of being built into a map: for reads of whole tables.
    void each(const QString& sql, const QList<SQLValue>& parameters, const std::function<void(const SQLColumns&)>& row);

    // Runs the body inside "BEGIN IMMEDIATE" … "COMMIT"; on any failure rolls back (ignoring a failing
    // rollback) and throws the first error. Never nest.
    template <typename Body> std::invoke_result_t<Body&> transaction(Body&& body);

    // "PRAGMA integrity_check" must give "ok" and "PRAGMA foreign_key_check" nothing, else
    // DatabaseError::verificationFailed.
    void verify();
    // Each half of verify() on its own.
    void verifyIntegrity();
    void verifyForeignKeys();

    // Writes a complete, verified copy of this database to a new file. Never replaces anything: the
    // destination is created exclusively before SQLite opens it. BackupError::protectedDestination when the
    // destination is this database's own file or already exists.
    void backup(const QString& destination);

    // Brings the database up to the newest version of a schema family ("device-v1" or a space family).
    void installSchema(const QString& family);

    // What tells whether the database may have changed since a moment: rows changed through this
    // connection, commits by other connections (in this process or another) and rollbacks on this
    // connection. Two equal marks taken inside transactions that both committed mean the same content.
    struct ChangeMark {
        qint64 changes = 0;
        qint64 dataVersion = 0;
        quint64 rollbacks = 0;
        friend bool operator==(const ChangeMark&, const ChangeMark&) = default;
    };
    ChangeMark changeMark();
    // Whether a transaction is open on this connection.
    bool inTransaction() const;
    // Whether this connection holds an open write transaction ("BEGIN IMMEDIATE") in which it has changed
    // no row yet. Until it commits or changes something, no other connection can commit, so a read
    // transaction that another connection to the file starts meanwhile sees exactly what this one sees.
    bool writingUnchanged() const;
    // The rowid of the last row this connection inserted.
    qint64 lastInsertRowId() const;

    // The database's size in pages.
    qint64 pageCount();
    // The page cache's size as "PRAGMA cache_size" gives and takes it: pages when positive, KiB when
    // negative. Every page the cache takes in is memory touched for the first time, which costs more
    // than reading the page again: a pass that visits each page once reads fastest with a small cache.
    qint64 cacheSize();
    void setCacheSize(qint64 size);

    // The current instant in milliseconds since 1970, from this connection's clock.
    qint64 now() const;
    static qint64 milliseconds(Instant instant) { return instant.msSince1970(); }
    // SHA-256 as 64 lower-case hexadecimal characters.
    static QString hash(QByteArrayView bytes);

private:
    sqlite3_stmt* bound(const QString& sql, const QList<SQLValue>& parameters);
    void runScript(const QByteArray& utf8);
    qint64 userVersion();
    // The one integer a "PRAGMA <name>" statement gives; 0 when it gives none.
    qint64 pragmaInteger(const QString& name);
    void begin();
    void rollbackQuietly() noexcept;
    void finalizeStatements() noexcept;

    // Prepared statements by SQL text, reset after every use. Preparing costs more than running the
    // small statements the stores issue by the thousand per save. Finalised before the close.
    QHash<QString, sqlite3_stmt*> m_statements;

    QString m_path;
    std::shared_ptr<const Clock> m_clock;
    sqlite3* m_handle = nullptr;
    // Counted by SQLite's rollback hook, and for every "ROLLBACK" text run here (the hook misses
    // "ROLLBACK TO").
    quint64 m_rollbacks = 0;
    // Rows changed through this connection when its current or last transaction began.
    qint64 m_changesAtBegin = -1;
};

template <typename Body> std::invoke_result_t<Body&> SQLite::transaction(Body&& body)
{
    begin();
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        try {
            body();
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        try {
            rows(QStringLiteral("COMMIT"));
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    } else {
        std::optional<std::invoke_result_t<Body&>> result;
        try {
            result.emplace(body());
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        try {
            rows(QStringLiteral("COMMIT"));
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        return std::move(*result);
    }
}

} // namespace veltrum
