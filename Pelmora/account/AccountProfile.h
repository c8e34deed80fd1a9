#pragma once

#include "support/Json.h"

#include <QString>
#include <optional>

namespace pelmora {

// The signed-in account as the service describes it ("/me"). Keys are the service's snake_case; times stay
// the service's text. Decoding is strict: a required key missing or null, or any value of the wrong JSON
// type, fails the whole record with a JSONError naming the key; optional keys missing or null are absent.
struct AccountProfile {
    // What the account may do. An absent flag is not false: callers decide what absence means.
    struct Capabilities {
        bool sync = false;
        std::optional<bool> exportData; // "export"
        std::optional<bool> syncAccountBinding;
        std::optional<bool> profileRead;
        std::optional<bool> profileWrite;

        static Capabilities fromJSON(const veltrum::JSON& json, const QString& path = QString());
        friend bool operator==(const Capabilities&, const Capabilities&) = default;
    };

    QString id;
    QString email;
    QString createdAt;
    bool hasPassword = false;
    QString sessionId;
    std::optional<QString> sessionVerifiedAt;
    std::optional<bool> termsUpdateRequired;
    std::optional<QString> requiredTermsVersion;
    Capabilities capabilities;

    static AccountProfile fromJSON(const veltrum::JSON& json, const QString& path = QString());
    // Field by field; texts by canonical equivalence.
    friend bool operator==(const AccountProfile& a, const AccountProfile& b);
};

} // namespace pelmora
