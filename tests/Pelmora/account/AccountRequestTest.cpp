// The account client's request core against the fake service over real HTTPS: what goes out (URL, headers,
// body), how replies and failures come back, and what the log and the client's flags make of them.

#include "account/AccountClient.h"
#include "log/LogRecord.h"
#include "state/AccountAccess.h"

#include "EventPump.h"
#include "FakeAccountService.h"
#include "QtPrinters.h"
#include "ScriptedRequester.h"
#include "TestEnvironment.h"
#include "TestLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QSslSocket>
#include <cmath>
#include <limits>
#include <mutex>

using namespace pelmora;
using namespace pelmora::test;
using ::testing::ElementsAre;
using veltrum::JSON;
using veltrum::test::runTask;

namespace {

// Secrets of these runs: none of them may appear in any log record or Qt message.
const QString kStoredToken = QStringLiteral("stored-tok-7Fq2Secret");
const QString kOwnToken = QStringLiteral("own-tok-Zk81Secret");
const QString kPassword = QStringLiteral("pw-Horse9Battery-Secret");
const QString kBodyText = QStringLiteral("body-text-Mq3Secret");
const QString kReplyText = QStringLiteral("reply-text-Wn5Secret");

// A store that only counts: the client must not read credentials on its own.
class CountingCredentialStore final : public AccountCredentialStore {
public:
    AccountCredentials read() override
    {
        ++reads;
        return {};
    }
    AccountCredentials readForSignIn() override
    {
        ++reads;
        return {};
    }
    void write(const AccountCredentials&) override { ++writes; }
    int reads = 0;
    int writes = 0;
};

// The client with its session state in reach of the tests: what sign-in and sign-out will change.
class RequestCoreClient : public AccountClient {
public:
    using AccountClient::AccountClient;
    void setStoredToken(const std::optional<QString>& token) { m_saved.active = token; }
    void beginNewGeneration() { ++m_generation; }
};

struct Outcome {
    std::optional<JSON::Object> object;
    std::optional<AccountFailure> failure;
};

std::mutex g_messagesLock;
QStringList g_messages;

void captureQtMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard guard(g_messagesLock);
    g_messages.append(message);
}

QByteArray lowered(QByteArray name)
{
    return name.toLower();
}

class AccountRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard guard(g_messagesLock);
            g_messages.clear();
        }
        m_previousHandler = qInstallMessageHandler(captureQtMessage);
    }

    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        QStringList texts;
        for (const veltrum::LogRecord& record : log.records())
            texts.append(QString::fromUtf8(record.toJSON().data()));
        {
            std::lock_guard guard(g_messagesLock);
            texts += g_messages;
        }
        for (const QString& secret : {kStoredToken, kOwnToken, kPassword, kBodyText, kReplyText})
            for (const QString& text : texts)
                EXPECT_FALSE(text.contains(secret)) << "a secret reached the log: " << text.toStdString();
        EXPECT_EQ(store->reads, 0);
        EXPECT_EQ(store->writes, 0);
    }

    std::shared_ptr<AccountSession> session(int deadlineMs = AccountSession::defaultDeadlineMs,
                                            int inactivityMs = AccountSession::defaultInactivityTimeoutMs)
    {
        return std::make_shared<AccountSession>(TestCertificate::shared().clientConfiguration(), inactivityMs,
                                                deadlineMs);
    }

    std::unique_ptr<RequestCoreClient> client(const std::optional<QString>& origin,
                                              std::shared_ptr<AccountSession> through = nullptr)
    {
        return std::make_unique<RequestCoreClient>(origin, through ? std::move(through) : session(), store, &log.log());
    }
    std::unique_ptr<RequestCoreClient> client() { return client(fake.origin().toString()); }

    static Outcome call(QCoro::Task<JSON::Object> task)
    {
        Outcome outcome;
        try {
            outcome.object = runTask(std::move(task));
        } catch (const AccountFailure& failure) {
            outcome.failure = failure;
        }
        return outcome;
    }

    static Outcome get(AccountClient& on, const QString& path) { return call(on.request(path, QStringLiteral("GET"))); }

    QList<veltrum::LogRecord> accountRecords()
    {
        QList<veltrum::LogRecord> out;
        for (const veltrum::LogRecord& record : log.records())
            if (record.module == QLatin1String("account"))
                out.append(record);
        return out;
    }
    QStringList accountEvents() { return log.events(QStringLiteral("account")); }

    FakeAccountService fake;
    TestLog log;
    std::shared_ptr<CountingCredentialStore> store = std::make_shared<CountingCredentialStore>();

private:
    QtMessageHandler m_previousHandler = nullptr;
};

QString withPort(const char* pattern, const QUrl& origin)
{
    return QString::fromLatin1(pattern).arg(origin.port());
}

