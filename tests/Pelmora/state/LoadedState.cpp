/*
 * Sets up fakes that answer saves by themselves, loads the state through the store or the sync
 * controller, and lets tests move the fake timers on instead of waiting.
 */
#include "LoadedState.h"

namespace pelmora::test {

namespace {

StateHarness::Options optionsFor(LoadedState::Source source)
{
    StateHarness::Options options;
    options.withSync = source == LoadedState::Source::synced;
    return options;
}

} // namespace

LoadedState::LoadedState(const veltrum::TodoFile& file, Source source) : h(optionsFor(source)), s(h.build())
{
    h.store->setAutomaticSaves(true);
    // The controller must be active and hold its answer before loadWith starts the load.
    if (h.sync) {
        h.sync->setActive(true);
        h.sync->setOpenAnswer(file);
    }
    h.loadWith(file);
}

void LoadedState::settle()
{
    h.timers->advance(h.state->saveDelay().count());
    pump();
}

void LoadedState::deliver(const veltrum::TodoFile& file)
{
    Q_ASSERT(h.sync);
    // Runs the scheduled save first, so the delivered file does not meet unsaved changes.
    settle();
    h.sync->deliver(file);
    pump();
}

qsizetype LoadedState::saveCount() const
{
    return h.store->saves().size() + (h.sync ? h.sync->saves().size() : 0);
}

} // namespace pelmora::test
