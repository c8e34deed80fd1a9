#pragma once

#include "model/TodoFile.h"
#include "sync/SavedSpace.h"

#include <QMap>
#include <QString>
#include <functional>

namespace veltrum::SyncSpace {

struct AddLocalResult {
    QMap<QString, SyncEntry> current; // the space's entries with the local records merged in
    int added = 0;                    // tasks added (under their own id or a new one)
    int skipped = 0;                  // tasks that were already there with the same content
    friend bool operator==(const AddLocalResult&, const AddLocalResult&) = default;
};

// A fresh record id text that no entry uses yet.
using NewID = std::function<QString()>;

// Merges the local file into a cloud space's current entries when local data is first bound to it.
// A record already there with equal content is not added again; a record whose id is taken by other
// content (or by another kind, or by data that does not read) goes in under `newID()`, and the added
// tasks' project and tag references follow their records to the ids they got. Added records are
// stamped as new at `at`; entries already there are left untouched. `newID` defaults to a random
// UUID's upper-case text. Throws only the record conversion's error; `current` is never changed.
AddLocalResult addLocal(const TodoFile& local, const QMap<QString, SyncEntry>& current, const QString& at,
                        const NewID& newID = NewID());

} // namespace veltrum::SyncSpace
