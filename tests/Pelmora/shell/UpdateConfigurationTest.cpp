/*
 * Checks which pairs of feed address and public key UpdateConfiguration::fromInfo turns into a
 * configuration, and which it refuses with an empty optional. The helper info() wraps each pair in
 * a small BundleInfo dictionary. The first two tests vary one value and hold the other at a good
 * one, so a refusal can be pinned on the varied value; the last test leaves values out or gives
 * them another JSON type.
 */
#include "shell/UpdateConfiguration.h"

#include <gtest/gtest.h>

using pelmora::BundleInfo;
using pelmora::UpdateConfiguration;
using veltrum::JSON;

namespace {

// The feed cases rely on this key being accepted: with a bad one every address would be refused,
// the good ones included.
const QString key32 = QStringLiteral("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=");

// Takes JSON values rather than strings so that a test can put a number or an array under either
// name. std::nullopt leaves the entry out, which is a different input from an empty text stored
// under the name.
BundleInfo info(std::optional<JSON> feed, std::optional<JSON> key)
{
    JSON::Object dictionary{{QStringLiteral("CFBundleIdentifier"), JSON(QStringLiteral("local.marvolt"))}};
    if (feed)
        dictionary.insert(QStringLiteral("SUFeedURL"), *feed);
    if (key)
        dictionary.insert(QStringLiteral("SUPublicEDKey"), *key);
    return BundleInfo(dictionary);
}

} // namespace

TEST(UpdateConfiguration, FeedAddresses)
{
    struct Case {
        const char* feed;
        const char* expected; // nothing: refused
    };
    const Case cases[] = {
        {"https://updates.example.com/appcast.xml", "https://updates.example.com/appcast.xml"},
        {"  \n https://updates.example.com/appcast.xml \t\n", "https://updates.example.com/appcast.xml"},
        // The scheme is compared in lower case.
        {"HTTPS://updates.example.com/appcast.xml", "https://updates.example.com/appcast.xml"},
        {"https://updates.example.com:8443/a.xml?channel=beta", "https://updates.example.com:8443/a.xml?channel=beta"},
        // Plain http only on this computer's loopback names.
        {"http://localhost/feed.xml", "http://localhost/feed.xml"},
        {"http://LOCALHOST:8080/feed.xml", "http://localhost:8080/feed.xml"},
        {"http://127.0.0.1:8080/feed.xml", "http://127.0.0.1:8080/feed.xml"},
        {"http://[::1]/feed", "http://[::1]/feed"},
        {"http://127.0.0.2/feed.xml", nullptr},
        {"http://localhost.example.com/feed.xml", nullptr},
        {"http://updates.example.com/appcast.xml", nullptr},
        {"ftp://updates.example.com/appcast.xml", nullptr},
        // No host.
        {"file:///tmp/appcast.xml", nullptr},
        {"https:///appcast.xml", nullptr},
        {"https://", nullptr},
        {"updates.example.com/appcast.xml", nullptr},
        {"", nullptr},
        {"https://updates example.com/appcast.xml", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feed);
        auto configuration = UpdateConfiguration::fromInfo(info(JSON(QString::fromUtf8(c.feed)), JSON(key32)));
        if (!c.expected) {
            // The streamed text is evaluated only when the expectation fails, and then a
            // configuration is present, so the dereference never meets an empty optional.
            EXPECT_EQ(configuration, std::nullopt) << configuration->feedURL.toString().toStdString();
            continue;
        }
        ASSERT_TRUE(configuration);
        EXPECT_EQ(configuration->feedURL, QUrl(QString::fromUtf8(c.expected)));
        EXPECT_EQ(configuration->publicKey, key32);
    }
}

TEST(UpdateConfiguration, PublicKeys)
{
    struct Case {
        QString key;
        bool accepted;
    };
    const Case cases[] = {
        {key32, true},
        {QStringLiteral("\n ") + key32 + QStringLiteral(" \n"), true},
        // 31 and 33 bytes.
        {QStringLiteral("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHw=="), false},
        {QStringLiteral("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAh"), false},
        // Unpadded (Qt's decoder alone takes it), a line break inside, another alphabet, empty.
        {QStringLiteral("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA"), false},
        {QStringLiteral("YQ"), false},
        {QStringLiteral("AQIDBAUGBwgJCgsMDQ4PEBESExQV\nFhcYGRobHB0eHyA="), false},
        {QStringLiteral("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHy-="), false},
        {QStringLiteral("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eH=A="), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        auto configuration =
            UpdateConfiguration::fromInfo(info(JSON(QStringLiteral("https://updates.example.com/a.xml")), JSON(c.key)));
        EXPECT_EQ(configuration.has_value(), c.accepted);
        // An accepted key must come out as key32 itself, so the second case also shows that the
        // spaces and line breaks around it are not kept.
        if (configuration) {
            EXPECT_EQ(configuration->publicKey, key32);
        }
    }
}

TEST(UpdateConfiguration, BothValuesMustBeTexts)
{
    const JSON feed(QStringLiteral("https://updates.example.com/a.xml"));
    EXPECT_TRUE(UpdateConfiguration::fromInfo(info(feed, JSON(key32))));
    EXPECT_FALSE(UpdateConfiguration::fromInfo(info(std::nullopt, JSON(key32))));
    EXPECT_FALSE(UpdateConfiguration::fromInfo(info(feed, std::nullopt)));
    EXPECT_FALSE(UpdateConfiguration::fromInfo(info(JSON(12), JSON(key32))));
    // A text inside an array is not unwrapped: the element is the valid key, and the pair is still
    // refused.
    EXPECT_FALSE(UpdateConfiguration::fromInfo(info(feed, JSON(JSON::Array{JSON(key32)}))));
    EXPECT_FALSE(UpdateConfiguration::fromInfo(BundleInfo()));
}
