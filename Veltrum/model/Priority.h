#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace veltrum {

enum class Priority { low, medium, high };

namespace PriorityRaw {
QString rawValue(Priority priority);
// Exact, case-sensitive match of "low", "medium" or "high".
std::optional<Priority> fromRawValue(const QString& text);
const QList<Priority>& allCases();
} // namespace PriorityRaw

size_t qHash(Priority priority, size_t seed = 0) noexcept;

} // namespace veltrum
