// The fake account service seen from a plain QNetworkAccessManager that trusts the test authority only,
// the way the account client will see it.

#include "FakeAccountService.h"
#include "EventPump.h"
#include "QtPrinters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <algorithm>

using namespace pelmora::test;

namespace {

// What one request gave the client, copied out of the reply by finish so that the tests compare
// plain values. A status that is not valid turns into 0 with toInt, so a request without an answer
// also fails a status check clearly.
struct Exchange {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QVariant status; // invalid when no HTTP reply arrived
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    // The last header of that name wins, whatever its case. An absent header and an empty one both
    // give an empty array; headerCount tells them apart.
    QByteArray header(const QByteArray& name) const
    {
        QByteArray value;
        for (const auto& [key, v] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                value = v;
        return value;
    }
    int headerCount(const QByteArray& name) const
    {
        return static_cast<int>(std::count_if(headers.cbegin(), headers.cend(), [&](const auto& h) {
            return h.first.compare(name, Qt::CaseInsensitive) == 0;
        }));
    }
};

// Members are destroyed in reverse order, so the client and its connections go before the service
// they talk to. The one client is kept for a whole test, which lets its requests share a
// connection.
class FakeAccountServiceTest : public ::testing::Test {
protected:
    QNetworkReply* start(const QByteArray& method, const QString& target, const QByteArray& body = {},
                         const HeaderList& headers = {})
    {
        return startOn(network, fake.origin(), method, target, body, headers);
    }

    static QNetworkReply*
    startOn(QNetworkAccessManager& manager, const QUrl& origin, const QByteArray& method, const QString& target,
            const QByteArray& body = {}, const HeaderList& headers = {},
            std::optional<QSslConfiguration> tls = TestCertificate::shared().clientConfiguration())
    {
        // Joined as text, so an escape such as %2B in the target goes out as it was written. The
        // origin has to come without a trailing slash, since targets begin with one.
        QNetworkRequest request(QUrl(origin.toString() + target));
        // Without a configuration the request keeps Qt's default one, which does not know the test
        // authority, and the handshake fails.
        if (tls)
            request.setSslConfiguration(*tls);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // A custom request takes the method as bytes, so one helper covers GET, POST and DELETE,
        // with or without a body.
        return manager.sendCustomRequest(request, method, body);
    }

    static Exchange finish(QNetworkReply* reply)
    {
        // The reply makes progress only while events are processed. EXPECT is used because ASSERT
        // cannot leave a function that returns a value; if the wait fails, the exchange holds
        // whatever the reply has so far.
        EXPECT_TRUE(pumpUntil([reply] { return reply->isFinished(); }));
        Exchange exchange;
        exchange.error = reply->error();
        exchange.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A reply that failed may be closed already, and reading a closed device only yields a Qt
        // warning.
        if (reply->isOpen())
            exchange.body = reply->readAll();
        exchange.headers = reply->rawHeaderPairs();
        return exchange;
    }

    // Returns only once the exchange is over, so consecutive calls never overlap and the service
    // logs them in the order of the calls.
    Exchange send(const QByteArray& method, const QString& target, const QByteArray& body = {},
                  const HeaderList& headers = {})
    {
        return finish(start(method, target, body, headers));
    }