// ---------------------------------------------------------------------------------------------------------
// Origins

TEST(AccountOrigins, OnlyAPlainHttpsOriginIsAccepted)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://accounts.example", true},
        {"https://accounts.example/", true},
        {"https://accounts.example:8443", true},
        {"https://127.0.0.1:8443/", true},
        {"https://[::1]:8443", true},
        {"http://accounts.example", false},
        {"HTTPS://accounts.example", false},
        {"Https://accounts.example", false},
        {"https://accounts.example/api", false},
        {"https://accounts.example/api/", false},
        {"https://accounts.example?", false},
        {"https://accounts.example/?x=1", false},
        {"https://accounts.example#", false},
        {"https://accounts.example/#top", false},
        {"https://user@accounts.example", false},
        {"https://user:secret@accounts.example", false},
        {"https://@accounts.example", false},
        {"https://", false},
        {"https:///v1", false},
        {"https:accounts.example", false},
        {"https://:8443", false},
        {"https://accounts.example:99999", false},
        {"https://accounts .example", false},
        {" https://accounts.example", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases) {
        const auto origin = AccountClient::validatedOrigin(QString::fromLatin1(text));
        EXPECT_EQ(origin.has_value(), valid) << text;
    }
    EXPECT_EQ(AccountClient::validatedOrigin(std::nullopt), std::nullopt);
}

TEST(AccountOrigins, KeepTheTextAsWritten)
{
    // The text names the keyring item of the origin's credentials: a trailing "/" and capitals stay.
    const auto origin = AccountClient::validatedOrigin(QStringLiteral("https://Accounts.Example/"));
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->text, QStringLiteral("https://Accounts.Example/"));
    EXPECT_EQ(origin->url.port(), -1);
}

TEST(AccountOrigins, TheEnvironmentHidesTheBundleValue)
{
    const BundleInfo bundle(
        JSON::Object{{QStringLiteral("PelmoraAPIOrigin"), QStringLiteral("https://bundle.example")}});
    ScopedEnv env;
    env.unset("PELMORA_API_ORIGIN");
    EXPECT_EQ(AccountClient::configuredOrigin(bundle), QStringLiteral("https://bundle.example"));
    EXPECT_EQ(AccountClient::configuredOrigin(BundleInfo()), std::nullopt);
    const BundleInfo notText(JSON::Object{{QStringLiteral("PelmoraAPIOrigin"), JSON(5)}});
    EXPECT_EQ(AccountClient::configuredOrigin(notText), std::nullopt);

    env.set("PELMORA_API_ORIGIN", "https://env.example");
    EXPECT_EQ(AccountClient::configuredOrigin(bundle), QStringLiteral("https://env.example"));
    // Set but invalid, or empty: no origin at all, not the bundle's.
    env.set("PELMORA_API_ORIGIN", "http://env.example");
    EXPECT_EQ(AccountClient::validatedOrigin(AccountClient::configuredOrigin(bundle)), std::nullopt);
    env.set("PELMORA_API_ORIGIN", "");
    EXPECT_EQ(AccountClient::configuredOrigin(bundle), QString());
    EXPECT_EQ(AccountClient::validatedOrigin(AccountClient::configuredOrigin(bundle)), std::nullopt);
}

TEST_F(AccountRequestTest, WithoutAValidOriginNothingIsSent)
{
    // Each one names the running fake, so a request that slipped through would reach it.
    const char* invalid[] = {
        "http://127.0.0.1:%1",    "https://127.0.0.1:%1/api",  "https://127.0.0.1:%1?", "https://127.0.0.1:%1/?a=1",
        "https://127.0.0.1:%1#f", "https://user@127.0.0.1:%1", "HTTPS://127.0.0.1:%1",  "https://:%1",
    };
    for (const char* pattern : invalid) {
        const auto c = client(withPort(pattern, fake.origin()));
        EXPECT_EQ(c->origin(), std::nullopt) << pattern;
        const Outcome outcome = get(*c, QStringLiteral("/me"));
        ASSERT_TRUE(outcome.failure) << pattern;
        EXPECT_EQ(*outcome.failure, AccountFailure(QStringLiteral("not_configured"))) << pattern;
    }
    const auto absent = client(std::nullopt);
    EXPECT_EQ(get(*absent, QStringLiteral("/me")).failure, AccountFailure(QStringLiteral("not_configured")));
    EXPECT_TRUE(fake.requests().isEmpty());
    EXPECT_TRUE(accountEvents().isEmpty());

    // The same origin with and without a trailing "/" gives the same request.
    for (const char* pattern : {"https://127.0.0.1:%1", "https://127.0.0.1:%1/"}) {
        fake.queue("GET", "/v1/me", FakeReply::json(200, QJsonObject{{"id", "a1"}}));
        const auto c = client(withPort(pattern, fake.origin()));
        const Outcome outcome = get(*c, QStringLiteral("/me"));
        ASSERT_TRUE(outcome.object) << pattern;
        EXPECT_EQ(outcome.object->value(QStringLiteral("id")).string(), QStringLiteral("a1"));
        EXPECT_EQ(fake.requests().constLast().target, "/v1/me") << pattern;
    }
}

