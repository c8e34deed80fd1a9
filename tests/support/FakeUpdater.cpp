/*
 * Builds updaters for the code under test, which owns them; the pointer left in `made` is valid
 * only as long as that owner keeps the updater.
 */
#include "FakeUpdater.h"

namespace pelmora::test {

UpdaterFactory FakeUpdater::factory(FakeUpdater** made, bool canCheck)
{
    return [made, canCheck](const UpdateConfiguration& configuration, const BundleInfo&, UpdaterDelegate& delegate) {
        auto updater = std::make_unique<FakeUpdater>(configuration, delegate);
        updater->m_canCheck = canCheck;
        if (made)
            *made = updater.get();
        return std::unique_ptr<Updater>(std::move(updater));
    };
}

} // namespace pelmora::test
