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
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace veltrum {

// The handle of one space database ("space.sqlite3"): its connection and the identity it belongs to.
// Not synchronised; its owner (the local store or an account's space store) uses it from one operation at
// a time. Ids are lower case in the database and come back upper case; times are stored as milliseconds
// since 1970.
//
// The handle remembers what its last successful write stored. While the connection's change mark shows
// that nothing else touched the database since (no other connection committed, no other row changed
// through this one, nothing rolled back), reading gives that state without going to the database, and
// the next write only writes and reads back what differs from it. Anything else starts afresh from the
// database.
class SQLiteSpace final {
public:
    // When opening checks the whole database (the integrity and foreign-key checks).
    enum class Check {
        atOnce, // before the constructor returns
        // On a connection and a thread of its own, while the first read runs (the foreign-key half on
        // this connection instead, when its read is done first): read() and file() give nothing, and
        // nothing is written or backed up, before it passed; each of them reports its failure, ahead of
        // any error of its own. For an owner that reads first (the local store's load). A small database
        // (under 256 pages, in a file under 1 MiB) is checked at once.
        alongsideFirstRead,
    };

    // Opens or creates the file, installs the schema, creates or checks the identity row in one write
    // transaction and checks the whole database. Throws the connection's and the installer's errors,
    // DatabaseError::identityMismatch for a database of another space (nothing is written then) and
    // DatabaseError::verificationFailed when the integrity or foreign-key check fails.
    SQLiteSpace(const QString& url, SpaceIdentity identity, std::shared_ptr<const Clock> clock,
                Check check = Check::atOnce);
    ~SQLiteSpace();
    SQLiteSpace(const SQLiteSpace&) = delete;
    SQLiteSpace& operator=(const SQLiteSpace&) = delete;

    // The connection, for the storage layer's own statements (the legacy import, recovery, tests). It does
    // not wait for a check running alongside: write through it only after reading or checked().
    SQLite& db() { return m_db; }
    // Waits for a check running alongside (at once when there is none); false when the database failed
    // it, which every later read and write reports.
    bool checked();
    // The same, throwing the check's failure (every time): for an owner whose own statements through db()
    // failed while the check ran, so that a database that failed its check is reported as such.
    void awaitCheck();
    const SpaceIdentity& identity() const { return m_identity; }

    // Runs the body inside "BEGIN IMMEDIATE" … "COMMIT" on this space's connection; on any failure rolls
    // back (ignoring a failing rollback) and throws the first error. Never nest.
    template <typename Body> std::invoke_result_t<Body&> transaction(Body&& body)
    {
        return m_db.transaction(std::forward<Body>(body));
    }
    // Whether the space holds a saved state (a cursor row). Nothing is decoded; a check running alongside
    // is waited for.
    bool hasSavedState();
    // Writes a complete, verified copy of the database to a new file; see SQLite::backup.
    void backup(const QString& destination);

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
    // Makes now what the next writeFile() would make first of the state this handle last read (its
    // records, its view validated), so that the first save after a load does not begin with them.
    // Reads nothing but whether the database changed, writes nothing, never throws: what fails here is
    // left to the write, which meets it again.
    void prepareWrite() noexcept;
    // Stores a complete saved state and proves it by reading it back (DatabaseError::verificationFailed
    // when the result differs). Runs inside the caller's transaction.
    void write(const SavedSpace& saved, const std::optional<TodoFile>& localOrder = std::nullopt);

    // Validation (defined with the writer).

    // DatabaseError::invalidData at the first broken rule; no side effects.
    static void validate(const TodoFile& file);
    // Not blank after trimming, at most `limit` scalars as given, no U+0000.
    static bool validText(QStringView text, qsizetype limit);

private:
    friend class SyncRequestLog;
    // Runs `body`, which changes nothing a saved state lives in (only the request log), so that what this
    // handle remembers stays valid across it. Outside a transaction the body runs in one of its own, so
    // no other connection's commit can slip in unseen.
    void outsideState(const std::function<void()>& body);

    // Runs a read and waits for the check before giving its result; a failed check is reported instead
    // of the read's own error.
    template <typename Read> std::invoke_result_t<Read&> afterCheck(Read&& read)
    {
        try {
            auto result = read();
            checkForeignKeysHere();
            awaitCheck();
            return result;
        } catch (...) {
            awaitCheck();
            throw;
        }
    }
    // Whether a check alongside has not ended yet.
    bool checkRunning() const;
    // Once the first read is done, the foreign-key half of a check alongside runs on this connection
    // while the other thread still checks integrity, unless that thread came to it first, or this
    // connection has changed rows the check must not see.
    void checkForeignKeysHere();
    // read() and file(), the check aside.
    std::optional<SavedSpace> readState();
    std::optional<TodoFile> readFile();
    void verifyOwnership();
    // The same check over the given tables only.
    void verifyOwnershipOf(const QStringList& tables);
    // The same check narrowed to the business rows stored under the given ids, or of their children.
    void verifyOwnership(const QSet<QString>& ids);
    struct LiveRows;
    // The record objects of all live typed rows, read with one statement per table; with an id, only the
    // rows of records stored under that id; without tasks, only projects, tags and their values.
    LiveRows liveRows(const std::optional<QString>& onlyId = std::nullopt, bool withTasks = true);
    // The record rebuilt from the live typed rows of `id` (exactly as stored) and its metadata columns,
    // `kept` being the field names the extensions list, if they list any;
    // DatabaseError::verificationFailed when there is no live row.
    JSON::Object rebuild(RecordKind kind, const QString& id, const SQLValue& edited, const SQLValue& childEdited,
                         const JSON::Object& extensions, const std::optional<QStringList>& kept, LiveRows& live);

    // What the handle knows the database holds (its last write, or its last read), and how far the next
    // write may build on it (defined with the reader and the writer, in SQLiteSpaceKnownState.h).
    struct KnownState;
    // The known state while the change mark shows the database still holds it, else none (and it is
    // forgotten).
    KnownState* knownState();
    // The known state, its view (made now if only read so far) and file()'s answer once asked for.
    struct KnownView {
        const TodoFile* view;
        std::optional<TodoFile>* file;
        const std::optional<JSON::Object>* envelope; // as stored, when known
    };
    const SavedSpace* knownSaved();
    std::optional<KnownView> knownView();
    // Keeps a state read from the database as the known state while nothing changed since `before`. Read
    // whole with its bookkeeping, the next write builds on it as on a write of this handle.
    void keepRead(std::shared_ptr<KnownState> known, const SavedSpace& saved, const SQLite::ChangeMark& before);
    // read() without the known state: always from the database. With `bookkeeping`, also fills its
    // metadata and outbox rows, base rows and merge flags, and gives it the stage `readWhole` when every
    // live business row belongs to a record read (a stray row would take part in a later write unseen).
    std::optional<SavedSpace> readStored(KnownState* bookkeeping = nullptr);
    // The view, typed records and pending keys of a state read with its bookkeeping, made once; checks
    // that a write can build on it, and gives it the stage `prepared` or `stateOnly`.
    void prepareRead(KnownState& known);
    // Validates the view of a state read with its bookkeeping, once (see writeFile()).
    void validateRead(KnownState& known);
    // file() read straight from the business rows, for a space whose records are all stored just as a
    // task file's records are (every task record exactly its task's task-file form, nothing pending, no
    // base): the tasks are read from their rows into the model, and the records are made only when
    // something asks for the state (makeRecords()). Keeps what it read as read() does. None when the space
    // is not such a space; read() then decides, and reports what it finds. Its steps are FileFromRows's.
    std::optional<TodoFile> readFileFromRows();
    class FileFromRows;
    // The records of a state read by readFileFromRows(), made from its tasks: each task record is its
    // task's task-file form, which is what reading its rows gives.
    void makeRecords(KnownState& known);
    // Adds the record of one metadata row (id, kind, merge_pending, tombstone, extensions_json,
    // edited_json, child_edited_json) to `current`, and its key to `merged` when the row is flagged.
    void readRecordRow(const SQLColumns& row, LiveRows& live, QMap<QString, SyncEntry>& current, QStringList& merged);
    // The records and base entries stored under the given ids, read as read() reads them, compared with
    // the written state; DatabaseError::verificationFailed when any differs. Owners are checked on the
    // rows of those ids only. An envelope stored as the text of `provenEnvelope`, an envelope read back
    // before, is taken as what that text decoded to.
    void verifyStored(const SavedSpace& saved, const QSet<QString>& recordIds, const QHash<QString, qint64>& baseRows,
                      const QSet<QString>& baseKeys,
                      const std::pair<QString, JSON::Object>* provenEnvelope = nullptr);

    // The current records of a task file, one typed record per project, tag and task.
    static QMap<QString, SyncEntry> typedRecords(const TodoFile& file);
    // One write of a saved state, in its steps (defined with the writer).
    class Writer;
    struct MetadataRow;

    // The space_info values this identity stands for.
    QString spaceID() const;
    QString spaceKind() const;
    SQLValue ownerValue() const;
    // Whether the database is large enough for work beside the connection to gain more than a second
    // connection costs to open.
    bool largeEnoughForSecondConnection();

    // The constructor's work once the connection is open: schema, identity and the check.
    void openChecked(Check check);
    // The whole-database check run beside the first read, on a thread and a connection of its own
    // (defined with the opening).
    class BackgroundCheck;
    // Started before this connection opens when the file is large: its thread and connection are then
    // ready by the time this connection has installed the schema and checked the identity.
    static std::unique_ptr<BackgroundCheck> startEarly(const QString& url, const std::shared_ptr<const Clock>& clock,
                                                       Check check);

    // Declared before the connection, so that it is started first; stopped before the connection closes.
    std::unique_ptr<BackgroundCheck> m_backgroundCheck;
    SQLite m_db;
    SpaceIdentity m_identity;
    std::shared_ptr<KnownState> m_known;
    std::exception_ptr m_checkFailure;
};

} // namespace veltrum
