/*
 * Converts a cloud identity kind to its text and back; both functions must hold the same pairs,
 * and other text, including empty text, gives nullopt.
 */
#include "sync/CloudIdentityKind.h"

namespace veltrum::CloudIdentityKindRaw {

QString rawValue(CloudIdentityKind kind)
{
    return kind == CloudIdentityKind::guest ? QStringLiteral("guest") : QStringLiteral("member");
}

std::optional<CloudIdentityKind> fromRawValue(const QString& text)
{
    if (text == QLatin1String("guest"))
        return CloudIdentityKind::guest;
    if (text == QLatin1String("member"))
        return CloudIdentityKind::member;
    return std::nullopt;
}

} // namespace veltrum::CloudIdentityKindRaw
