/*
 * Reads an RSS update feed with Sparkle version tags, picks the newest item above the running
 * version, and checks that its link can serve as a release page. parse() turns the XML into items
 * and throws AppcastError when the document cannot be used. newest() then ranks those items
 * through compareVersions(), and releasePage() vets the link of a single item. No state is kept
 * between calls.
 */
#include "shell/Appcast.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace pelmora {

namespace {

const QString versionName = QStringLiteral("sparkle:version");
const QString shortVersionName = QStringLiteral("sparkle:shortVersionString");

} // namespace

QList<Appcast::Item> Appcast::parse(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QList<Item> items;
    bool sawRoot = false;
    // Holds a value only between an item's start and end tags, which keeps the channel's own title
    // and link out of the items.
    std::optional<Item> current;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.qualifiedName();
            if (!sawRoot) {
                if (name != QLatin1String("rss"))
                    throw AppcastError(QStringLiteral("the feed is not an RSS document"));
                sawRoot = true;
            } else if (name == QLatin1String("item")) {
                current = Item{};
            } else if (current) {
                if (name == versionName) {
                    // readElementText() also consumes the end tag, so the loop sees only the
                    // item's own end. A child element inside the text puts the reader into an
                    // error state, which ends the loop and is reported after it.
                    current->version = reader.readElementText().trimmed();
                } else if (name == shortVersionName) {
                    current->displayVersion = reader.readElementText().trimmed();
                } else if (name == QLatin1String("title")) {
                    current->title = reader.readElementText().trimmed();
                } else if (name == QLatin1String("link")) {
                    current->link = reader.readElementText().trimmed();
                } else if (name == QLatin1String("enclosure")) {
                    const QXmlStreamAttributes attributes = reader.attributes();
                    // Attributes only fill gaps. A version element wins in either order, since one
                    // that follows the enclosure overwrites what was taken here.
                    if (current->version.isEmpty() && attributes.hasAttribute(versionName))
                        current->version = attributes.value(versionName).trimmed().toString();
                    if (current->displayVersion.isEmpty() && attributes.hasAttribute(shortVersionName))
                        current->displayVersion = attributes.value(shortVersionName).trimmed().toString();
                }
            }
        } else if (token == QXmlStreamReader::EndElement && reader.qualifiedName() == QLatin1String("item")) {
            // An item without a version is dropped, because it could not be ranked.
            if (current && !current->version.isEmpty()) {
                if (current->displayVersion.isEmpty())
                    current->displayVersion = current->version;
                items.append(*current);
            }
            current.reset();
        }
    }
    // Checked before returning, so a feed cut off halfway throws instead of yielding the items
    // read so far.
    if (reader.hasError())
        throw AppcastError(QStringLiteral("the feed is not well-formed XML: %1").arg(reader.errorString()));
    if (!sawRoot)
        throw AppcastError(QStringLiteral("the feed is empty"));
    return items;
}

std::optional<int> Appcast::compareVersions(const QString& a, const QString& b)
{
    // Nine digits at most per part keep the number conversion from overflowing. Text such as
    // "1.2-beta" does not match, and the result is then none, not "equal".
    static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    if (!dotted.match(a).hasMatch() || !dotted.match(b).hasMatch())
        return std::nullopt;
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    // Parts compare as numbers and missing ones count as 0: "1.10" is above "1.9", and "1.2"
    // equals "1.2.0".
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = i < left.size() ? left.at(i).toLongLong() : 0;
        const qint64 y = i < right.size() ? right.at(i).toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<Appcast::Item> Appcast::newest(const QList<Item>& items, const QString& current)
{
    std::optional<Item> best;
    for (const Item& item : items) {
        // Versions that cannot be compared count as 0 here and are skipped, so an unreadable
        // current version yields no update at all.
        if (compareVersions(item.version, current).value_or(0) <= 0)
            continue;
        // Strictly greater, so the earlier item wins a tie: with current "1.9", the items "1.8",
        // "1.10", "1.10.0" give "1.10".
        if (!best || compareVersions(item.version, best->version).value_or(0) > 0)
            best = item;
    }
    return best;
}

std::optional<QUrl> Appcast::releasePage(const Item& item)
{
    // The scheme is checked as written: QUrl lower-cases it.
    if (!item.link.startsWith(QLatin1String("https://")))
        return std::nullopt;
    const QUrl url(item.link, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme() != QLatin1String("https"))
        return std::nullopt;
    return url;
}

} // namespace pelmora