// ---------------------------------------------------------------------------------------------------------
// What goes out

TEST_F(AccountRequestTest, EachKindOfRequestSendsExactlyItsURLAndHeaders)
{
    struct Case {
        const char* name;
        QString path;
        QString method;
        std::optional<JSON::Object> body;
        std::optional<QString> token;
        bool authenticated;
        std::optional<QString> accountID;
        AccountClient::Headers extra;
        QByteArray target;
        std::map<QByteArray, QByteArray> headers; // ours, by lower-case name
    };
    const QByteArray storedBearer = "Bearer " + kStoredToken.toUtf8();
    const QByteArray ownBearer = "Bearer " + kOwnToken.toUtf8();
    const JSON::Object signIn{{QStringLiteral("email"), QStringLiteral("a@example.com")},
                              {QStringLiteral("password"), kPassword}};
    const JSON::Object rename{{QStringLiteral("display_name"), kBodyText}};
    const QString device = AccountClient::pathSegment(QStringLiteral("x?all=1"));
    const QList<Case> cases = {
        {"stored session",
         "/me",
         "GET",
         {},
         {},
         true,
         {},
         {},
         "/v1/me",
         {{"accept", "application/json"}, {"authorization", storedBearer}}},
        {"sign-in without a session",
         "/auth/password-sessions",
         "POST",
         signIn,
         {},
         false,
         {},
         {},
         "/v1/auth/password-sessions",
         {{"accept", "application/json"}, {"content-type", "application/json"}}},
        {"own token, bound account",
         "/me/profile",
         "PATCH",
         rename,
         kOwnToken,
         true,
         QStringLiteral("ACC-1"),
         {},
         "/v1/me/profile",
         {{"accept", "application/json"},
          {"authorization", ownBearer},
          {"content-type", "application/json"},
          {"x-pelmora-account-id", "ACC-1"}}},
        {"query as written",
         "/sync?since=42&full=true",
         "GET",
         {},
         {},
         true,
         {},
         {},
         "/v1/sync?since=42&full=true",
         {{"accept", "application/json"}, {"authorization", storedBearer}}},
        {"trailing question mark",
         "/auth/policy?",
         "GET",
         {},
         {},
         false,
         {},
         {},
         "/v1/auth/policy",
         {{"accept", "application/json"}}},
        {"encoded id",
         "/sessions/" + device,
         "DELETE",
         {},
         {},
         true,
         {},
         {},
         "/v1/sessions/x%3Fall%3D1",
         {{"accept", "application/json"}, {"authorization", storedBearer}}},
        {"extra headers under the bearer",
         "/me/email",
         "PUT",
         JSON::Object{},
         {},
         true,
         QStringLiteral("ACC-1"),
         {{QStringLiteral("authorization"), QStringLiteral("Basic aGk=")},
          {QStringLiteral("x-pelmora-account-id"), QStringLiteral("ACC-2")},
          {QStringLiteral("ACCEPT"), QStringLiteral("text/html")},
          {QStringLiteral("X-Pelmora-Guest-Authorization"), QStringLiteral("Guest g")}},
         "/v1/me/email",
         {{"accept", "application/json"},
          {"authorization", storedBearer},
          {"content-type", "application/json"},
          {"x-pelmora-account-id", "ACC-2"},
          {"x-pelmora-guest-authorization", "Guest g"}}},
        {"extra authorization without a bearer",
         "/guest/claims",
         "POST",
         {},
         {},
         false,
         {},
         {{QStringLiteral("Authorization"), QStringLiteral("Basic aGk=")}},
         "/v1/guest/claims",
         {{"accept", "application/json"}, {"authorization", "Basic aGk="}}},
    };
    // Qt's own fields, the same on every request; a body adds its length.
    const std::set<QByteArray> transport = {"host", "connection", "accept-encoding", "accept-language", "user-agent"};

    const auto c = client();
    c->setStoredToken(kStoredToken);
    for (const Case& test : cases) {
        const QByteArray route = QByteArray(test.target).split('?').first();
        fake.queue(test.method.toUtf8(), route, FakeReply::json(200, QJsonObject{}));
        const Outcome outcome = call(
            c->request(test.path, test.method, test.body, test.token, test.authenticated, test.accountID, test.extra));
        ASSERT_TRUE(outcome.object) << test.name;
        const FakeRequest& sent = fake.requests().constLast();
        EXPECT_EQ(sent.method, test.method.toUtf8()) << test.name;
        EXPECT_EQ(sent.target, test.target) << test.name;

        std::map<QByteArray, QByteArray> ours;
        std::set<QByteArray> theirs;
        for (const auto& [name, value] : sent.headers) {
            const QByteArray key = lowered(name);
            EXPECT_FALSE(ours.count(key) || theirs.count(key)) << test.name << ": twice " << key.toStdString();
            if (transport.count(key) || (key == "content-length" && test.body))
                theirs.insert(key);
            else
                ours[key] = value;
        }
        EXPECT_EQ(ours, test.headers) << test.name;
        if (test.body) {
            EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(),
                      QJsonDocument::fromJson(JSON(*test.body).data()).object())
                << test.name;
            EXPECT_FALSE(sent.body.contains('\n')) << test.name;
        } else {
            EXPECT_TRUE(sent.body.isEmpty()) << test.name;
        }
    }
}

