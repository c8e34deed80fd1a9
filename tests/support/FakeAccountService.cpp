/*
 * Plays an HTTPS account service on a loopback port, answering with scripted replies and logging
 * the requests it can parse. accept() numbers each connection, readRequests() cuts one request at
 * a time from its buffer, chooseReply() picks the answer, and respond(), deliver() and write()
 * send it, at once or after a hold or delay. Later steps carry the connection's number instead of
 * a pointer, so a late reply finds out that its client has gone. A connection's `replying` flag,
 * set when a request is taken, keeps the next one waiting until write() clears it.
 */
#include "FakeAccountService.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace pelmora::test {

namespace {

constexpr qsizetype maxHeadBytes = 64 * 1024;
constexpr qsizetype maxBodyBytes = 16 * 1024 * 1024;

bool sameHeaderName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first match wins when a header is repeated.
std::optional<QByteArray> headerValue(const HeaderList& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers)
        if (sameHeaderName(key, name))
            return value;
    return std::nullopt;
}

// Reads a comma-separated list without regard to case: `keep-alive, Close` lists `close`.
bool listsToken(const std::optional<QByteArray>& value, QByteArrayView token)
{
    if (!value)
        return false;
    for (const QByteArray& item : value->split(','))
        if (sameHeaderName(item.trimmed(), token))
            return true;
    return false;
}

// The request line and the header lines, each ending in CRLF, without the blank line after them; nullopt
// when they are not HTTP/1.x as Qt's client writes it.
std::optional<FakeRequest> readRequestHead(const QByteArray& head, bool* http10)
{
    QList<QByteArray> lines = head.split('\n');
    lines.removeLast(); // what follows the last line's CRLF: nothing
    for (QByteArray& line : lines) {
        if (!line.endsWith('\r'))
            return std::nullopt;
        line.chop(1);
    }
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[1].startsWith('/') ||
        (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0"))
        return std::nullopt;
    FakeRequest request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    *http10 = requestLine[2] == "HTTP/1.0";
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        // A blank before the colon is refused, and with it a folded continuation line, which
        // begins with one.
        if (colon <= 0 || line.left(colon).contains(' ') || line.left(colon).contains('\t'))
            return std::nullopt;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return request;
}

// A Content-Length of digits only; nullopt for anything else, or for a body beyond the fake's limit.
std::optional<qsizetype> readContentLength(const FakeRequest& request)
{
    const std::optional<QByteArray> value = request.header("Content-Length");
    if (!value)
        return 0;
    // Nine digits always fit the integer, so the conversion below cannot overflow before the limit
    // is applied. The digit check is needed because toLongLong() would also accept a sign.
    if (value->isEmpty() || value->size() > 9)
        return std::nullopt;
    for (char c : *value)
        if (c < '0' || c > '9')
            return std::nullopt;
    const qsizetype length = value->toLongLong();
    return length <= maxBodyBytes ? std::optional<qsizetype>(length) : std::nullopt;
}

// What takeRequest() found. `request` is filled in for Chunked and Complete only.
struct NextRequest {
    enum Framing { Incomplete, Malformed, Chunked, Complete };
    explicit NextRequest(Framing f, FakeRequest r = {}, bool close = false)
        : framing(f), request(std::move(r)), closeAfterReply(close)
    {
    }
    Framing framing;
    FakeRequest request;
    bool closeAfterReply;
};

// Takes the next request off the front of the bytes received on a connection. A chunked request is
// taken with the rest of the bytes, since where it ends is not read.
NextRequest takeRequest(QByteArray& received)
{
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    // Without the blank line the head may still be arriving, so it is Incomplete until the buffer
    // passes the limit. A head end found beyond the limit means the buffer is beyond it too, so
    // one size test serves both cases.
    if (headEnd < 0 || headEnd > maxHeadBytes)
        return NextRequest(received.size() > maxHeadBytes ? NextRequest::Malformed : NextRequest::Incomplete);
    bool http10 = false;
    // The two extra bytes keep the CRLF of the last header line, which readRequestHead() expects
    // on every line.
    std::optional<FakeRequest> request = readRequestHead(received.left(headEnd + 2), &http10);
    const std::optional<qsizetype> length = request ? readContentLength(*request) : std::nullopt;
    if (!request || !length)
        return NextRequest(NextRequest::Malformed);

    const bool chunked = request->header("Transfer-Encoding").has_value();
    const qsizetype bodyStart = headEnd + 4;
    if (chunked) {
        received.clear();
    } else {
        // Nothing has been removed yet, so the same head is simply parsed again when more bytes
        // arrive.
        if (received.size() < bodyStart + *length)
            return NextRequest(NextRequest::Incomplete);
        request->body = received.mid(bodyStart, *length);
        // Bytes after the body stay in the buffer as the start of the next request.
        received.remove(0, bodyStart + *length);
    }
    // A chunked request has to end the connection, because the bytes dropped above may have held
    // part of a later request.
    const bool close = http10 || chunked || listsToken(request->header("Connection"), "close");
    return NextRequest(chunked ? NextRequest::Chunked : NextRequest::Complete, *request, close);
}

} // namespace

