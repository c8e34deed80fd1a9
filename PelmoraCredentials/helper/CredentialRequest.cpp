#include "helper/CredentialRequest.h"

#include <QUrl>

namespace pelmora::credentials {

bool isValidOrigin(const QString& origin)
{
    // QUrl lower-cases the scheme, so the scheme is compared on the text as written.
    if (!origin.startsWith(QLatin1String("https:")))
        return false;
    // The authority as written: any "@" means a user part, even an empty one, which QUrl would not report.
    if (origin.startsWith(QLatin1String("https://"))) {
        const QStringView rest = QStringView(origin).mid(8);
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
            ++end;
        if (rest.left(end).contains(u'@'))
            return false;
    }
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    // "https://" and "https:///x" parse with an empty host.
    if (url.host().isEmpty())
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    // A bare "?" or "#" counts as present.
    if (url.hasQuery() || url.hasFragment())
        return false;
    const QString path = url.path(QUrl::FullyEncoded);
    return path.isEmpty() || path == QLatin1String("/");
}

std::optional<QByteArray> decodeStrictBase64(const QString& text)
{
    // Qt's decoder accepts text without its padding: the length must be a whole number of quads.
    if (text.size() % 4 != 0)
        return std::nullopt;
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace pelmora::credentials