TEST_F(AccountRequestTest, PathSegmentsCannotRetargetARequest)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("x?all=1"), QStringLiteral("x%3Fall%3D1")},
        {QStringLiteral("../me"), QStringLiteral("..%2Fme")},
        {QStringLiteral("a#b"), QStringLiteral("a%23b")},
        {QStringLiteral("a b/é%"), QStringLiteral("a%20b%2F%C3%A9%25")},
        {QStringLiteral("A-z_0.9~"), QStringLiteral("A-z_0.9~")},
        // Dot-segments: QUrl would decode "%2E" and resolve them.
        {QStringLiteral(".."), QStringLiteral("%252E%252E")},
        {QStringLiteral("."), QStringLiteral("%252E")},
        {QStringLiteral("..."), QStringLiteral("%252E%252E%252E")},
    };
    const auto c = client();
    c->setStoredToken(kStoredToken);
    for (const auto& [id, segment] : cases) {
        EXPECT_EQ(AccountClient::pathSegment(id), segment) << id.toStdString();
        call(c->request(QStringLiteral("/guest/claims/") + AccountClient::pathSegment(id) + QStringLiteral("/ack"),
                        QStringLiteral("POST")));
        const FakeRequest& sent = fake.requests().constLast();
        EXPECT_EQ(sent.target, "/v1/guest/claims/" + segment.toUtf8() + "/ack") << id.toStdString();
        EXPECT_TRUE(sent.query().isEmpty()) << id.toStdString();
    }
}

