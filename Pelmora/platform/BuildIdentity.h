#pragma once

#include "platform/BundleInfo.h"

#include <QString>

// What kind of build this is, from its bundle information; nothing is stored, every call reads anew.
namespace pelmora::BuildIdentity {

inline const QString releaseIdentifier = QStringLiteral("local.marvolt");
inline const QString developmentIdentifier = QStringLiteral("local.pelmora.dev");
inline const QString releaseCredentialService = QStringLiteral("local.marvolt.account");
inline const QString developmentCredentialService = QStringLiteral("local.pelmora.dev.account");
inline const QString credentialServiceSuffix = QStringLiteral(".account");

// What the user is told is running: "CFBundleShortVersionString" and "CFBundleVersion" when each is text,
// else "development" in its place.
inline const QString unknownVersion = QStringLiteral("development");
QString version(const BundleInfo& info = BundleInfo::main());
QString build(const BundleInfo& info = BundleInfo::main());

// True exactly when "PelmoraBuildChannel" is the text "dev" (case and spaces count).
bool isDevelopment(const BundleInfo& info = BundleInfo::main());

// The keychain service of this build's account credentials. A build with its own data folder (the key
// "PelmoraDataDirectory" present, whatever its value) and its own identifier gets "<identifier>.account",
// so it never shares credentials with the regular builds; otherwise the development or release service.
QString credentialService(const BundleInfo& info = BundleInfo::main());

} // namespace pelmora::BuildIdentity
