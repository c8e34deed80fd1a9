/*
 * Supplies the due-date shortcuts as one shared list, built on first use.
 */
#include "model/DuePreset.h"

namespace veltrum::DuePresets {

const QList<DuePreset>& allCases()
{
    static const QList<DuePreset> cases{DuePreset::today, DuePreset::tomorrow, DuePreset::nextWeek};
    return cases;
}

} // namespace veltrum::DuePresets
