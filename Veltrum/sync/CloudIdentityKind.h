#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace veltrum {

// The kind of cloud identity a data space is bound to.
enum class CloudIdentityKind {
    guest,  // the anonymous account of cloud saving without signing in
    member, // a signed-in account
};

namespace CloudIdentityKindRaw {
QString rawValue(CloudIdentityKind kind);
// Exact, case-sensitive match of "guest" or "member".
std::optional<CloudIdentityKind> fromRawValue(const QString& text);
} // namespace CloudIdentityKindRaw

inline size_t qHash(CloudIdentityKind kind, size_t seed = 0) noexcept
{
    return ::qHash(CloudIdentityKindRaw::rawValue(kind), seed);
}

} // namespace veltrum
