#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace pelmora::credentials {

// The most a request may hold; exactly this many bytes are accepted.
inline constexpr qsizetype maxRequestBytes = 1048576;

// Statuses of the helper's own refusals (the keyring's statuses are in keyring/AccountKeychainError.h).
namespace HelperStatus {
inline constexpr qint32 badParameter = -50;     // a request that is malformed in any way
inline constexpr qint32 parentRefused = -25293; // started by anything but its own application
} // namespace HelperStatus

// Whether origin names an account service: "https" exactly as written, a host, an optional port, no user or
// password, no query or fragment (not even an empty one), and a path that is empty or "/".
bool isValidOrigin(const QString& origin);

// Standard Base64 with its padding and nothing else (no whitespace, no line breaks); nothing otherwise.
std::optional<QByteArray> decodeStrictBase64(const QString& text);

} // namespace pelmora::credentials