TEST_F(AccountRequestTest, ABodyThatCannotBeWrittenIsThrownAndNothingIsSent)
{
    const auto c = client();
    const JSON::Object body{{QStringLiteral("n"), JSON(std::nan(""))}};
    EXPECT_THROW(runTask(c->request(QStringLiteral("/me/profile"), QStringLiteral("PATCH"), body)), veltrum::JSONError);
    EXPECT_TRUE(fake.requests().isEmpty());
    EXPECT_TRUE(accountEvents().isEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// What comes back

TEST_F(AccountRequestTest, ReplyBodiesThatAreNoObjectReadAsEmpty)
{
    const std::pair<FakeReply, JSON::Object> cases[] = {
        {FakeReply::raw(204, ""), {}},
        {FakeReply::raw(200, ""), {}},
        {FakeReply::raw(200, "[1,2]"), {}},
        {FakeReply::raw(200, "\"" + kReplyText.toUtf8() + "\""), {}},
        {FakeReply::raw(200, "{\"a\":"), {}},
        {FakeReply::json(201, QJsonObject{{"a", 1}}), {{QStringLiteral("a"), JSON(1)}}},
    };
    const auto c = client();
    for (const auto& [reply, expected] : cases) {
        fake.queue("POST", "/v1/auth/logout", reply);
        const Outcome outcome = call(c->request(QStringLiteral("/auth/logout"), QStringLiteral("POST")));
        ASSERT_TRUE(outcome.object) << reply.status << " " << reply.body.toStdString();
        EXPECT_EQ(*outcome.object, expected) << reply.body.toStdString();
    }
    EXPECT_EQ(accountEvents(), QStringList(std::size(cases), QStringLiteral("account/request_completed")));
}

TEST_F(AccountRequestTest, ARedirectIsTheReply)
{
    const QByteArray elsewhere = fake.origin().toString().toUtf8() + "/v1/elsewhere";
    fake.queue("GET", "/v1/me", FakeReply::raw(302, "").withHeader("Location", elsewhere));
    fake.queue(
        "GET", "/v1/me",
        FakeReply::json(307, QJsonObject{{"error", QJsonObject{{"code", "moved"}}}}).withHeader("Location", elsewhere));
    const auto c = client();

    const Outcome plain = get(*c, QStringLiteral("/me"));
    ASSERT_TRUE(plain.failure);
    EXPECT_EQ(plain.failure->code, QStringLiteral("service_unavailable"));
    const Outcome coded = get(*c, QStringLiteral("/me"));
    ASSERT_TRUE(coded.failure);
    EXPECT_EQ(coded.failure->code, QStringLiteral("moved"));

    EXPECT_EQ(fake.requests().size(), 2);
    EXPECT_EQ(fake.count("GET", "/v1/elsewhere"), 0);
    const auto records = accountRecords();
    ASSERT_EQ(records.size(), 2);
    for (const veltrum::LogRecord& record : records) {
        EXPECT_EQ(record.event, QStringLiteral("request_failed"));
        EXPECT_EQ(record.level, QStringLiteral("info"));
    }
    EXPECT_TRUE(c->online());
}

TEST_F(AccountRequestTest, CookiesAreNeitherKeptNorSent)
{
    fake.queue("GET", "/v1/me",
               FakeReply::json(200, QJsonObject{}).withHeader("Set-Cookie", "sid=" + kReplyText.toUtf8() + "; Path=/"));
    const auto c = client();
    get(*c, QStringLiteral("/me"));
    get(*c, QStringLiteral("/me"));
    ASSERT_EQ(fake.requests().size(), 2);
    EXPECT_EQ(fake.requests().at(1).header("Cookie"), std::nullopt);
    // The same connection carried both: the cookie was not lost to a new connection.
    EXPECT_EQ(fake.requests().at(0).connection, fake.requests().at(1).connection);
}

TEST_F(AccountRequestTest, ErrorRepliesCarryWhatTheServiceSaid)
{
    const QJsonObject profile{{"account_id", "acc-1"},
                              {"display_name", "Ann"},
                              {"revision", "7"},
                              {"created_at", "2026-01-01T00:00:00Z"},
                              {"updated_at", "2026-01-02T00:00:00Z"}};
    struct Case {
        const char* name;
        FakeReply reply;
        AccountFailure expected;
    };
    const auto failure = [](const char* code, qint64 retryAfter = 0, std::optional<int> tries = std::nullopt,
                            std::optional<QString> requestID = std::nullopt) {
        AccountFailure f{QString::fromLatin1(code)};
        f.retryAfter = retryAfter;
        f.triesLeft = tries;
        f.requestID = requestID;
        return f;
    };
    const QByteArray uuid = "5b0e9d8c-1f2a-4c3b-9d4e-6f7a8b9c0d1e";
    AccountFailure withProfile = failure("terms_update_required", 0, std::nullopt, QString::fromLatin1(uuid));
    withProfile.currentProfile =
        veltrum::UserProfile{QStringLiteral("acc-1"), QStringLiteral("Ann"), QStringLiteral("7"),
                             QStringLiteral("2026-01-01T00:00:00Z"), QStringLiteral("2026-01-02T00:00:00Z")};
    QJsonObject wrongProfile = profile;
    wrongProfile.remove("revision");
    const auto coded = [](int status, QJsonObject error, QJsonObject top = {}) {
        top.insert("error", error);
        return FakeReply::json(status, top).without("X-Request-ID");
    };
    const QList<Case> cases = {
        {"retry after 120",
         FakeReply::error(429, "rate_limited").without("X-Request-ID").withHeader("Retry-After", "120"),
         failure("rate_limited", 120)},
        {"retry after +5",
         FakeReply::error(429, "rate_limited").without("X-Request-ID").withHeader("Retry-After", "+5"),
         failure("rate_limited", 5)},
        {"retry after a date",
         FakeReply::error(503, "maintenance")
             .without("X-Request-ID")
             .withHeader("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"),
         failure("maintenance", 0)},
        {"retry after beyond range",
         FakeReply::error(429, "rate_limited")
             .without("X-Request-ID")
             .withHeader("Retry-After", "99999999999999999999999"),
         failure("rate_limited", std::numeric_limits<qint64>::max())},
        {"tries as a number", coded(400, {{"code", "invalid_or_expired_code"}, {"attempts_remaining", 3}}),
         failure("invalid_or_expired_code", 0, 3)},
        {"tries as text", coded(400, {{"code", "invalid_or_expired_code"}, {"attempts_remaining", "3"}}),
         failure("invalid_or_expired_code")},
        {"tries as a fraction", coded(400, {{"code", "invalid_or_expired_code"}, {"attempts_remaining", 2.5}}),
         failure("invalid_or_expired_code")},
        {"tries as a Boolean", coded(400, {{"code", "invalid_or_expired_code"}, {"attempts_remaining", true}}),
         failure("invalid_or_expired_code")},
        {"code not text", coded(400, {{"code", 12}}), failure("service_unavailable")},
        {"error not an object", FakeReply::json(400, QJsonObject{{"error", "weak_password"}}).without("X-Request-ID"),
         failure("service_unavailable")},
        {"no JSON at all", FakeReply::raw(502, "<html>" + kReplyText.toUtf8()).without("X-Request-ID"),
         failure("service_unavailable")},
        {"request id and current profile",
         coded(409, {{"code", "terms_update_required"}}, {{"current", profile}}).withHeader("X-Request-ID", uuid),
         withProfile},
        {"current that is no profile", coded(409, {{"code", "terms_update_required"}}, {{"current", wrongProfile}}),
         failure("terms_update_required")},
    };
    const auto c = client();
    for (const Case& test : cases) {
        fake.queue("POST", "/v1/auth/email-challenges", test.reply);
        const Outcome outcome = call(c->request(QStringLiteral("/auth/email-challenges"), QStringLiteral("POST"),
                                                JSON::Object{{QStringLiteral("email"), kBodyText}}));
        ASSERT_TRUE(outcome.failure) << test.name;
        EXPECT_EQ(*outcome.failure, test.expected)
            << test.name << ": " << outcome.failure->code.toStdString() << " " << outcome.failure->retryAfter;
    }
    EXPECT_FALSE(c->expired());
    const auto records = accountRecords();
    ASSERT_EQ(records.size(), cases.size());
    for (const veltrum::LogRecord& record : records) {
        EXPECT_EQ(record.event, QStringLiteral("request_failed"));
        EXPECT_EQ(record.level, QStringLiteral("warn"));
    }
    EXPECT_EQ(records.at(11).requestID, QString::fromLatin1(uuid));
}

TEST(AccountRetryAfter, OnlySignedDigitsCount)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    const std::pair<const char*, qint64> cases[] = {
        {"120", 120},
        {"+5", 5},
        {"-7", -7},
        {"007", 7},
        {" 5", 0},
        {"5 ", 0},
        {"5s", 0},
        {"+", 0},
        {"", 0},
        {"1.5", 0},
        {"Wed, 21 Oct 2026 07:28:00 GMT", 0},
        {"9223372036854775807", max},
        {"9223372036854775808", max},
        {"99999999999999999999999", max},
        {"-9223372036854775808", min},
        {"-9223372036854775809", min},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(AccountClient::retryAfter(text), seconds) << '"' << text << '"';
}

// ---------------------------------------------------------------------------------------------------------
// The client's flags

TEST_F(AccountRequestTest, OnlyARejectionOfTheStoredSessionMarksItExpired)
{
    struct Case {
        const char* name;
        const char* code;
        std::optional<QString> token;
        bool authenticated;
        bool replaceStoredMeanwhile;
        bool expired;
    };
    const Case cases[] = {
        {"stored session rejected", "unauthorized", {}, true, false, true},
        {"stored session revoked", "session_revoked", {}, true, false, true},
        {"stored session expired", "session_expired", {}, true, false, true},
        {"account disabled", "account_disabled", {}, true, false, true},
        {"another code", "terms_update_required", {}, true, false, false},
        {"own token rejected", "unauthorized", kOwnToken, true, false, false},
        {"unauthenticated", "unauthorized", {}, false, false, false},
        {"a newer session by the time it came", "unauthorized", {}, true, true, false},
    };
    for (const Case& test : cases) {
        const auto c = client();
        c->setStoredToken(kStoredToken);
        QSignalSpy changes(c.get(), &AccountClient::expiredChanged);
        auto hold = std::make_shared<ReplyHold>();
        fake.queue("GET", "/v1/me", FakeReply::error(401, QString::fromLatin1(test.code)).heldBy(hold));
        auto task =
            c->request(QStringLiteral("/me"), QStringLiteral("GET"), std::nullopt, test.token, test.authenticated);
        ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); })) << test.name;
        if (test.replaceStoredMeanwhile)
            c->setStoredToken(QStringLiteral("newer-session"));
        hold->release();
        const Outcome outcome = call(std::move(task));
        ASSERT_TRUE(outcome.failure) << test.name;
        EXPECT_EQ(outcome.failure->code, QString::fromLatin1(test.code)) << test.name;
        EXPECT_EQ(c->expired(), test.expired) << test.name;
        EXPECT_EQ(changes.size(), test.expired ? 1 : 0) << test.name;
    }
}

