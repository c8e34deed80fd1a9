#pragma once

#include <QString>
#include <QStringList>
#include <exception>

namespace pelmora {

// The account service client.
class AccountClient {
public:
    // The rules of the password checklist; true means the rule is met.
    struct PasswordRules {
        bool length = false; // 8 to 128 Unicode scalars after NFC
        bool common = false; // neither a common password nor the account's e-mail address
        friend bool operator==(const PasswordRules&, const PasswordRules&) = default;
    };

    // The sentence shown for any error of the account layer (AccountMessages::message).
    static QString message(const std::exception& error);
    // Both rules, always both computed. Reads no state and never fails.
    static PasswordRules passwordRules(const QString& password, const QString& email);
    // The passwords refused as common: whole lower-case passwords of 8 to 11 ASCII letters and digits.
    static const QStringList& commonPasswords();
};

} // namespace pelmora
