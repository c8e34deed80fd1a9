/*
 * Converts the account sheet's kind to text and back; both functions must use the same strings, or
 * a value would not survive the round trip.
 */
#include "state/AccountPresentation.h"

namespace pelmora::AccountPresentations {

QString rawValue(AccountPresentation presentation)
{
    switch (presentation) {
    case AccountPresentation::signIn:
        return QStringLiteral("signIn");
    case AccountPresentation::userCenter:
        return QStringLiteral("userCenter");
    }
    return QString();
}

std::optional<AccountPresentation> fromRawValue(const QString& text)
{
    if (text == QLatin1String("signIn"))
        return AccountPresentation::signIn;
    if (text == QLatin1String("userCenter"))
        return AccountPresentation::userCenter;
    // Matching is case-sensitive, so "signin" gives nothing.
    return std::nullopt;
}

} // namespace pelmora::AccountPresentations
