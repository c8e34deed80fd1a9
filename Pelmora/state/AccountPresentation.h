#pragma once

#include <QString>
#include <optional>

namespace pelmora {

// The account sheet shown over the main window.
enum class AccountPresentation { signIn, userCenter };

namespace AccountPresentations {

// "signIn", "userCenter"; also the sheet's identity.
QString rawValue(AccountPresentation presentation);
std::optional<AccountPresentation> fromRawValue(const QString& text);

} // namespace AccountPresentations
} // namespace pelmora
