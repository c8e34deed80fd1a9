#pragma once

#include "support/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora {

// The credentials of the anonymous guest copy. The provisioning key is this computer's only proof that it
// owns the copy.
//
// These records hold secrets (session tokens, the provisioning key): they deliberately have no debug
// printing and no text form, and no error made while reading them quotes a value.
struct GuestCredentials {
    QString provisioningKey;
    std::optional<QString> accountID;
    std::optional<QString> token;
    std::optional<QString> termsVersion;

    veltrum::JSON toJSON() const;
    static GuestCredentials fromJSON(const veltrum::JSON& json, const QString& path = QString());
    friend bool operator==(const GuestCredentials& a, const GuestCredentials& b);
};

// The credentials document of one service origin, as the credential stores keep it: camelCase keys,
// "pending" always written and required when read, absent values left out (null is never written).
struct AccountCredentials {
    std::optional<QString> active; // session token of the signed-in account
    std::optional<QString> email;  // address of the last sign-in
    QStringList pending;           // tokens whose sign-out the service has yet to receive
    std::optional<GuestCredentials> guest;

    // No token, no address, no pending sign-out, no guest copy.
    bool isEmpty() const { return !active && !email && pending.isEmpty() && !guest; }

    veltrum::JSON toJSON() const;
    static AccountCredentials fromJSON(const veltrum::JSON& json, const QString& path = QString());
    // The stored bytes (compact JSON), and back. decode() throws JSONError.
    QByteArray encode() const;
    static AccountCredentials decode(const QByteArray& data);

    // Field by field; texts by canonical equivalence, pending tokens in order.
    friend bool operator==(const AccountCredentials& a, const AccountCredentials& b);
};

} // namespace pelmora