TEST_F(AccountRequestTest, ExpiredNotifiesOnlyOnChangeAndFollowsTheStoredToken)
{
    const auto c = client();
    c->setStoredToken(kStoredToken);
    QSignalSpy changes(c.get(), &AccountClient::expiredChanged);
    fake.queue("GET", "/v1/me", FakeReply::error(401, "unauthorized"));
    fake.queue("GET", "/v1/me", FakeReply::error(401, "session_expired"));
    get(*c, QStringLiteral("/me"));
    get(*c, QStringLiteral("/me"));
    EXPECT_TRUE(c->expired());
    EXPECT_EQ(changes.size(), 1);

    // The session is gone from the store: the same answer now says nothing is expired.
    c->setStoredToken(std::nullopt);
    fake.queue("GET", "/v1/me", FakeReply::error(401, "unauthorized"));
    get(*c, QStringLiteral("/me"));
    EXPECT_FALSE(c->expired());
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(fake.requests().constLast().header("Authorization"), std::nullopt);
}

TEST_F(AccountRequestTest, OnlineFollowsTheLastExchangeOfTheCurrentGeneration)
{
    const auto c = client();
    QSignalSpy changes(c.get(), &AccountClient::onlineChanged);
    fake.dropAll("GET", "/v1/me");
    EXPECT_EQ(get(*c, QStringLiteral("/me")).failure, AccountFailure(QStringLiteral("offline")));
    EXPECT_FALSE(c->online());
    fake.stopDropping("GET", "/v1/me");

    // An answer to a request of the previous generation says nothing about this one.
    auto hold = std::make_shared<ReplyHold>();
    fake.queue("GET", "/v1/me", FakeReply::json(200, QJsonObject{}).heldBy(hold));
    auto task = c->request(QStringLiteral("/me"), QStringLiteral("GET"));
    ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));
    c->beginNewGeneration();
    hold->release();
    EXPECT_TRUE(call(std::move(task)).object);
    EXPECT_FALSE(c->online());

    // Any answer of this generation, an error too, means the service was reached.
    fake.queue("GET", "/v1/me", FakeReply::error(500, "internal"));
    EXPECT_EQ(get(*c, QStringLiteral("/me")).failure->code, QStringLiteral("internal"));
    EXPECT_TRUE(c->online());
    EXPECT_EQ(changes.size(), 2);

    // Nor does a failed send of the previous generation.
    const auto short_ = client(fake.origin().toString(), session(300));
    auto held = std::make_shared<ReplyHold>();
    fake.queue("GET", "/v1/guest/me", FakeReply::json(200, QJsonObject{}).heldBy(held));
    auto late = short_->request(QStringLiteral("/guest/me"), QStringLiteral("GET"));
    ASSERT_TRUE(pumpUntil([&] { return held->waiting(); }));
    short_->beginNewGeneration();
    EXPECT_EQ(call(std::move(late)).failure, AccountFailure(QStringLiteral("offline")));
    EXPECT_TRUE(short_->online());
    held->release();
}

