/*
 * Pins down the stored JSON form of the credentials and how two sets of them compare. Encoding is
 * checked against a parsed document and by decoding it back. Decoding is then fed documents with
 * missing or mistyped values, and the path in the JSONError tells which value was refused. A
 * separate test looks for token text in the error messages, and the last one changes one field at
 * a time in a copy to see whether equality notices.
 */
#include "account/AccountCredentials.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::JSON;
using veltrum::JSONError;

namespace {

JSON credentialsJson(const char* text)
{
    return JSON::parse(QByteArray(text));
}

// All the guest fields are filled, so a round trip or a comparison covers each of them.
GuestCredentials guestCopy()
{
    return GuestCredentials{QStringLiteral("pk-1"), QStringLiteral("guest-1"), QStringLiteral("gt-1"),
                            QStringLiteral("2024-05")};
}

} // namespace

TEST(AccountCredentialsCoding, WritesPendingAlwaysAndNothingAbsent)
{
    struct Case {
        const char* name;
        AccountCredentials credentials;
        const char* document;
    };
    const QList<Case> cases = {
        {"empty", {}, R"({"pending":[]})"},
        {"only a pending sign-out",
         {std::nullopt, std::nullopt, {QStringLiteral("old")}, std::nullopt},
         R"({"pending":["old"]})"},
        {"only an e-mail",
         {std::nullopt, QStringLiteral("a@b.c"), {}, std::nullopt},
         R"({"email":"a@b.c","pending":[]})"},
        {"guest with only its key",
         {std::nullopt, std::nullopt, {}, GuestCredentials{QStringLiteral("pk"), {}, {}, {}}},
         R"({"guest":{"provisioningKey":"pk"},"pending":[]})"},
        {"everything",
         {QStringLiteral("tok"), QStringLiteral("a@b.c"), {QStringLiteral("p1"), QStringLiteral("p2")}, guestCopy()},
         R"({"active":"tok","email":"a@b.c","guest":{"accountID":"guest-1","provisioningKey":"pk-1",)"
         R"("termsVersion":"2024-05","token":"gt-1"},"pending":["p1","p2"]})"},
    };
    // Each case is checked in both directions, so a field that is encoded under one key and read
    // from another would fail the round trip.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray encoded = c.credentials.encode();
        // Both sides are parsed before comparing, so the layout of the encoded text does not
        // count.
        EXPECT_EQ(JSON::parse(encoded), credentialsJson(c.document));
        // An absent field has to be left out, not written as null. The search covers the whole
        // text, so no case may use "null" inside a value.
        EXPECT_FALSE(encoded.contains("null"));
        EXPECT_EQ(AccountCredentials::decode(encoded), c.credentials);
    }
    EXPECT_TRUE(AccountCredentials{}.isEmpty());
}

TEST(AccountCredentialsCoding, RefusesDocumentsWithoutTheRequiredKeys)
{
    // "pending" is required even when the list is empty, and a guest needs its provisioning key;
    // the other fields may be missing or null. Unknown keys are ignored, so a document with added
    // keys still decodes.
    struct Case {
        const char* document;
        const char* failingPath; // nullptr: decodes
    };
    // The path leads to the refused value: [1] under "pending" gives "pending[0]", a guest without
    // its key gives "guest.provisioningKey", and a document that is not an object gives the empty
    // path.
    const QList<Case> cases = {
        {R"({"active":"tok"})", "pending"},
        {R"({"pending":null})", "pending"},
        {R"({"pending":"tok"})", "pending"},
        {R"({"pending":[1]})", "pending[0]"},
        {R"({"pending":[],"guest":{"token":"gt"}})", "guest.provisioningKey"},
        {R"({"pending":[],"guest":"pk"})", "guest"},
        {R"({"pending":[],"active":5})", "active"},
        {R"({"pending":[],"active":null,"email":null,"guest":null})", nullptr},
        {R"({"pending":[],"future":{"x":1}})", nullptr},
        {R"([])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        try {
            const AccountCredentials read = AccountCredentials::decode(QByteArray(c.document));
            EXPECT_EQ(c.failingPath, nullptr) << "decoded";
            // Holds for both documents that decode: nulls count as absent, and the unknown key
            // adds nothing.
            EXPECT_TRUE(read.isEmpty());
        } catch (const JSONError& error) {
            // nullptr and "" mean different things here: the first expects success, the second a
            // failure at the root. Stopping at nullptr keeps it from being turned into an empty
            // path below.
            ASSERT_NE(c.failingPath, nullptr) << error.what();
            EXPECT_EQ(error.path(), QString::fromUtf8(c.failingPath));
        }
    }
    // Text that is not JSON at all fails with the same exception type as a wrong shape, so a
    // caller needs one handler.
    EXPECT_THROW(AccountCredentials::decode("not json"), JSONError);
}

TEST(AccountCredentialsCoding, ReadingFailuresNeverQuoteASecret)
{
    // The token sits next to a different fault each time: a missing key, a wrong element after it,
    // a guest without its key, and text that breaks off inside the token's own string.
    for (const char* document :
         {R"({"active":"secret-token-1"})", R"({"pending":["secret-token-1",7]})",
          R"({"pending":[],"guest":{"token":"secret-token-1"}})", "{\"active\":\"secret-token-1"}) {
        SCOPED_TRACE(document);
        try {
            AccountCredentials::decode(QByteArray(document));
            ADD_FAILURE() << "decoded";
        } catch (const JSONError& error) {
            // Searches for the start of the token without its ending, so a message that quotes
            // only part of it is caught too.
            EXPECT_FALSE(QString::fromUtf8(error.what()).contains(QStringLiteral("secret-token")));
        }
    }
}

TEST(AccountCredentialsEquality, ComparesEveryFieldWithCanonicalText)
{
    // The address uses the single character U+00E9. The first case writes the same letter as e
    // followed by U+0301, which is canonically equivalent Unicode text, so the two must compare
    // equal although their code units differ.
    const AccountCredentials base{QStringLiteral("tok"),
                                  QStringLiteral("jos\u00E9@example.com"),
                                  {QStringLiteral("p1"), QStringLiteral("p2")},
                                  guestCopy()};
    struct Case {
        const char* name;
        std::function<void(AccountCredentials&)> change;
        bool equal;
    };
    const QList<Case> cases = {
        {"decomposed e-mail", [](AccountCredentials& c) { c.email = QStringLiteral("jose\u0301@example.com"); }, true},
        {"pending in another order",
         [](AccountCredentials& c) {
             // The same two tokens in another order are unequal: the list is compared as a
             // sequence, not as a set.
             c.pending = {QStringLiteral("p2"), QStringLiteral("p1")};
         },
         false},
        {"no active token", [](AccountCredentials& c) { c.active.reset(); }, false},
        {"guest token dropped", [](AccountCredentials& c) { c.guest->token.reset(); }, false},
        {"guest terms version", [](AccountCredentials& c) { c.guest->termsVersion = QStringLiteral("2025-01"); },
         false},
        {"no guest", [](AccountCredentials& c) { c.guest.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so exactly one difference is compared at a time.
        AccountCredentials changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal);
    }
}
