#pragma once

#include "model/TodoFile.h"
#include "storage/SQLValue.h"
#include "storage/SQLite.h"
#include "storage/SpaceIdentity.h"
#include "support/Clock.h"
#include "support/Json.h"
#include "sync/RecordKind.h"
#include "sync/SavedSpace.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>

namespace veltrum {

// The handle of one space database ("space.sqlite3"): its connection and the identity it belongs to.
// Keeps nothing else in memory: every operation reads the database afresh. Not synchronised; its owner
// (the local store or an account's space store) uses it from one operation at a time. Ids are lower case
// in the database and come back upper case; times are stored as milliseconds since 1970.
class SQLiteSpace final {
public:
    // Opens or creates the file, installs the schema, creates or checks the identity row in one write
    // transaction and checks the whole database. Throws the connection's and the installer's errors,
    // DatabaseError::identityMismatch for a database of another space (nothing is written then) and
    // DatabaseError::verificationFailed when the integrity or foreign-key check fails.
    SQLiteSpace(const QString& url, SpaceIdentity identity, std::shared_ptr<const Clock> clock = Clock::system());
    SQLiteSpace(const SQLiteSpace&) = delete;
    SQLiteSpace& operator=(const SQLiteSpace&) = delete;

    SQLite& db() { return m_db; }
    const SpaceIdentity& identity() const { return m_identity; }

    // Reading. Neither opens a transaction: callers that need a snapshot together with a write run them
    // inside their own. Reading never repairs anything.

    // The saved sync state, or none when the space was never written (no cursor row). Throws
    // DatabaseError (unsupportedSchema, identityMismatch, invalidData, verificationFailed, operation)
    // and JSONError for a JSON column that does not decode.
    std::optional<SavedSpace> read();
    // The data as a task file in the order it was last saved in, or none when read() gives none.
    std::optional<TodoFile> file();
    // DatabaseError::unsupportedSchema unless the user version is 2; identityMismatch unless the
    // identity row names this space with schema version 2.
    void checkVersion();

    // Compact JSON text for a JSON column. Throws JSONError for a number that is not finite.
    static QString json(const JSON& value);
    template <typename T>
    requires requires(const T& v) { v.toJSON(); }
    static QString json(const T& value) { return json(value.toJSON()); }
    // A text value decoded as a JSON object (JSONError when it does not decode to one); anything else,
    // or no value, gives the empty object.
    static JSON::Object object(const std::optional<SQLValue>& value);
    // A stored identifier as it reads back: a UUID in upper-case canonical text, any other text as it is.
    static QString keyOnReading(const QString& stored);
    // An identifier as it is stored: a UUID in lower-case canonical text, any other text as it is.
    static QString keyForStoring(const QString& key);

    // Writing (defined with the writer).

    // Validates the file and stores it as the space's whole state, keeping its order. Runs inside the
    // caller's transaction.
    void writeFile(const TodoFile& file);
    // Stores a complete saved state and proves it by reading it back (DatabaseError::verificationFailed
    // when the result differs). Runs inside the caller's transaction.
    void write(const SavedSpace& saved, const std::optional<TodoFile>& localOrder = std::nullopt);

    // Validation (defined with the writer).

    // DatabaseError::invalidData at the first broken rule; no side effects.
    static void validate(const TodoFile& file);
    // Not blank after trimming, at most `limit` scalars as given, no U+0000.
    static bool validText(QStringView text, qsizetype limit);

private:
    void verifyOwnership();
    struct LiveRows;
    // The record objects of all live typed rows, read with one statement per table.
    LiveRows liveRows();
    // The record rebuilt from the live typed rows of `id` (exactly as stored) and its metadata columns,
    // `kept` being the field names the extensions list, if they list any;
    // DatabaseError::verificationFailed when there is no live row.
    JSON::Object rebuild(RecordKind kind, const QString& id, const SQLValue& edited, const SQLValue& childEdited,
                         const JSON::Object& extensions, const std::optional<QStringList>& kept, LiveRows& live);

    // The current records of a task file, one typed record per project, tag and task.
    static QMap<QString, SyncEntry> typedRecords(const TodoFile& file);
    void markMissing(const QString& table, const QStringList& keys, const QSet<QString>& active);
    void upsert(const QString& table, const QStringList& keys, QMap<QString, SQLValue> values);

    // The space_info values this identity stands for.
    QString spaceID() const;
    QString spaceKind() const;
    SQLValue ownerValue() const;

    SQLite m_db;
    SpaceIdentity m_identity;
};

} // namespace veltrum