// For `/a?b=c` this is `/a`, and query() is `b=c`. Queued replies, drops and the log searches
// match on this part, so they must be given paths without a query.
QByteArray FakeRequest::path() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray FakeRequest::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

std::optional<QByteArray> FakeRequest::header(QByteArrayView name) const
{
    return headerValue(headers, name);
}

// A body that is not an object fails the running test but does not stop it; the caller goes on
// with an empty object.
QJsonObject FakeRequest::json() const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (!document.isObject())
        ADD_FAILURE() << method.toStdString() << ' ' << target.toStdString()
                      << " does not carry a JSON object: " << body.toStdString();
    return document.object();
}

FakeReply FakeReply::json(int status, const QJsonObject& body)
{
    return raw(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

FakeReply FakeReply::json(int status, const QJsonArray& body)
{
    return raw(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

FakeReply FakeReply::raw(int status, const QByteArray& body)
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

FakeReply FakeReply::error(int status, const QString& code)
{
    return json(status, QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}}}});
}

// deliver() aborts the socket on this flag, so the client gets no status line at all, though the
// request is in the log.
FakeReply FakeReply::dropped()
{
    FakeReply reply;
    reply.drop = true;
    return reply;
}

// Works on a copy, like the other modifiers, so a base reply can be reused. A Content-Type or
// X-Request-ID given here takes the place of the one write() would add.
FakeReply FakeReply::withHeader(const QByteArray& name, const QByteArray& value) const
{
    FakeReply reply = *this;
    reply.headers.append({name, value});
    return reply;
}

FakeReply FakeReply::without(const QByteArray& defaultHeader) const
{
    FakeReply reply = *this;
    reply.withoutHeaders.append(defaultHeader);
    return reply;
}

// A hold stores one callback, so replies that wait at the same time each need their own hold.
FakeReply FakeReply::heldBy(std::shared_ptr<ReplyHold> hold) const
{
    FakeReply reply = *this;
    reply.hold = std::move(hold);
    return reply;
}

FakeReply FakeReply::delayedBy(int ms) const
{
    FakeReply reply = *this;
    reply.delayMs = ms;
    return reply;
}

// May come before the request does: `m_released` then makes respond() send without waiting.
void ReplyHold::release()
{
    m_released = true;
    if (m_send) {
        const auto send = std::move(m_send);
        // Cleared before the call, so a second release sends nothing again.
        m_send = nullptr;
        send(m_replacement);
    }
}

void ReplyHold::release(const FakeReply& replacement)
{
    // Must be stored first, since release() hands it to the waiting callback.
    m_replacement = replacement;
    release();
}

FakeAccountService::FakeAccountService(const TestCertificate& certificate)
{
    m_server.setSslConfiguration(certificate.serverConfiguration());
    // The encrypted connection is handed over once its handshake has succeeded; a failed handshake
    // never reaches the request reader, so it logs nothing.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &FakeAccountService::accept);
    // Port 0 lets the system pick a free port, so services running side by side do not collide;
    // origin() reports the one chosen.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("FakeAccountService cannot listen on 127.0.0.1: " +
                                 m_server.errorString().toStdString());
}