TEST_F(AccountRequestTest, AServiceThatCannotBeReachedIsOffline)
{
    const std::unique_ptr<TestCertificate> stranger = TestCertificate::make();
    FakeAccountService impostor(*stranger);
    fake.dropAll("GET", "/v1/dropped");
    auto hold = std::make_shared<ReplyHold>();
    fake.queue("GET", "/v1/held", FakeReply::json(200, QJsonObject{}).heldBy(hold));
    auto quiet = std::make_shared<ReplyHold>();
    fake.queue("GET", "/v1/quiet", FakeReply::json(200, QJsonObject{}).heldBy(quiet));
    // Headers that promise more body than ever comes: the deadline cuts the reply off after its status.
    fake.queue("GET", "/v1/cut", FakeReply::raw(200, "{}").withHeader("Content-Length", "4096"));

    struct Case {
        const char* name;
        QString origin;
        QString path;
        int deadlineMs = 400;
        int inactivityMs = AccountSession::defaultInactivityTimeoutMs;
    };
    const Case cases[] = {
        {"refused connection", FakeAccountService::closedOrigin().toString(), QStringLiteral("/me")},
        {"dropped connection", fake.origin().toString(), QStringLiteral("/dropped")},
        {"certificate of another authority", impostor.origin().toString(), QStringLiteral("/me")},
        {"reply held past the deadline", fake.origin().toString(), QStringLiteral("/held")},
        {"reply cut off after its status", fake.origin().toString(), QStringLiteral("/cut")},
        {"nothing moving past the inactivity time-out", fake.origin().toString(), QStringLiteral("/quiet"),
         AccountSession::defaultDeadlineMs, 300},
    };
    for (const Case& test : cases) {
        const int before = int(accountRecords().size());
        const auto c = client(test.origin, session(test.deadlineMs, test.inactivityMs));
        c->setStoredToken(kStoredToken);
        QSignalSpy changes(c.get(), &AccountClient::onlineChanged);
        const Outcome outcome = get(*c, test.path);
        ASSERT_TRUE(outcome.failure) << test.name;
        EXPECT_EQ(*outcome.failure, AccountFailure(QStringLiteral("offline"))) << test.name;
        EXPECT_FALSE(c->online()) << test.name;
        EXPECT_EQ(changes.size(), 1) << test.name;
        EXPECT_FALSE(c->expired()) << test.name;

        const auto records = accountRecords().mid(before);
        ASSERT_EQ(records.size(), 1) << test.name;
        EXPECT_EQ(records.at(0).event, QStringLiteral("request_unavailable")) << test.name;
        EXPECT_EQ(records.at(0).level, QStringLiteral("warn")) << test.name;
        EXPECT_TRUE(records.at(0).operationID) << test.name;
        EXPECT_EQ(records.at(0).requestID, std::nullopt) << test.name;
        EXPECT_EQ(records.at(0).durationMs, std::nullopt) << test.name;
    }
    EXPECT_TRUE(impostor.requests().isEmpty());
    hold->release();
    quiet->release();
}

