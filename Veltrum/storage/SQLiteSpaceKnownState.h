#pragma once

// What a space handle knows the database holds between operations; shared by its reader and its writer.

#include "storage/SQLiteSpace.h"
#include "sync/SyncSpace.h"

#include <QHash>
#include <QSet>

namespace veltrum {

// A metadata row of one of the three record kinds, as the writer knows it.
struct SQLiteSpace::MetadataRow {
    QString kind;
    std::optional<qint64> localVersion;
    bool tombstone = false;
};

// A state the database is known to hold while the connection's change mark is `mark`. It spares reading
// the state again, and the next write builds on it where its stage allows: that write then only writes
// and reads back what differs from it.
struct SQLiteSpace::KnownState {
    // Where the state came from, and so what the next write may build on. A read stage moves on to
    // `prepared` once the write's preparation (prepareRead()) has made what it lacks, or falls to
    // `stateOnly` when that finds rows the write could not see (a record the view leaves out, a task the
    // view cleaned, an id stored in another spelling).
    enum class Stage {
        // This handle's last write, proven by its read-back: everything below is known and the view is
        // valid. The next write builds on it as it is.
        written,
        // Read from the rows (readFileFromRows()): the view, the file and the bookkeeping are known and
        // every id is stored as a write stores it. The records, and the typed records with them, are made
        // from `recordsToMake` when something first asks for them (makeRecords()); the pending keys are
        // still to make.
        readFromRows,
        // Read whole with its bookkeeping (readStored()): the view, typed records and pending keys are
        // still to make, and the rows to check against the view.
        readWhole,
        // Read with its bookkeeping and prepared: the next write builds on it as on a write.
        prepared,
        // Read, but with nothing a write could build on: it only spares the next write reading the state.
        stateOnly,
    };
    Stage stage = Stage::stateOnly;
    SQLite::ChangeMark mark;
    SavedSpace saved{SyncState{}}; // equal to what read() gives
    SyncSpace::DecodedRecords decoded;
    // The view of the state, made when first asked for: the live business rows are exactly its rows.
    std::optional<TodoFile> view;
    // The view passed validation (always after a write): a file or a write's view is then validated by its
    // changes only.
    bool viewValid = false;
    // After a write: no stored id holds metadata rows of two kinds. (A write on any other state counts.)
    bool singleKindIds = false;
    QMap<QString, SyncEntry> typed; // the view's typed records
    QSet<QString> merged;           // the keys whose metadata row carries the merge flag
    QSet<QString> pending;
    QHash<QString, QList<MetadataRow>> metadata; // every metadata row of the three kinds, by stored id
    QSet<std::pair<QString, QString>> queued;    // the outbox rows
    QHash<QString, qint64> baseRows;             // the sync_base row of each base key
    std::optional<TodoFile> file;                // file() of this state, once asked for
    std::optional<JSON::Object> envelope;        // the cursor's envelope as stored, once known
    // After a write: the envelope's text as stored, and the file whose order its "fileOrder" lists. Also
    // after a read from the rows whose stored lists name exactly the items of its file, in its order.
    QString envelopeText;
    std::optional<TodoFile> order;

    // What a read from the rows keeps for making the records later (`saved` has none until then).
    struct RecordsToMake {
        QList<TodoTask> tasks; // the task each task record reads as (its key: its id in upper case)
        // The metadata rows of kind task stored under a UUID's lower-case text, kept apart from `metadata`
        // until the records are made: only a write needs them.
        struct TaskRow {
            Uuid id;
            std::optional<qint64> localVersion;
            bool tombstone = false;
        };
        QList<TaskRow> taskRows;
        QMap<QString, SyncEntry> others;  // the project and tag records, as read
        QHash<QString, Project> projects; // those of them that read, by key
        QHash<QString, Tag> tags;
        bool tasksAsRead = false; // the view changed no task: each is the task its record reads as
    };
    std::optional<RecordsToMake> recordsToMake;

    // Whether the next write may build on this state, once prepared.
    bool buildsOn() const { return stage != Stage::stateOnly; }
    // Whether it was read with bookkeeping a write can build on (prepared or not).
    bool readWithBookkeeping() const
    {
        return stage == Stage::readFromRows || stage == Stage::readWhole || stage == Stage::prepared;
    }

    // The view, made of the records the first time it is asked for.
    const TodoFile& madeView()
    {
        if (!view)
            view = SyncSpace::view(saved.state.current, decoded);
        return *view;
    }
};

} // namespace veltrum