    FakeAccountService fake;
    QNetworkAccessManager network;
};

// Text that is not a JSON object gives an empty object, so a comparison with an expected one fails
// instead of crashing.
QJsonObject jsonObject(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

const QJsonObject notFound{{"error", QJsonObject{{"code", "not_found"}}}};

TEST_F(FakeAccountServiceTest, QueuedRepliesAnswerTheirRouteInOrderWithTheirStatusHeadersAndBodies)
{
    const struct {
        const char* name;
        FakeReply reply;
        int status;
        QByteArray body;
        QByteArray contentType;
        QByteArray requestID; // empty: no header at all
        QByteArray retryAfter;
    } cases[] = {
        {"JSON object", FakeReply::json(200, QJsonObject{{"id", "A1"}}), 200, R"({"id":"A1"})", "application/json",
         "req-1", ""},
        {"empty body", FakeReply::raw(204, ""), 204, "", "application/json", "req-2", ""},
        {"error with headers that replace the defaults",
         FakeReply::error(429, "rate_limited").withHeader("Retry-After", "120").withHeader("x-request-id", "abc"), 429,
         R"({"error":{"code":"rate_limited"}})", "application/json", "abc", "120"},
        {"invalid JSON as text", FakeReply::raw(500, "{not json").withHeader("Content-Type", "text/plain"), 500,
         "{not json", "text/plain", "req-4", ""},
        {"array, after a delay", FakeReply::json(200, QJsonArray{1, 2}).delayedBy(30), 200, "[1,2]", "application/json",
         "req-5", ""},
        {"scalar without a request id", FakeReply::raw(200, "42").without("X-Request-ID"), 200, "42",
         "application/json", "", ""},
    };
    // Everything is queued before the first request goes out; only then does the second loop prove
    // that replies are taken first in, first out.
    for (const auto& c : cases)
        fake.queue("GET", "/v1/me", c.reply);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Exchange exchange = send("GET", "/v1/me");
        EXPECT_EQ(exchange.status.toInt(), c.status);
        EXPECT_EQ(exchange.body, c.body);
        EXPECT_EQ(exchange.header("Content-Type"), c.contentType);
        // A count of one also shows that withHeader replaces a default instead of adding to it:
        // the third case sets x-request-id in lower case and still only one such header arrives.
        EXPECT_EQ(exchange.headerCount("X-Request-ID"), c.requestID.isEmpty() ? 0 : 1);
        // The default id carries the number of the request, not of the ids handed out: the third
        // request answers with abc, and the fourth is req-4 all the same.
        EXPECT_EQ(exchange.header("X-Request-ID"), c.requestID);
        EXPECT_EQ(exchange.header("Retry-After"), c.retryAfter);
    }

    // The queue is used up: the route falls back to the default answer.
    const Exchange after = send("GET", "/v1/me");
    // The seventh request on a route that had six replies.
    EXPECT_EQ(after.status.toInt(), 404);
    EXPECT_EQ(jsonObject(after.body), notFound);
}

TEST_F(FakeAccountServiceTest, ARequestNothingWasScriptedForGetsNotFoundAndIsLoggedAllTheSame)
{
    fake.queue("GET", "/v1/me", FakeReply::json(200, QJsonObject{{"id", "A1"}}));

    // Same path, other method; and the queued path with a query: routes are method and path.
    const Exchange other = send("DELETE", "/v1/me");
    const Exchange withQuery = send("GET", "/v1/me?fields=all");

    EXPECT_EQ(other.status.toInt(), 404);
    EXPECT_EQ(other.header("Content-Type"), "application/json");
    EXPECT_EQ(jsonObject(other.body), notFound);
    // The reply was still there for this request, so the DELETE before it did not use it up, and
    // the query played no part in finding the route.
    EXPECT_EQ(withQuery.status.toInt(), 200);
    EXPECT_EQ(fake.count("DELETE", "/v1/me"), 1);
    // Counting goes by method and path as well: the request with ?fields=all is counted under the
    // bare path.
    EXPECT_EQ(fake.count("GET", "/v1/me"), 1);
}

TEST_F(FakeAccountServiceTest, TheLogKeepsWhatTheClientSentInArrivalOrder)
{
    // The accented letter takes two bytes in UTF-8, so a log that converted the body through a
    // narrower encoding would show up in the comparison below.
    const QByteArray body = R"({"schema":1,"since":"r+1/é"})";
    send("POST", "/v1/sync?since=a%2Bb&full=true", body,
         {{"Content-Type", "application/json"}, {"X-Pelmora-Account-ID", "ACC-1"}});
    send("GET", "/v1/sync?since=7");
    send("GET", "/v1/me");

    // Stops the test here if a request is missing, because the lines below index into the log.
    ASSERT_EQ(fake.requests().size(), 3);
    const FakeRequest& post = fake.requests()[0];
    EXPECT_EQ(post.number, 1);
    EXPECT_EQ(post.method, "POST");
    // Target and query stay encoded. Decoded, a%2Bb would read a+b and could no longer be told
    // from a plus sign the client sent unescaped.
    EXPECT_EQ(post.target, "/v1/sync?since=a%2Bb&full=true");
    EXPECT_EQ(post.path(), "/v1/sync");
    EXPECT_EQ(post.query(), "since=a%2Bb&full=true");
    EXPECT_EQ(post.header("x-pelmora-account-id"), "ACC-1");
    EXPECT_EQ(post.header("CONTENT-TYPE"), "application/json");
    // A header that was not sent gives nullopt, which keeps it distinct from one sent with an
    // empty value.
    EXPECT_EQ(post.header("Authorization"), std::nullopt);
    EXPECT_EQ(post.body, body);
    EXPECT_EQ(post.json().value("since").toString(), QString::fromUtf8("r+1/é"));

    // The lookup ignores both query and method: of the two requests on /v1/sync, the POST with
    // number 1 and the GET with number 2, it returns the later one.
    EXPECT_EQ(fake.lastRequest("/v1/sync")->target, "/v1/sync?since=7");
    EXPECT_EQ(fake.lastRequest("/v1/sync")->number, 2);
    EXPECT_FALSE(fake.lastRequest("/v1/guest/me").has_value());
    EXPECT_EQ(fake.count("POST", "/v1/sync"), 1);
    EXPECT_EQ(fake.count("GET", "/v1/sync"), 1);
    EXPECT_EQ(fake.count("GET", "/v1/me"), 1);
    EXPECT_TRUE(fake.requests()[2].body.isEmpty());
}

TEST_F(FakeAccountServiceTest, AHeldReplyWaitsForItsReleaseWhileOtherRequestsAreAnswered)
{
    // Constant, so heldBy leaves it as it is and each case can queue the same reply with a hold of
    // its own.
    const FakeReply original = FakeReply::json(201, QJsonObject{{"session_token", "old"}});
    const FakeReply replacement = FakeReply::error(409, "guest_provision_conflict");
    const struct {
        const char* name;
        bool releaseBeforeArrival;
        std::optional<FakeReply> replacement;
        int status;
        QByteArray body;
    } cases[] = {
        {"released", false, std::nullopt, 201, original.body},
        {"released with another reply", false, replacement, 409, replacement.body},
        {"released before the request came", true, replacement, 409, replacement.body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case takes the held request alone, which is why the id below is
        // always req-1 and the count always 1.
        FakeAccountService service;
        fake.queue("GET", "/v1/me", FakeReply::json(200, QJsonObject{{"id", "A1"}}));
        const auto hold = std::make_shared<ReplyHold>();
        service.queue("POST", "/v1/guest/sessions", original.heldBy(hold));
        // A hold remembers a release that comes before any request, together with the replacement,
        // so the reply is then sent without waiting.
        if (c.releaseBeforeArrival)
            c.replacement ? hold->release(*c.replacement) : hold->release();

        QNetworkReply* held = startOn(network, service.origin(), "POST", "/v1/guest/sessions", "{}");
        if (!c.releaseBeforeArrival) {
            // Once this is true the request has arrived and its reply is parked. Releasing earlier
            // would turn the case into the one released before arrival.
            ASSERT_TRUE(pumpUntil([&] { return hold->waiting(); }));
            // The fake is not blocked by the hold: another request is answered meanwhile.
            EXPECT_EQ(send("GET", "/v1/me").status.toInt(), 200);
            // Checked after the other exchange has run its course, so the held reply had time to
            // slip through if the hold did not stop it.
            EXPECT_FALSE(held->isFinished());
            c.replacement ? hold->release(*c.replacement) : hold->release();
        }

        const Exchange exchange = finish(held);
        EXPECT_EQ(exchange.status.toInt(), c.status);
        EXPECT_EQ(exchange.body, c.body);
        EXPECT_EQ(exchange.header("X-Request-ID"), "req-1");
        EXPECT_FALSE(hold->waiting());
        EXPECT_EQ(service.count("POST", "/v1/guest/sessions"), 1);
    }
}

TEST_F(FakeAccountServiceTest, KeepAliveCarriesSeveralRequestsOnOneConnectionUntilEitherSideAsksToClose)
{
    // Here the server side asks for the close; the third request below does it from the client
    // side.
    fake.queue("GET", "/v1/b", FakeReply::json(200, QJsonObject{}).withHeader("Connection", "close"));

    send("GET", "/v1/a");
    send("GET", "/v1/a");
    send("GET", "/v1/a", {}, {{"Connection", "close"}});
    send("GET", "/v1/a");
    send("GET", "/v1/b");
    send("GET", "/v1/a");

    QList<int> connections;
    for (const FakeRequest& request : fake.requests())
        connections.append(request.connection);
    // Requests 1 to 3 share connection 1, and the third closes it. Request 4 opens connection 2,
    // request 5 is answered on it with a close, and request 6 needs connection 3. The unscripted
    // /v1/a shows that a 404 keeps the connection open too.
    EXPECT_EQ(connections, (QList<int>{1, 1, 1, 2, 2, 3}));
}

TEST_F(FakeAccountServiceTest, HandlersServeWhatNothingQueuedAnswers)
{
    // Returning nullopt passes the request on; when no handler takes it, the default not_found
    // answer follows.
    fake.addHandler([](const FakeRequest& request) -> std::optional<FakeReply> {
        if (request.method != "GET" || !request.path().startsWith("/v1/guest/claims/"))
            return std::nullopt;
        // sizeof counts the terminating zero, hence the minus one: the prefix has 17 characters,
        // and mid(17) leaves op-1.
        const QString id = QString::fromUtf8(request.path().mid(int(sizeof("/v1/guest/claims/")) - 1));
        return FakeReply::json(200, QJsonObject{{"operation_id", id}, {"status", "committed"}});
    });
    // Queued after the handler was added and yet served first: a queued reply goes before a
    // handler, whatever the order of the two calls.
    fake.queue("GET", "/v1/guest/claims/op-1", FakeReply::error(404, "guest_claim_not_found"));

    const Exchange queued = send("GET", "/v1/guest/claims/op-1");
    const Exchange handled = send("GET", "/v1/guest/claims/op-1");
    const Exchange unknown = send("POST", "/v1/guest/claims");

    EXPECT_EQ(queued.status.toInt(), 404);
    EXPECT_EQ(jsonObject(queued.body).value("error").toObject().value("code").toString(), "guest_claim_not_found");
    EXPECT_EQ(handled.status.toInt(), 200);
    EXPECT_EQ(jsonObject(handled.body).value("operation_id").toString(), "op-1");
    // A handler's reply gets the same default headers as a queued one, numbered by the request.
    EXPECT_EQ(handled.header("X-Request-ID"), "req-2");
    EXPECT_EQ(jsonObject(unknown.body), notFound);
}

TEST_F(FakeAccountServiceTest, QtSendsADroppedRequestAgainSoOnlyDroppingEveryAttemptMakesItFail)
{
    const QByteArray body = R"({"key":"k1"})";
    // Qt's client repeats a request by itself when the connection closes before an answer. The
    // first attempt uses up this reply, and the second, on a new connection, gets the 201.
    fake.queue("POST", "/v1/guest/sessions", FakeReply::dropped());
    fake.queue("POST", "/v1/guest/sessions", FakeReply::json(201, QJsonObject{{"account_id", "g1"}}));

    const Exchange survived = send("POST", "/v1/guest/sessions", body);

    EXPECT_EQ(survived.status.toInt(), 201);
    ASSERT_EQ(fake.requests().size(), 2);
    // The repeated attempt must carry the whole body again, not an empty or partly read one.
    EXPECT_EQ(fake.requests()[1].body, body);
    EXPECT_NE(fake.requests()[1].connection, fake.requests()[0].connection);

    // Takes precedence over the queue: the reply queued next is not used by any dropped attempt
    // and is still there after stopDropping.
    fake.dropAll("POST", "/v1/guest/sessions");
    fake.queue("POST", "/v1/guest/sessions", FakeReply::json(201, QJsonObject{{"account_id", "g2"}}));
    const int attemptsBefore = fake.count("POST", "/v1/guest/sessions");
    const Exchange dropped = send("POST", "/v1/guest/sessions", body);

    EXPECT_EQ(dropped.error, QNetworkReply::RemoteHostClosedError);
    EXPECT_FALSE(dropped.status.isValid());
    // Only more than before, since how often Qt tries again is its own affair.
    EXPECT_GT(fake.count("POST", "/v1/guest/sessions"), attemptsBefore);

    fake.stopDropping("POST", "/v1/guest/sessions");
    const Exchange afterwards = send("POST", "/v1/guest/sessions", body);
    EXPECT_EQ(jsonObject(afterwards.body).value("account_id").toString(), "g2");
}

// Every way the client is meant to see "offline": an error and no HTTP status. Whether the fake saw the
// request tells a refused connection or handshake from a request that was lost on the way back.
TEST_F(FakeAccountServiceTest, TheWaysToLookOfflineGiveAnErrorWithoutStatus)
{
    // Declared before the service that is given a reference to it, so that it is destroyed after
    // it.
    const std::unique_ptr<TestCertificate> otherAuthority = TestCertificate::make();
    FakeAccountService strangerService(*otherAuthority);
    // If the client accepted the foreign certificate, it would get this 200 and the case would
    // fail on its valid status.
    strangerService.queue("GET", "/v1/me", FakeReply::json(200, QJsonObject{}));
    fake.dropAll("POST", "/v1/auth/logout");
    const auto neverReleased = std::make_shared<ReplyHold>();
    fake.queue("GET", "/v1/guest/me", FakeReply::json(200, QJsonObject{}).heldBy(neverReleased));

    const struct {
        const char* name;
        std::function<QNetworkReply*(QNetworkAccessManager&)> start;
        const FakeAccountService* service;
        bool reachesTheService;
    } cases[] = {
        {"closed port",
         [&](QNetworkAccessManager& client) {
             // Nothing listens there; the fake is named as the service only to show that its log
             // does not grow.
             return startOn(client, FakeAccountService::closedOrigin(), "GET", "/v1/me");
         },
         &fake, false},
        {"client trusting the system's authorities only",
         [&](QNetworkAccessManager& client) {
             return startOn(client, fake.origin(), "GET", "/v1/me", {}, {}, std::nullopt);
         },
         &fake, false},
        {"certificate from another authority",
         [&](QNetworkAccessManager& client) { return startOn(client, strangerService.origin(), "GET", "/v1/me"); },
         &strangerService, false},
        {"dropped connection",
         [&](QNetworkAccessManager& client) { return startOn(client, fake.origin(), "POST", "/v1/auth/logout", "{}"); },
         &fake, true},
        {"reply held past the client's time-out",
         [&](QNetworkAccessManager& client) {
             // Built by hand because startOn has no parameter for a time-out. The 200 ms end the
             // exchange on the client's side, after the service has logged the request.
             QNetworkRequest request(QUrl(fake.origin().toString() + "/v1/guest/me"));
             request.setSslConfiguration(TestCertificate::shared().clientConfiguration());
             request.setTransferTimeout(200);
             return client.get(request);
         },
         &fake, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A client of its own: Qt's client keeps its connections to a host whatever the TLS settings.
        QNetworkAccessManager client;
        // Several cases share the fake and its log keeps growing, so each compares with the size
        // before its own request.
        const qsizetype before = c.service->requests().size();
        const Exchange exchange = finish(c.start(client));
        EXPECT_NE(exchange.error, QNetworkReply::NoError);
        EXPECT_FALSE(exchange.status.isValid()) << exchange.status.toInt();
        // Asks for growth and not for exactly one entry, because Qt may send the dropped request
        // more than once.
        EXPECT_EQ(c.service->requests().size() > before, c.reachesTheService);
    }
}

// Bytes that Qt's client does not send, written straight to an encrypted socket.
TEST_F(FakeAccountServiceTest, TheRequestReaderRefusesWhatItDoesNotSpeakAndKeepsPipelinedRequestsInOrder)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QList<QByteArray> statusLines;
        QList<QByteArray> logged; // targets
    } cases[] = {
        {"chunked body",
         "POST /v1/sync HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         {"HTTP/1.1 400"},
         {"/v1/sync"}},
        {"no request line", "hello\r\n\r\n", {"HTTP/1.1 400"}, {}},
        {"negative length", "POST /v1/me HTTP/1.1\r\nContent-Length: -1\r\n\r\n", {"HTTP/1.1 400"}, {}},
        {"header without a name", "GET /v1/me HTTP/1.1\r\n: x\r\n\r\n", {"HTTP/1.1 400"}, {}},
        {"two requests in one write",
         "POST /v1/a HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}GET /v1/b HTTP/1.1\r\nConnection: close\r\n\r\n",
         {"HTTP/1.1 404", "HTTP/1.1 404"},
         {"/v1/a", "/v1/b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAccountService service;
        QSslSocket socket;
        socket.setSslConfiguration(TestCertificate::shared().clientConfiguration());
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.origin().port());
        ASSERT_TRUE(pumpUntil([&] { return socket.isEncrypted(); })) << socket.errorString().toStdString();
        socket.write(c.bytes);
        // Each case must end with the service closing the connection: after a refusal by itself,
        // in the last case because the second request asks for it. What was received stays
        // readable afterwards.
        ASSERT_TRUE(pumpUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));

        // Bodies end without a line break, so a status line may follow one on the same line.
        const QByteArray received = socket.readAll();
        QList<QByteArray> statusLines;
        // Twelve bytes are the nine of "HTTP/1.1 " and the three digits of the status. Starting
        // one byte further on keeps the search from finding the same place again.
        for (qsizetype at = received.indexOf("HTTP/1.1 "); at >= 0; at = received.indexOf("HTTP/1.1 ", at + 1))
            statusLines.append(received.mid(at, 12));
        EXPECT_EQ(statusLines, c.statusLines);
        QList<QByteArray> logged;
        for (const FakeRequest& request : service.requests())
            logged.append(request.target);
        // The chunked request is refused but logged, as its request line and headers could be
        // read; the other refused ones leave no entry. In the last case Content-Length: 2 ends the
        // first request after {}, so the GET right behind it is read as a second one.
        EXPECT_EQ(logged, c.logged);
    }
}

} // namespace
