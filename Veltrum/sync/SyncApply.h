#pragma once

#include "sync/SavedSpace.h"
#include "sync/SyncMessages.h"

#include <QList>
#include <QString>

namespace veltrum {

// The engine's side of one exchange with the account service: which local changes go out next, how a
// reply folds back into the saved state, and how a full download replaces the state while keeping
// edits not yet sent. Values in, values out; the callers load, save and talk to the service.
namespace SyncEngine {

// Most changes in one request, and the budget for their summed encoded size (not 2 MiB).
inline constexpr qint64 maxChanges = 500;
inline constexpr qint64 maxRequestBytes = 1900000;

struct AppliedResponse {
    SyncState state;
    QList<RejectedChange> rejected; // this reply's refusals, in result order
};

// Pending records in ascending id text, at most `maxChanges`, within `maxBytes` except that the first
// change is always included. Pass the largest qint64 for both to list or count everything.
QList<SyncChange> pendingChanges(const SyncState& state, qint64 maxChanges, qint64 maxBytes);
// Whether the record under `id` is among the pending changes listed without limits: its current data
// is not the same as its base data (a missing side counts as nothing).
bool isPending(const SyncState& state, const QString& id);
// `sent` is the request's change list; empty for a further page, whose results are then ignored.
AppliedResponse applyResponse(const SyncState& state, const QList<SyncChange>& sent, const SyncResponse& response);
// Takes in one record version sent by the service, merging it with unsent local edits.
void incoming(SyncState& state, const ServerRecord& record);
// The state rebuilt from a complete download; unsent local edits and local-only records are kept.
SyncState applyFullSnapshot(const SyncState& state, const QList<ServerRecord>& records, const QString& revision);

} // namespace SyncEngine
} // namespace veltrum
