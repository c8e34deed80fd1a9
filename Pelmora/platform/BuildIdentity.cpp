/*
 * Derives the version texts, the development flag and the credential service name from bundle
 * values, with a default wherever a value is absent.
 */
#include "platform/BuildIdentity.h"

namespace pelmora::BuildIdentity {

QString version(const BundleInfo& info)
{
    return info.string(QStringLiteral("CFBundleShortVersionString")).value_or(unknownVersion);
}

QString build(const BundleInfo& info)
{
    return info.string(QStringLiteral("CFBundleVersion")).value_or(unknownVersion);
}

bool isDevelopment(const BundleInfo& info)
{
    return info.string(QStringLiteral("PelmoraBuildChannel")) == QStringLiteral("dev");
}

QString credentialService(const BundleInfo& info)
{
    const auto identifier = info.identifier();
    // With a data directory key, the identifier "local.example" gives "local.example.account"; a
    // missing or empty identifier falls through to the channel test.
    if (info.contains(QStringLiteral("PelmoraDataDirectory")) && identifier && *identifier != releaseIdentifier &&
        *identifier != developmentIdentifier)
        return *identifier + credentialServiceSuffix;
    return isDevelopment(info) ? developmentCredentialService : releaseCredentialService;
}

} // namespace pelmora::BuildIdentity