FakeAccountService::~FakeAccountService()
{
    m_server.close();
    for (auto& [number, connection] : m_connections) {
        // abort() emits disconnected, and forget() would then erase the entry this loop is
        // standing on.
        connection.socket->disconnect(this);
        connection.socket->abort();
        delete connection.socket;
    }
}

QUrl FakeAccountService::origin() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()));
}

// The probe stops listening on return, which leaves an address where a moment ago nothing else was
// listening.
QUrl FakeAccountService::closedOrigin()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot find a free port on 127.0.0.1");
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort()));
}

// Replies for the same method and path are used up in the order they were queued, one per request.
void FakeAccountService::queue(const QByteArray& method, const QByteArray& path, const FakeReply& reply)
{
    m_queued[{method, path}].append(reply);
}

void FakeAccountService::addHandler(Handler handler)
{
    m_handlers.append(std::move(handler));
}

// Goes before queued replies and handlers. Replies already queued are not used up meanwhile and
// serve again after stopDropping().
void FakeAccountService::dropAll(const QByteArray& method, const QByteArray& path)
{
    m_dropping.insert({method, path});
}

void FakeAccountService::stopDropping(const QByteArray& method, const QByteArray& path)
{
    m_dropping.erase({method, path});
}

std::optional<FakeRequest> FakeAccountService::lastRequest(QByteArrayView path) const
{
    // Searched from the end, so the newest request with this path is returned.
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it)
        if (it->path() == path)
            return *it;
    return std::nullopt;
}

int FakeAccountService::count(QByteArrayView method, QByteArrayView path) const
{
    return static_cast<int>(std::count_if(m_requests.cbegin(), m_requests.cend(), [&](const FakeRequest& request) {
        return request.method == method && request.path() == path;
    }));
}

void FakeAccountService::accept()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket* pending = m_server.nextPendingConnection()) {
        auto* socket = static_cast<QSslSocket*>(pending);
        socket->setParent(this);
        // Numbers only go up, so a late callback can never reach a newer connection by mistake.
        const int id = ++m_connectionCount;
        m_connections[id].socket = socket;
        connect(socket, &QIODevice::readyRead, this, [this, id] { readRequests(id); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, id] { forget(id); });
        // Bytes that arrived before readyRead was connected would otherwise lie unread until more
        // came.
        readRequests(id);
    }
}

void FakeAccountService::readRequests(int id)
{
    for (;;) {
        // Looked up afresh on each turn: a dropped reply aborts the socket, which can erase the
        // entry through forget() and leave the old reference dangling.
        const auto found = m_connections.find(id);
        if (found == m_connections.end())
            return;
        Connection& connection = found->second;
        connection.received += connection.socket->readAll();
        // Replies go out in the order of their requests, so the next request waits for the owed reply.
        if (connection.replying)
            return;

        NextRequest next = takeRequest(connection.received);
        if (next.framing == NextRequest::Incomplete)
            return;
        // Set before any reply goes out, because write() may clear it within this same turn. If
        // the reply is held or delayed, the next turn stops at the check above.
        connection.replying = true;
        if (next.framing == NextRequest::Malformed) {
            // Nothing that can be logged, and where the next request would begin is unknown.
            connection.closeAfterReply = true;
            write(id, 0, FakeReply::error(400, QStringLiteral("bad_request")).without("X-Request-ID"));
            return;
        }
        connection.closeAfterReply = next.closeAfterReply;

        FakeRequest& request = next.request;
        // Counts from 1 across all connections. The number returns in the default header, so
        // request 3 is answered with `req-3`.
        request.number = static_cast<int>(m_requests.size()) + 1;
        request.connection = id;
        // Logged before a reply is chosen, so handlers already find the request in the log, and
        // dropped or chunked ones are there as well.
        m_requests.append(request);
        respond(id, request.number,
                next.framing == NextRequest::Chunked ? FakeReply::error(400, QStringLiteral("chunked_not_supported"))
                                                     : chooseReply(request));
    }
}

// Drops come first, then queued replies, then handlers in the order they were added, and the first
// handler that answers wins. A request nobody answers gets a 404.
FakeReply FakeAccountService::chooseReply(const FakeRequest& request)
{
    if (m_dropping.count({request.method, request.path()}))
        return FakeReply::dropped();
    const auto queued = m_queued.find({request.method, request.path()});
    if (queued != m_queued.end() && !queued->second.isEmpty())
        return queued->second.takeFirst();
    const QList<Handler> handlers = m_handlers; // a handler may add another
    for (const Handler& handler : handlers)
        if (std::optional<FakeReply> reply = handler(request))
            return *reply;
    return FakeReply::error(404, QStringLiteral("not_found"));
}

