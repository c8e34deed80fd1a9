/*
 * Turns two bundle entries into a checked update configuration, or nothing at all. Each check
 * returns early, so a caller never gets a half-valid pair. The key is decoded just to prove its
 * form and length; the trimmed text is what is handed on.
 */
#include "shell/UpdateConfiguration.h"

#include <QByteArray>

namespace pelmora {

namespace {

// Strict standard Base64: the alphabet, padded to a multiple of four. Qt's decoder alone also takes
// unpadded text ("YQ").
std::optional<QByteArray> strictBase64(const QString& text)
{
    // An empty text has a length of 0, which is a multiple of four, so it needs its own test.
    if (text.isEmpty() || text.size() % 4 != 0)
        return std::nullopt;
    for (QChar c : text) {
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                              c == u'+' || c == u'/' || c == u'=';
        if (!alphabet)
            return std::nullopt;
    }
    // The loop lets "=" through at any position; the decoder, told to abort on errors, refuses
    // misplaced padding.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace

std::optional<UpdateConfiguration> UpdateConfiguration::fromInfo(const BundleInfo& info)
{
    const std::optional<QString> feedText = info.string(QStringLiteral("SUFeedURL"));
    if (!feedText)
        return std::nullopt;
    const QUrl feed(feedText->trimmed(), QUrl::StrictMode);
    if (!feed.isValid() || feed.isRelative())
        return std::nullopt;
    const QString host = feed.host().toLower();
    if (host.isEmpty())
        return std::nullopt;

    const std::optional<QString> keyText = info.string(QStringLiteral("SUPublicEDKey"));
    if (!keyText)
        return std::nullopt;
    const QString key = keyText->trimmed();
    const std::optional<QByteArray> keyBytes = strictBase64(key);
    // 32 bytes make 44 characters of padded Base64: ten full groups, then two bytes and one "=".
    if (!keyBytes || keyBytes->size() != 32)
        return std::nullopt;

    const QString scheme = feed.scheme().toLower();
    // QUrl gives an IPv6 host without its brackets, hence the bare "::1".
    const bool loopback =
        host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && loopback))
        return std::nullopt;
    return UpdateConfiguration{feed, key};
}

} // namespace pelmora
