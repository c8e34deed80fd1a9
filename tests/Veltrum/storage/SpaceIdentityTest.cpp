/*
 * Pins how an account id and an origin text become one identity, and how that identity becomes a
 * storage key and a database path. SpaceIdentity::account() checks and normalises both parts or
 * throws identityMismatch; key() then works on the normalised parts, and databaseURL() uses the
 * key as a directory name. Spellings of one origin therefore have to meet in one canonical text,
 * or the same account would get two databases.
 */
#include "StorageTestSupport.h"
#include "TestEnvironment.h"

#include "storage/SQLite.h"
#include "storage/SpaceIdentity.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace veltrum;
using pelmora::test::errorOf;

namespace {

// Already in lower case, so the origin tests can expect it back unchanged.
const QString id = QStringLiteral("user-1");

TEST(SpaceIdentity, LocalAndPartialIdentitiesShareTheLocalKey)
{
    EXPECT_EQ(SpaceIdentity::local().key(), QStringLiteral("local"));
    // Built as an aggregate, which passes by the checks of account(). The hashed key needs both
    // parts; with either one missing the key falls back to "local".
    EXPECT_EQ((SpaceIdentity{QStringLiteral("a"), std::nullopt}).key(), QStringLiteral("local"));
    EXPECT_EQ((SpaceIdentity{std::nullopt, QStringLiteral("https://x")}).key(), QStringLiteral("local"));
    EXPECT_EQ(SpaceIdentity::local().databaseURL(QStringLiteral("/data")),
              QStringLiteral("/data/data-v3/spaces/local/space.sqlite3"));
}

TEST(SpaceIdentity, OriginsBecomeCanonical)
{
    // A port is dropped only when it is the default of its own scheme, 443 for https and 80 for
    // http, so https with :80 and http with :443 keep theirs. An empty port and a single closing
    // slash go as well, and hosts are lower-cased, IPv6 literals included.
    const struct {
        const char* origin;
        const char* canonical;
    } cases[] = {
        {"https://example.com", "https://example.com"},
        {"https://example.com/", "https://example.com"},
        {"HTTPS://Sync.Example.COM:443/", "https://sync.example.com"},
        {"https://example.com:8443", "https://example.com:8443"},
        {"https://example.com:80", "https://example.com:80"},
        {"https://example.com:", "https://example.com"},
        {"http://localhost", "http://localhost"},
        {"http://localhost:80", "http://localhost"},
        {"http://LOCALHOST:8080/", "http://localhost:8080"},
        {"http://127.0.0.1:443", "http://127.0.0.1:443"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"https://[2001:DB8::1]", "https://[2001:db8::1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        const SpaceIdentity identity = SpaceIdentity::account(id, QString::fromUtf8(c.origin));
        EXPECT_EQ(identity.origin, QString::fromUtf8(c.canonical));
        EXPECT_EQ(identity.accountID, id);
    }
}

TEST(SpaceIdentity, RefusesOriginsThatAreNotPlainServiceOrigins)
{
    const char* refused[] = {
        "https://example.com/api",   // a longer path
        "https://example.com//",     //
        "https://example.com?",      // a bare query
        "https://example.com/?a=1",  //
        "https://example.com#",      // a bare fragment
        "https://user@example.com",  // a user
        "https://@example.com",      // an empty user
        "https://:pw@example.com",   // a password
        "http://example.com",        // http off the loopback
        "http://127.0.0.2",          //
        "http://localhost.example",  //
        "ftp://localhost",           // another scheme
        "https:example.com",         // no authority
        "https://",                  // no host
        "https://:443",              //
        "https://example.com:8x",    // a port that is not a number
        "https://example.com:65536", //
        "https://exa mple.com",      //
        "https://exämple.com",       //
        "https://ex%41mple.com",     //
        "https://[::1",              //
        "example.com",               //
        "",
    };
    for (const char* origin : refused) {
        SCOPED_TRACE(origin);
        EXPECT_EQ(errorOf<DatabaseError>([&] { SpaceIdentity::account(id, QString::fromUtf8(origin)); }),
                  DatabaseError::identityMismatch());
    }
}

TEST(SpaceIdentity, AccountIDsAreCheckedAsAWholeAndLowerCased)
{
    const QString origin = QStringLiteral("https://example.com");
    // One letter and 127 more make 128 characters, the longest id accepted; the refused list
    // starts with 129.
    const QString longest = QStringLiteral("a") + QString(127, QLatin1Char('b'));
    const QString accepted[] = {QStringLiteral("a"), QStringLiteral("7"), longest, QStringLiteral("User_1-X")};
    for (const QString& account : accepted)
        EXPECT_EQ(SpaceIdentity::account(account, origin).accountID, account.toLower());

    // Underscore and hyphen may follow the first character but not be it. The letter ä and the
    // Arabic-Indic digit U+0661 show that only ASCII letters and digits count, and the closing
    // line break must not slip past the end of the pattern.
    const QString refused[] = {
        longest + QLatin1Char('b'), QString(),
        QStringLiteral("_a"),       QStringLiteral("-a"),
        QStringLiteral("a.b"),      QStringLiteral("a b"),
        QStringLiteral("ä"),        QStringLiteral("a\n"),
        QStringLiteral("\u0661"),
    };
    for (const QString& account : refused) {
        SCOPED_TRACE(account.toStdString());
        EXPECT_EQ(errorOf<DatabaseError>([&] { SpaceIdentity::account(account, origin); }),
                  DatabaseError::identityMismatch());
    }
}

TEST(SpaceIdentity, KeyNamesTheCanonicalIdentity)
{
    // Differs from b only in letter case and in the written default port.
    const SpaceIdentity a = SpaceIdentity::account(QStringLiteral("User-1"), QStringLiteral("https://Example.com:443"));
    const SpaceIdentity b = SpaceIdentity::account(QStringLiteral("user-1"), QStringLiteral("https://example.com"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.key(), b.key());
    // The hash covers the canonical origin, a line break and the lower-cased account id. An id
    // cannot hold a line break, so two different pairs cannot run together into one text.
    EXPECT_EQ(a.key(), SQLite::hash("https://example.com\nuser-1"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[0-9a-f]{64}\\z")).match(a.key()).hasMatch());
    EXPECT_EQ(a.databaseURL(QStringLiteral("/data")),
              QStringLiteral("/data/data-v3/spaces/") + a.key() + QStringLiteral("/space.sqlite3"));

    // Changing either part alone, here the account and then the port, has to give another key.
    EXPECT_NE(SpaceIdentity::account(QStringLiteral("user-2"), QStringLiteral("https://example.com")).key(), a.key());
    EXPECT_NE(SpaceIdentity::account(QStringLiteral("user-1"), QStringLiteral("https://example.com:8443")).key(),
              a.key());
}

} // namespace