void FakeAccountService::respond(int id, int requestNumber, const FakeReply& reply)
{
    const std::shared_ptr<ReplyHold> hold = reply.hold;
    FakeReply held = reply;
    held.hold.reset(); // the hold must not own itself through its own callback
    if (hold && !hold->m_released) {
        // The test may keep the hold longer than the service lives, so the callback watches the
        // service through a QPointer and does nothing once it is gone.
        hold->m_send = [service = QPointer(this), id, requestNumber, held](const std::optional<FakeReply>& other) {
            if (service)
                service->deliver(id, requestNumber, other.value_or(held));
        };
        return;
    }
    // A hold released early may carry a replacement, which then goes out instead of the scripted
    // reply.
    deliver(id, requestNumber, hold && hold->m_replacement ? *hold->m_replacement : held);
}

void FakeAccountService::deliver(int id, int requestNumber, const FakeReply& reply)
{
    if (reply.delayMs > 0) {
        FakeReply now = reply;
        now.delayMs = 0;
        // Comes back here with the delay set to zero. The service is the timer's context, so a
        // timer still pending when the service goes never fires.
        QTimer::singleShot(reply.delayMs, this, [this, id, requestNumber, now] { deliver(id, requestNumber, now); });
        return;
    }
    // Looked up after the wait, since the client may have left during a hold or delay.
    const auto found = m_connections.find(id);
    if (found == m_connections.end())
        return; // the client has gone; its request stays in the log
    if (reply.drop) {
        // This can run forget() at once, so `found` must not be used afterwards.
        found->second.socket->abort();
        return;
    }
    write(id, requestNumber, reply);
}

// The connection must still exist; the callers look it up just before.
void FakeAccountService::write(int id, int requestNumber, const FakeReply& reply)
{
    Connection& connection = m_connections.at(id);
    // A default header is left out when the reply brings its own of that name or names it in
    // without().
    const auto sendsDefault = [&reply](QByteArrayView name) {
        return !headerValue(reply.headers, name) &&
               std::none_of(reply.withoutHeaders.cbegin(), reply.withoutHeaders.cend(),
                            [&](const QByteArray& left) { return sameHeaderName(left, name); });
    };
    HeaderList headers;
    if (sendsDefault("Content-Type"))
        headers.emplaceBack("Content-Type", "application/json");
    if (sendsDefault("X-Request-ID"))
        headers.emplaceBack("X-Request-ID", "req-" + QByteArray::number(requestNumber));
    headers += reply.headers;
    // Tells the client where the body ends, which lets the connection serve further requests.
    headers.emplaceBack("Content-Length", QByteArray::number(reply.body.size()));
    const std::optional<QByteArray> connectionHeader = headerValue(reply.headers, "Connection");
    // Either side can end the connection: the request through its version, framing or Connection
    // header, the reply through its own Connection header.
    const bool close = connection.closeAfterReply || listsToken(connectionHeader, "close");
    if (close && !connectionHeader)
        headers.emplaceBack("Connection", "close");

    // Qt's client reads only the status code of the status line.
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    for (const auto& [name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "\r\n" + reply.body;
    connection.socket->write(bytes);

    // `replying` stays set on this path, so requests still in the buffer are not answered.
    if (close) {
        // After the reply has been written; nothing more is read from this connection.
        connection.socket->disconnectFromHost();
        return;
    }
    // The next read goes through the event loop because write() may itself be running inside
    // readRequests(); a direct call would nest one level deeper for each buffered request.
    connection.replying = false;
    // A request that came while this reply was held or delayed is read now.
    QTimer::singleShot(0, this, [this, id] { readRequests(id); });
}

void FakeAccountService::forget(int id)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    // This runs inside the socket's own disconnected signal, so the socket must outlive the call
    // and is deleted later.
    found->second.socket->deleteLater();
    m_connections.erase(found);
}

} // namespace pelmora::test
