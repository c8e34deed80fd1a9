// The helper's request handling against an in-memory keyring: what it accepts, what it refuses before any
// keyring call, and what it answers.
#include "helper/CredentialsHelper.h"
#include "helper/CredentialRequest.h"
#include "keyring/AccountKeychainError.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

using namespace pelmora;
using namespace pelmora::credentials;

namespace {

const QString kParentIdentifier = QStringLiteral("local.marvolt");
const QString kVaultService = QStringLiteral("local.marvolt.account.vault.v1");
const QString kOrigin = QStringLiteral("https://api.example.com");

// Items in memory; every call is recorded, and a status set in failWith makes every call fail with it.
class MemoryItems final : public CredentialItems {
public:
    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        record(QStringLiteral("read"), service, account);
        const auto it = items.constFind({service, account});
        if (it == items.constEnd())
            return std::nullopt;
        return *it;
    }
    void write(const QString& service, const QString& account, const QByteArray& data) override
    {
        record(QStringLiteral("write"), service, account);
        items.insert({service, account}, data);
    }
    bool remove(const QString& service, const QString& account) override
    {
        record(QStringLiteral("remove"), service, account);
        return items.remove({service, account}) > 0;
    }

    QMap<std::pair<QString, QString>, QByteArray> items;
    QStringList calls;
    std::optional<qint32> failWith;

private:
    void record(const QString& call, const QString& service, const QString& account)
    {
        calls.append(call + QLatin1Char(' ') + service + QLatin1Char(' ') + account);
        if (failWith)
            throw AccountKeychainError(*failWith);
    }
};

QByteArray requestText(const QJsonObject& request)
{
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

QByteArray readRequest(const QString& origin)
{
    return requestText({{QStringLiteral("operation"), QStringLiteral("read")}, {QStringLiteral("origin"), origin}});
}

const HelperOutcome kBadParameter{HelperStatus::badParameter, std::nullopt, 1};

} // namespace