TEST_F(AccountRequestTest, EveryExchangeLogsOneLineWithItsIds)
{
    const QByteArray requestID = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
    fake.queue("GET", "/v1/me",
               FakeReply::json(200, QJsonObject{{"email", kReplyText}}).withHeader("X-Request-ID", requestID));
    fake.queue("GET", "/v1/me", FakeReply::error(403, "account_disabled").without("X-Request-ID"));
    const auto c = client();
    c->setStoredToken(kStoredToken);
    get(*c, QStringLiteral("/me"));
    get(*c, QStringLiteral("/me"));

    const auto records = accountRecords();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).event, QStringLiteral("request_completed"));
    EXPECT_EQ(records.at(0).level, QStringLiteral("info"));
    EXPECT_EQ(records.at(0).requestID, QString::fromLatin1(requestID));
    EXPECT_EQ(records.at(1).event, QStringLiteral("request_failed"));
    EXPECT_EQ(records.at(1).level, QStringLiteral("warn"));
    EXPECT_EQ(records.at(1).requestID, std::nullopt);
    for (const veltrum::LogRecord& record : records) {
        EXPECT_TRUE(record.operationID);
        ASSERT_TRUE(record.durationMs);
        EXPECT_GE(*record.durationMs, 0);
        EXPECT_EQ(record.detail, std::nullopt);
    }
    EXPECT_NE(records.at(0).operationID, records.at(1).operationID);
}

// ---------------------------------------------------------------------------------------------------------
// The program's own session

TEST_F(AccountRequestTest, OnlyADevelopmentBuildTrustsTheTestAuthority)
{
    TempDir dir;
    const QString authority = dir.write(QStringLiteral("ca.pem"), TestCertificate::shared().authority().toPem());
    ScopedEnv env("PELMORA_TEST_CA", authority.toUtf8());
    const BundleInfo development(JSON::Object{{QStringLiteral("PelmoraBuildChannel"), QStringLiteral("dev")}});
    const BundleInfo release(JSON::Object{{QStringLiteral("PelmoraBuildChannel"), QStringLiteral("release")}});

    const QSslConfiguration devTls = AccountSession::standardTls(development);
    EXPECT_TRUE(devTls.caCertificates().contains(TestCertificate::shared().authority()));
    for (const QSslCertificate& system : QSslConfiguration::systemCaCertificates())
        ASSERT_TRUE(devTls.caCertificates().contains(system)) << "the system's certificates were replaced";
    EXPECT_EQ(devTls.peerVerifyMode(), QSslSocket::VerifyPeer);
    EXPECT_FALSE(AccountSession::standardTls(release).caCertificates().contains(TestCertificate::shared().authority()));

    fake.queue("GET", "/v1/auth/policy", FakeReply::json(200, QJsonObject{{"min", 8}}));
    const auto trusted = client(fake.origin().toString(), AccountSession::standard(development));
    const Outcome reached = get(*trusted, QStringLiteral("/auth/policy"));
    ASSERT_TRUE(reached.object);
    EXPECT_EQ(reached.object->value(QStringLiteral("min")).integer(), 8);

    const auto untrusted = client(fake.origin().toString(), AccountSession::standard(release));
    EXPECT_EQ(get(*untrusted, QStringLiteral("/auth/policy")).failure, AccountFailure(QStringLiteral("offline")));
    EXPECT_EQ(fake.requests().size(), 1);
}

TEST(AccountSessionDefaults, TimeOutsOfTheProgramsSession)
{
    const auto session = AccountSession::standard(BundleInfo());
    EXPECT_EQ(session->inactivityTimeoutMs(), 20'000);
    EXPECT_EQ(session->deadlineMs(), 60'000);
}

} // namespace
