#pragma once

// What a space handle remembers between operations; shared by its reader and its writer.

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

// A state the database is known to hold. After a write (`written`) it is everything the next write would
// otherwise read back from the database, and the decodings and encodings it would otherwise repeat. A
// state read whole (`bookkept`) also holds the bookkeeping read with it: the metadata and outbox rows,
// the base rows and the stored merge flags; its view, typed records and pending keys are made when a
// write first needs them. A state read otherwise holds just the state, and its view once file() asked.
struct SQLiteSpace::Remembered {
    SQLite::ChangeMark mark;
    bool written = false;
    bool bookkept = false;
    bool viewed = false;
    bool typedMade = false;        // typed and pending hold for a state read whole
    bool validated = false;        // the view passed validation (a written state)
    bool singleRows = false;       // after a write: no stored id holds metadata rows of two kinds
    bool idsLowerCase = false;     // no metadata row's id is a UUID spelled otherwise (known from a short read)
    SavedSpace saved{SyncState{}}; // equal to what read() gives
    SyncSpace::DecodedRecords decoded;
    TodoFile view;                  // the view of the state: the live business rows are exactly its rows
    QMap<QString, SyncEntry> typed; // the view's typed records
    QSet<QString> merged;           // the keys whose metadata row carries the merge flag
    QSet<QString> pending;
    QHash<QString, QList<MetadataRow>> metadata; // every metadata row of the three kinds, by stored id
    QSet<std::pair<QString, QString>> queued;    // the outbox rows
    QHash<QString, qint64> baseRows;             // the sync_base row of each base key
    std::optional<TodoFile> file;                // file() of this state, once asked for
    std::optional<JSON::Object> envelope;        // the cursor's envelope as stored, once known
    // After a write: the envelope's text as stored, and the file whose order its "fileOrder" lists. Also
    // after a short read whose stored lists name exactly the items of its file, in its order.
    QString envelopeText;
    std::optional<TodoFile> order;
    // A state read the short way (see SQLiteSpace::leanFile): its view, file and bookkeeping are known,
    // its records are not made yet (`saved` has none until materialize()).
    struct Lean {
        QList<TodoTask> tasks; // the task each task record reads as (its key: its id in upper case)
        // The metadata rows of kind task stored under a UUID's lower-case text, kept apart from `metadata`
        // until materialize() puts them there: only a write needs them.
        struct TaskRow {
            Uuid id;
            std::optional<qint64> localVersion;
            bool tombstone = false;
        };
        QList<TaskRow> taskRows;
        QMap<QString, SyncEntry> others;           // the project and tag records, as read
        QHash<QString, Project> projects;          // those of them that read, by key
        QHash<QString, Tag> tags;
        bool tasksAsRead = false; // the view changed no task: each is the task its record reads as
    };
    std::optional<Lean> lean;
    bool leanTyped = false; // typed was made with the records

    // The view, made of the records the first time it is asked for.
    const TodoFile& madeView()
    {
        if (!viewed) {
            view = SyncSpace::view(saved.state.current, decoded);
            viewed = true;
        }
        return view;
    }
};

} // namespace veltrum
