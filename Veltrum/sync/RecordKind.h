#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

namespace veltrum {

// What a sync record describes. Declaration order is the order of allCases().
enum class RecordKind { project, tag, task };

namespace RecordKindRaw {
QString rawValue(RecordKind kind);
// Exact, case-sensitive match of "project", "tag" or "task".
std::optional<RecordKind> fromRawValue(const QString& text);
const QList<RecordKind>& allCases();
} // namespace RecordKindRaw

inline size_t qHash(RecordKind kind, size_t seed = 0) noexcept
{
    return ::qHash(RecordKindRaw::rawValue(kind), seed);
}

} // namespace veltrum
