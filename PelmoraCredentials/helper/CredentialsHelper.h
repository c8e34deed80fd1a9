#pragma once

#include "helper/CredentialItems.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace pelmora::credentials {

// What one run answers: the reply's status, its "data" (only after a successful read) and the exit code.
struct HelperOutcome {
    qint32 status = 0;
    std::optional<QByteArray> data;
    int exitCode = 0;

    bool operator==(const HelperOutcome&) const = default;
};

// The suffix that ties the item's service to the parent's identifier.
inline constexpr char vaultServiceSuffix[] = ".account.vault.v1";

// A refusal before any keyring call: exit code 1.
HelperOutcome refusal(qint32 status);

// One request, from the bytes read on standard input, for the parent that passed the pairing check. The
// request is checked whole before the keyring is touched; a refused request causes no keyring call at all.
// Exit code 0 whenever a keyring call ran, whatever its status.
//   {"operation": "read" | "write" | "delete", "origin": "https://host[:port][/]", "data": Base64 (write)}
HelperOutcome handleRequest(const QByteArray& input, const QString& parentIdentifier, CredentialItems& items);

// The reply: one compact JSON object, {"status"} and, when given, "data" in standard Base64; no newline.
QByteArray replyText(const HelperOutcome& outcome);

} // namespace pelmora::credentials
