#pragma once

#include "StateTestSupport.h"

#include "model/TodoFile.h"

namespace pelmora::test {

// A state loaded with a file whose saves succeed at once. Synced: loaded through an active fake sync
// controller, so the test can deliver remote files the way a sync pass does.
struct LoadedState {
    enum class Source { store, synced };

    explicit LoadedState(const veltrum::TodoFile& file, Source source = Source::store);

    // Lets the quiet period pass and the scheduled save finish.
    void settle();
    // After the pending save, a merged file from the sync controller (synced states only).
    void deliver(const veltrum::TodoFile& file);
    // Saves written so far, into the store or the sync controller.
    qsizetype saveCount() const;

    StateHarness h;
    AppState& s;
};

} // namespace pelmora::test
