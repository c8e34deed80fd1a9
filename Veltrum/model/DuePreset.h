#pragma once

#include <QList>

namespace veltrum {

// The due-date shortcuts the editors offer, shown in declaration order.
enum class DuePreset { today, tomorrow, nextWeek };

namespace DuePresets {
// [today, tomorrow, nextWeek]
const QList<DuePreset>& allCases();
} // namespace DuePresets

} // namespace veltrum
