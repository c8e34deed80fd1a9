#pragma once

#include "TestCertificate.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslServer>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace pelmora::test {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One request as the fake account service received it.
struct FakeRequest {
    int number = 0;     // arrival order, from 1; the default "X-Request-ID" of its reply is "req-<number>"
    int connection = 0; // the connection that carried it, numbered from 1 in the order they were accepted
    QByteArray method;
    QByteArray target;  // the path with its query, exactly as received
    HeaderList headers; // in the order received
    QByteArray body;

    QByteArray path() const;  // the target up to the first "?"
    QByteArray query() const; // the target after the first "?"; empty when there is none
    // The first header of that name, compared without regard to letter case.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // The body read with QJsonDocument; a body that is not a JSON object fails the test and gives {}.
    QJsonObject json() const;
};

class ReplyHold;

// What the fake answers to one request. Every reply carries "Content-Type: application/json" and
// "X-Request-ID: req-<n>" unless it names those headers itself or leaves them out.
struct FakeReply {
    int status = 200;
    HeaderList headers;               // sent after the defaults; a name given here replaces the default of that name
    QList<QByteArray> withoutHeaders; // defaults that are not sent
    QByteArray body;
    std::shared_ptr<ReplyHold> hold;
    bool drop = false; // close the connection without a reply
    int delayMs = 0;   // wait before replying (or dropping), after any hold

    static FakeReply json(int status, const QJsonObject& body);
    static FakeReply json(int status, const QJsonArray& body);
    // Any bytes: an empty body, invalid JSON, a bare scalar.
    static FakeReply raw(int status, const QByteArray& body);
    // {"error": {"code": code}}
    static FakeReply error(int status, const QString& code);
    static FakeReply dropped();

    FakeReply withHeader(const QByteArray& name, const QByteArray& value) const;
    FakeReply without(const QByteArray& defaultHeader) const;
    FakeReply heldBy(std::shared_ptr<ReplyHold> hold) const;
    FakeReply delayedBy(int ms) const;
};

// Keeps a scripted reply back until the test releases it. A hold serves one request; released before
// its request arrives, it holds nothing.
class ReplyHold {
public:
    // A request has arrived and waits for its reply.
    bool waiting() const { return static_cast<bool>(m_send); }
    void release();
    // Sends the replacement instead of the reply that was held.
    void release(const FakeReply& replacement);

private:
    friend class FakeAccountService;
    std::function<void(const std::optional<FakeReply>&)> m_send;
    bool m_released = false;
    std::optional<FakeReply> m_replacement;
};

// The account service for tests: HTTPS on 127.0.0.1 on a free port, in this process and on its event loop
// (no thread, so scripting and holds need no locks). It answers the replies a test queued per route
// (method and path without query, in the order queued), then asks the handlers, and otherwise answers
// 404 {"error": {"code": "not_found"}}. Every request is logged before it is answered, whatever is answered.
//
// It speaks just enough HTTP/1.1 for Qt's client: Content-Length bodies, keep-alive and
// "Connection: close"; chunked request bodies are refused with 400. It reads and writes JSON through
// QJsonDocument only, never through the application's JSON code, so that a misreading shared by both
// sides cannot make them agree.
//
// Qt's client sends a request again by itself, up to three times, when its connection closes before any
// byte of the reply: a single dropped reply is then answered by whatever comes next for the route, and the
// log shows each attempt. dropAll() makes every attempt fail, and so the request.
class FakeAccountService : public QObject {
public:
    // A handler answers the requests it recognises and gives nullopt for the others.
    using Handler = std::function<std::optional<FakeReply>(const FakeRequest&)>;

    explicit FakeAccountService(const TestCertificate& certificate = TestCertificate::shared());
    ~FakeAccountService() override;

    // "https://127.0.0.1:<port>", without a trailing "/".
    QUrl origin() const;
    // An origin whose port was free a moment ago and has nothing listening on it: a closed port.
    static QUrl closedOrigin();

    void queue(const QByteArray& method, const QByteArray& path, const FakeReply& reply);
    void addHandler(Handler handler);
    // Closes the connection of every request to the route without a reply, ahead of anything queued,
    // until stopDropping().
    void dropAll(const QByteArray& method, const QByteArray& path);
    void stopDropping(const QByteArray& method, const QByteArray& path);

    const QList<FakeRequest>& requests() const { return m_requests; }
    // The last request whose path (without query) is this one, by any method.
    std::optional<FakeRequest> lastRequest(QByteArrayView path) const;
    int count(QByteArrayView method, QByteArrayView path) const;

private:
    struct Connection {
        QSslSocket* socket = nullptr;
        QByteArray received;
        // A reply is owed, or the connection is closing: further requests wait in `received`.
        bool replying = false;
        bool closeAfterReply = false;
    };

    void accept();
    void readRequests(int connection);
    FakeReply chooseReply(const FakeRequest& request);
    // Parks a held reply on its hold; otherwise delivers it.
    void respond(int connection, int requestNumber, const FakeReply& reply);
    // Waits out the delay, then drops the connection or writes the reply.
    void deliver(int connection, int requestNumber, const FakeReply& reply);
    void write(int connection, int requestNumber, const FakeReply& reply);
    void forget(int connection);

    QSslServer m_server;
    std::map<int, Connection> m_connections;
    int m_connectionCount = 0;
    std::map<std::pair<QByteArray, QByteArray>, QList<FakeReply>> m_queued;
    std::set<std::pair<QByteArray, QByteArray>> m_dropping;
    QList<Handler> m_handlers;
    QList<FakeRequest> m_requests;
};

} // namespace pelmora::test