TEST(CredentialsHelperTest, OriginsAreAcceptedOnlyAsABareHttpsHost)
{
    struct Case {
        const char* origin;
        bool accepted;
    };
    const Case cases[] = {
        {"https://api.example.com", true},
        {"https://api.example.com/", true},
        {"https://api.example.com:8443", true},
        {"https://api.example.com:8443/", true},
        {"https://127.0.0.1:8443", true},
        {"https://[::1]:8443", true},
        {"https://API.Example.COM", true},
        {"https://api.example.com/v1", false},
        {"https://api.example.com//", false},
        {"https://user@api.example.com", false},
        {"https://user:secret@api.example.com", false},
        {"https://:secret@api.example.com", false},
        {"https://@api.example.com", false},
        {"https://api.example.com?", false},
        {"https://api.example.com/?a=1", false},
        {"https://api.example.com#", false},
        {"https://api.example.com/#top", false},
        {"http://api.example.com", false},
        {"HTTPS://api.example.com", false},
        {"Https://api.example.com", false},
        {"https://", false},
        {"https:///x", false},
        {"https:api.example.com", false},
        {"https://api.example.com:99999", false},
        {"https://api example.com", false},
        {" https://api.example.com", false},
        {"https://api.example.com ", false},
        {"", false},
        {"api.example.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(isValidOrigin(QString::fromUtf8(c.origin)), c.accepted);
        MemoryItems items;
        const HelperOutcome outcome = handleRequest(readRequest(QString::fromUtf8(c.origin)), kParentIdentifier, items);
        if (c.accepted) {
            EXPECT_EQ(outcome, (HelperOutcome{KeyringStatus::itemNotFound, std::nullopt, 0}));
            // The item's account is the origin exactly as written.
            EXPECT_EQ(items.calls, QStringList{QStringLiteral("read ") + kVaultService + QLatin1Char(' ') +
                                               QString::fromUtf8(c.origin)});
        } else {
            EXPECT_EQ(outcome, kBadParameter);
            EXPECT_TRUE(items.calls.isEmpty());
        }
    }
}

TEST(CredentialsHelperTest, MalformedRequestsAreRefusedBeforeTheKeyring)
{
    const QByteArray origin = "\"origin\":\"https://api.example.com\"";
    struct Case {
        const char* what;
        QByteArray input;
    };
    const Case cases[] = {
        {"empty input", ""},
        {"invalid JSON", "{\"operation\":\"read\","},
        {"trailing garbage", "{\"operation\":\"read\"," + origin + "} x"},
        {"array", "[{\"operation\":\"read\"," + origin + "}]"},
        {"bare string", "\"read\""},
        {"number", "42"},
        {"null", "null"},
        {"origin missing", "{\"operation\":\"read\"}"},
        {"origin not text", "{\"operation\":\"read\",\"origin\":42}"},
        {"operation missing", "{" + origin + "}"},
        {"operation not text", "{\"operation\":1," + origin + "}"},
        {"operation null", "{\"operation\":null," + origin + "}"},
        {"operation in capitals", "{\"operation\":\"READ\"," + origin + "}"},
        {"operation with a space", "{\"operation\":\"read \"," + origin + "}"},
        {"other operation", "{\"operation\":\"list\"," + origin + "}"},
        {"write without data", "{\"operation\":\"write\"," + origin + "}"},
        {"write with data not text", "{\"operation\":\"write\"," + origin + ",\"data\":[1,2]}"},
        {"write with null data", "{\"operation\":\"write\"," + origin + ",\"data\":null}"},
        {"Base64 without padding", "{\"operation\":\"write\"," + origin + ",\"data\":\"aGk\"}"},
        {"Base64 with a line break", "{\"operation\":\"write\"," + origin + ",\"data\":\"aGVs\\nbG8h\"}"},
        {"Base64 with a space", "{\"operation\":\"write\"," + origin + ",\"data\":\"aGVs bG8h\"}"},
        {"Base64 URL alphabet", "{\"operation\":\"write\"," + origin + ",\"data\":\"-_-_\"}"},
        {"Base64 with other letters", "{\"operation\":\"write\"," + origin + ",\"data\":\"aGV*bG8h\"}"},
        {"Base64 padding inside", "{\"operation\":\"write\"," + origin + ",\"data\":\"aA==aGk=\"}"},
        {"Base64 with non-ASCII", "{\"operation\":\"write\"," + origin + ",\"data\":\"aGV\\u00e9bG8h\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryItems items;
        items.items.insert({kVaultService, kOrigin}, "kept");
        EXPECT_EQ(handleRequest(c.input, kParentIdentifier, items), kBadParameter);
        EXPECT_TRUE(items.calls.isEmpty());
        EXPECT_EQ(items.items.value({kVaultService, kOrigin}), QByteArray("kept"));
    }
}

TEST(CredentialsHelperTest, RequestsUpToTheLimitAreParsedAndOneByteMoreIsNot)
{
    // A valid request padded with spaces to an exact size.
    const auto padded = [](qsizetype size) {
        QByteArray input = readRequest(kOrigin);
        input.append(QByteArray(size - input.size(), ' '));
        return input;
    };
    MemoryItems items;
    EXPECT_EQ(handleRequest(padded(maxRequestBytes), kParentIdentifier, items),
              (HelperOutcome{KeyringStatus::itemNotFound, std::nullopt, 0}));
    EXPECT_EQ(items.calls.size(), 1);
    EXPECT_EQ(handleRequest(padded(maxRequestBytes + 1), kParentIdentifier, items), kBadParameter);
    EXPECT_EQ(items.calls.size(), 1);
}

TEST(CredentialsHelperTest, WriteReadAndDeleteKeepOneItemPerOrigin)
{
    MemoryItems items;
    const auto run = [&](const char* operation, const QString& origin, std::optional<QByteArray> data = {}) {
        QJsonObject request{{QStringLiteral("operation"), QString::fromLatin1(operation)},
                            {QStringLiteral("origin"), origin}};
        if (data)
            request.insert(QStringLiteral("data"), QString::fromLatin1(data->toBase64()));
        return handleRequest(requestText(request), kParentIdentifier, items);
    };
    const QString withSlash = kOrigin + QLatin1Char('/');
    const QByteArray binary("\x00\xff{\"a\":1}\n", 11);

    EXPECT_EQ(run("write", kOrigin, QByteArray("first")), (HelperOutcome{0, std::nullopt, 0}));
    EXPECT_EQ(run("write", kOrigin, binary), (HelperOutcome{0, std::nullopt, 0}));
    EXPECT_EQ(run("read", kOrigin), (HelperOutcome{0, binary, 0}));
    // With and without the trailing slash are two items.
    EXPECT_EQ(run("read", withSlash), (HelperOutcome{KeyringStatus::itemNotFound, std::nullopt, 0}));
    EXPECT_EQ(run("write", withSlash, QByteArray()), (HelperOutcome{0, std::nullopt, 0}));
    EXPECT_EQ(run("read", withSlash), (HelperOutcome{0, QByteArray(), 0}));
    EXPECT_EQ(run("delete", kOrigin), (HelperOutcome{0, std::nullopt, 0}));
    EXPECT_EQ(run("delete", kOrigin), (HelperOutcome{KeyringStatus::itemNotFound, std::nullopt, 0}));
    EXPECT_EQ(run("read", kOrigin), (HelperOutcome{KeyringStatus::itemNotFound, std::nullopt, 0}));
    // Other keys are ignored.
    EXPECT_EQ(handleRequest("{\"operation\":\"read\",\"origin\":\"https://api.example.com/\",\"extra\":[1]}",
                            kParentIdentifier, items),
              (HelperOutcome{0, QByteArray(), 0}));
    // Every item lives under the parent's vault service.
    for (const QString& call : std::as_const(items.calls))
        EXPECT_TRUE(call.contains(QLatin1Char(' ') + kVaultService + QLatin1Char(' '))) << call.toStdString();
}

TEST(CredentialsHelperTest, KeyringFailuresAreAnsweredWithTheirStatusAndExitZero)
{
    for (const qint32 status :
         {KeyringStatus::interactionNotAllowed, KeyringStatus::notAvailable, KeyringStatus::internalComponent}) {
        SCOPED_TRACE(status);
        for (const char* operation : {"read", "write", "delete"}) {
            SCOPED_TRACE(operation);
            MemoryItems items;
            items.failWith = status;
            const QByteArray input = "{\"operation\":\"" + QByteArray(operation) +
                                     "\",\"origin\":\"https://api.example.com\",\"data\":\"c2VjcmV0\"}";
            EXPECT_EQ(handleRequest(input, kParentIdentifier, items), (HelperOutcome{status, std::nullopt, 0}));
        }
    }
}

TEST(CredentialsHelperTest, RepliesAreOneCompactObject)
{
    EXPECT_EQ(replyText(refusal(HelperStatus::parentRefused)), QByteArray("{\"status\":-25293}"));
    EXPECT_EQ(replyText({KeyringStatus::itemNotFound, std::nullopt, 0}), QByteArray("{\"status\":-25300}"));
    // Standard Base64 with padding and "+" and "/", no line breaks even for a long value.
    const QByteArray data = QByteArray("\xfb\xff\xbf", 3).repeated(100) + "x";
    const QByteArray reply = replyText({0, data, 0});
    EXPECT_FALSE(reply.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(reply).object();
    EXPECT_EQ(object.size(), 2);
    EXPECT_EQ(object.value(QStringLiteral("status")).toInt(-1), 0);
    EXPECT_EQ(object.value(QStringLiteral("data")).toString(), QString::fromLatin1(data.toBase64()));
    EXPECT_TRUE(object.value(QStringLiteral("data")).toString().contains(QLatin1Char('+')));
    EXPECT_TRUE(object.value(QStringLiteral("data")).toString().endsWith(QLatin1String("==")));
}

TEST(CredentialsHelperTest, StrictBase64)
{
    EXPECT_EQ(decodeStrictBase64(QString()), QByteArray());
    EXPECT_EQ(decodeStrictBase64(QStringLiteral("aGk=")), QByteArray("hi"));
    EXPECT_EQ(decodeStrictBase64(QStringLiteral("+/+/")), QByteArray::fromBase64("+/+/"));
    for (const char* bad : {"aGk", "aGk==", "a===", "====", "aGk=\n", "aG k=", "aGk=aGk", "-_-_"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(decodeStrictBase64(QString::fromLatin1(bad)), std::nullopt);
    }
}
