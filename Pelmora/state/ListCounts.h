#pragma once

#include "model/ListSelection.h"
#include "model/TodoFile.h"
#include "support/Calendar.h"
#include "support/Instant.h"
#include "support/Uuid.h"

#include <QHash>

namespace pelmora {

// The numbers beside the lists in the sidebar: the open tasks of each list, and every task of Completed.
// Tag filters and collapsed sections play no part. Only open tasks are counted outside Completed, so the
// lists' rule for tasks done today never matters here, and no list has to be sorted: one pass over the
// tasks counts every list at once.
struct ListCounts {
    int today = 0;
    int upcoming = 0;
    int inbox = 0;
    int completed = 0;
    QHash<veltrum::Uuid, int> projects;

    // The count of one list (0 for a project without tasks).
    int of(const veltrum::ListSelection& list) const;

    // Every list in one pass.
    static ListCounts of(const veltrum::TodoFile& file, veltrum::Instant now, const veltrum::Calendar& calendar);
    // One list, without building the others.
    static int count(const veltrum::ListSelection& list, const veltrum::TodoFile& file, veltrum::Instant now,
                     const veltrum::Calendar& calendar);
};

} // namespace pelmora
