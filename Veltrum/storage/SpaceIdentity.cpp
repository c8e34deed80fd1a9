#include "storage/SpaceIdentity.h"

#include "storage/DatabaseError.h"
#include "storage/SQLite.h"

#include <QDir>

namespace veltrum {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// [A-Za-z0-9][A-Za-z0-9_-]{0,127}, matched as a whole (no "$" that would let a final line feed through).
bool isValidAccountID(const QString& id)
{
    if (id.isEmpty() || id.size() > 128)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar c = id.at(i);
        const bool alnum = isAsciiLetter(c) || isAsciiDigit(c);
        if (!alnum && (i == 0 || (c != u'_' && c != u'-')))
            return false;
    }
    return true;
}

// A registered name of RFC 3986 (unreserved and sub-delimiters), or a dotted address. Percent-encoded and
// non-ASCII hosts are refused rather than decoded.
bool isValidRegisteredName(QStringView host)
{
    for (const QChar c : host) {
        if (isAsciiLetter(c) || isAsciiDigit(c))
            continue;
        if (!QStringView(u"-._~!$&'()*+,;=").contains(c))
            return false;
    }
    return true;
}

bool isValidIPv6(QStringView address)
{
    if (!address.contains(u':'))
        return false;
    for (const QChar c : address) {
        if (!(isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' || c == u'.'))
            return false;
    }
    return true;
}

[[noreturn]] void refuse()
{
    throw DatabaseError::identityMismatch();
}

} // namespace

SpaceIdentity SpaceIdentity::account(const QString& accountID, const QString& origin)
{
    // scheme ":" ["//" authority] path ["?" query] ["#" fragment], split by hand: a URL class would
    // lower-case the scheme and forget an empty user or an empty query.
    const qsizetype colon = origin.indexOf(u':');
    if (colon <= 0)
        refuse();
    const QString scheme = origin.left(colon).toLower();
    if (scheme != u"https" && scheme != u"http")
        refuse();

    QStringView rest = QStringView(origin).mid(colon + 1);
    if (!rest.startsWith(u"//"))
        refuse(); // no authority, so no host
    rest = rest.mid(2);
    const qsizetype authorityEnd = [&] {
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (rest[i] == u'/' || rest[i] == u'?' || rest[i] == u'#')
                return i;
        }
        return rest.size();
    }();
    const QStringView authority = rest.left(authorityEnd);
    const QStringView tail = rest.mid(authorityEnd);
    // Any query or fragment, even a bare "?" or "#", is refused; the path is empty or "/".
    if (!tail.isEmpty() && tail != u"/")
        refuse();

    if (authority.contains(u'@'))
        refuse(); // a user or password, even an empty one

    QStringView hostPart = authority;
    QStringView portPart;
    bool hasPort = false;
    QString host;
    bool ipv6 = false;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            refuse();
        const QStringView address = authority.mid(1, close - 1);
        if (!isValidIPv6(address))
            refuse();
        host = address.toString().toLower();
        ipv6 = true;
        const QStringView after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                refuse();
            portPart = after.mid(1);
            hasPort = true;
        }
    } else {
        const qsizetype portColon = authority.lastIndexOf(u':');
        if (portColon >= 0) {
            hostPart = authority.left(portColon);
            portPart = authority.mid(portColon + 1);
            hasPort = true;
        }
        if (!isValidRegisteredName(hostPart))
            refuse();
        host = hostPart.toString().toLower();
    }
    if (host.isEmpty())
        refuse();

    std::optional<int> port;
    if (hasPort && !portPart.isEmpty()) { // "host:" has no port
        if (portPart.size() > 5)
            refuse();
        for (const QChar c : portPart) {
            if (!isAsciiDigit(c))
                refuse();
        }
        const int value = portPart.toInt();
        if (value > 65535)
            refuse();
        port = value;
    }

    if (scheme == u"http" && host != u"localhost" && host != u"127.0.0.1" && host != u"::1")
        refuse();

    if (!isValidAccountID(accountID))
        refuse();

    if (port && ((scheme == u"https" && *port == 443) || (scheme == u"http" && *port == 80)))
        port.reset();
    QString canonical = scheme + QStringLiteral("://") + (ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    if (port)
        canonical += QLatin1Char(':') + QString::number(*port);
    return SpaceIdentity{accountID.toLower(), canonical};
}

QString SpaceIdentity::key() const
{
    if (!accountID || !origin)
        return QStringLiteral("local");
    return SQLite::hash((*origin + QLatin1Char('\n') + accountID->toLower()).toUtf8());
}

QString SpaceIdentity::databaseURL(const QString& root) const
{
    return QDir(root).filePath(QStringLiteral("data-v3/spaces/") + key() + QStringLiteral("/space.sqlite3"));
}

} // namespace veltrum
