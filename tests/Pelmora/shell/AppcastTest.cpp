/*
 * Feeds hand-written XML, version strings and links to the Appcast functions and checks the
 * results, with no network involved. A feed goes through parse and becomes a list of items; newest
 * picks from such a list the item to offer over the running version, and releasePage turns an
 * item's link into a URL. Bytes that are no feed raise AppcastError, while a version or link that
 * can't be used gives an empty optional. The tests share only the feed helper and keep no state
 * between them.
 */
#include "shell/Appcast.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

QByteArray feed(const QByteArray& items)
{
    // The items go in verbatim, so the caller must pass well-formed XML. The sparkle prefix is
    // declared on the root, which lets the items use it.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"urn:example:appcast\">\n<channel><title>Pelmora</title>\n" +
           items + "</channel></rss>\n";
}

} // namespace

TEST(Appcast, ReadsItemsInEitherForm)
{
    // The first item gives its version twice, and the child element's 120 must win over the
    // enclosure's 999. The second has only the enclosure's attributes and a link padded with
    // spaces. The third has no version and is dropped, so four items give three and index 2 is the
    // fourth.
    const QList<Appcast::Item> items = Appcast::parse(
        feed("<item><title>Pelmora 1.2</title><link>https://example.com/releases/1.2</link>"
             "<sparkle:version>120</sparkle:version><sparkle:shortVersionString>1.2</sparkle:shortVersionString>"
             "<enclosure url=\"https://example.com/p.tar.xz\" sparkle:version=\"999\" length=\"1\"/></item>\n"
             "<item><title>Pelmora 1.3</title><link> https://example.com/releases/1.3 </link>"
             "<enclosure url=\"https://example.com/p.tar.xz\" sparkle:version=\"130\" "
             "sparkle:shortVersionString=\"1.3\"/></item>\n"
             "<item><title>No version</title><link>https://example.com/x</link></item>\n"
             "<item><sparkle:version>140</sparkle:version></item>\n"));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0), (Appcast::Item{QStringLiteral("120"), QStringLiteral("1.2"), QStringLiteral("Pelmora 1.2"),
                                          QStringLiteral("https://example.com/releases/1.2")}));
    EXPECT_EQ(items.at(1).version, QStringLiteral("130"));
    EXPECT_EQ(items.at(1).displayVersion, QStringLiteral("1.3"));
    EXPECT_EQ(items.at(1).link, QStringLiteral("https://example.com/releases/1.3"));
    // Without a short version string the display version falls back to the version itself, and a
    // missing link does not drop the item.
    EXPECT_EQ(items.at(2).displayVersion, QStringLiteral("140"));
    EXPECT_EQ(items.at(2).link, QString());
    EXPECT_TRUE(Appcast::parse(feed("")).isEmpty());
}

TEST(Appcast, RefusesWhatIsNotAFeed)
{
    const QByteArray bad[] = {
        "",
        "<html><body>Not found</body></html>",
        "<rss><channel><item><sparkle:version>2</sparkle:version></item>", // cut off
        "<rss><channel></item></channel></rss>",
        "{\"version\": 2}",
    };
    for (const QByteArray& text : bad) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_THROW(Appcast::parse(text), AppcastError);
    }
}

TEST(Appcast, ComparesVersionsNumerically)
{
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> order;
    };
    // Fields compare as numbers, so 1.10 is above 1.9 because 10 > 9. A missing field counts as
    // zero (2 equals 2.0) and leading zeros don't matter. A letter, an empty field or a sign makes
    // the pair incomparable, which is different from equal.
    const Case cases[] = {
        {"2", "1", 1},
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"2", "2.0", 0},
        {"2.0.1", "2", 1},
        {"010", "10", 0},
        {"1.2.3", "1.2.3", 0},
        {"1.2a", "1.2", std::nullopt},
        {"", "1", std::nullopt},
        {"1..2", "1", std::nullopt},
        {"-1", "1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Appcast::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order);
    }
}

TEST(Appcast, NewestItemAboveTheRunningVersion)
{
    auto item = [](const char* version) {
        return Appcast::Item{QString::fromLatin1(version), QString::fromLatin1(version), {}, {}};
    };
    // The entry 1.2.x can't be compared and must be passed over without ending the search. As 131
    // stands before 130, taking the last item above 120 would give the wrong answer.
    const QList<Appcast::Item> items{item("118"), item("1.2.x"), item("131"), item("130"), item("99")};
    EXPECT_EQ(Appcast::newest(items, QStringLiteral("120"))->version, QStringLiteral("131"));
    EXPECT_EQ(Appcast::newest(items, QStringLiteral("131")), std::nullopt);
    EXPECT_EQ(Appcast::newest(items, QStringLiteral("200")), std::nullopt);
    EXPECT_EQ(Appcast::newest({}, QStringLiteral("1")), std::nullopt);
}

TEST(Appcast, OnlySecureReleasePagesAreOffered)
{
    auto page = [](const char* link) {
        return Appcast::releasePage(
            Appcast::Item{QStringLiteral("2"), QStringLiteral("2"), {}, QString::fromUtf8(link)});
    };
    EXPECT_EQ(page("https://example.com/releases/2"), QUrl(QStringLiteral("https://example.com/releases/2")));
    EXPECT_EQ(page("http://example.com/releases/2"), std::nullopt);
    // QUrl lower-cases the scheme when it parses, so refusing this form takes a check on the
    // link's own text.
    EXPECT_EQ(page("HTTPS://example.com/releases/2"), std::nullopt);
    EXPECT_EQ(page("javascript:alert(1)"), std::nullopt);
    EXPECT_EQ(page("file:///etc/passwd"), std::nullopt);
    // Three slashes leave the host empty, so the right scheme alone is not enough.
    EXPECT_EQ(page("https:///nohost"), std::nullopt);
    EXPECT_EQ(page(""), std::nullopt);
}
