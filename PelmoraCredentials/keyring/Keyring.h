#pragma once

#include "keyring/AccountKeychainError.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Generic secret items in the desktop's keyring (the Secret Service on the session bus, through libsecret),
// one item per pair of "service" and "account" attributes. Every call is synchronous, never asks the user
// anything (a locked item or collection is an error, never an unlock prompt) and never waits long for the
// bus: each D-Bus call is bounded by callTimeoutMs. Failures are thrown as AccountKeychainError.
namespace pelmora::Keyring {

inline constexpr int callTimeoutMs = 5000;

// The item's bytes; nothing when there is no such item. Only locked matches: interactionNotAllowed.
std::optional<QByteArray> read(const QString& service, const QString& account);
// Creates the item in the default collection or replaces its bytes. No default collection, or a locked one:
// interactionNotAllowed.
void store(const QString& service, const QString& account, const QByteArray& data);
// Deletes the item; an absent item is no error, and the answer says whether there was one. A locked match:
// interactionNotAllowed.
bool remove(const QString& service, const QString& account);

} // namespace pelmora::Keyring
