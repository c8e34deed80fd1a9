// The request core of the account client: every exchange with the service passes through here.

#include "account/AccountClient.h"
#include "log/AppLog.h"
#include "state/AccountAccess.h"
#include "support/Clock.h"
#include "support/Uuid.h"
#include "sync/UserProfile.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>
#include <limits>

namespace pelmora {

using veltrum::JSON;

namespace {

const QString kAccountModule = QStringLiteral("account");

// The URL of a path below "/v1" of the origin, with "?" and what follows as the query, exactly as written.
QUrl accountRequestURL(const QUrl& origin, const QString& path)
{
    const qsizetype mark = path.indexOf(QLatin1Char('?'));
    const QString proper = mark < 0 ? path : path.left(mark);
    const QString query = mark < 0 ? QString() : path.mid(mark + 1);

    QUrl url = origin;
    QString full = QStringLiteral("/v1");
    if (!proper.isEmpty() && !proper.startsWith(QLatin1Char('/')))
        full += QLatin1Char('/');
    full += proper;
    // The path arrives percent-encoded (ids through pathSegment()); tolerant parsing keeps "%2F" as it is.
    url.setPath(full, QUrl::TolerantMode);
    if (!query.isEmpty()) {
        QUrl withQuery = url;
        withQuery.setQuery(query, QUrl::StrictMode);
        if (withQuery.isValid())
            url = withQuery;
    }
    return url;
}

// Header fields in the order they are set; a later field replaces an earlier one of the same name, names
// compared without regard to case.
class AccountRequestHeaders {
public:
    void set(const QByteArray& name, const QByteArray& value)
    {
        for (auto& field : m_fields) {
            if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
                field = {name, value};
                return;
            }
        }
        m_fields.append({name, value});
    }
    void applyTo(QNetworkRequest& request) const
    {
        for (const auto& [name, value] : m_fields)
            request.setRawHeader(name, value);
    }

private:
    QList<std::pair<QByteArray, QByteArray>> m_fields;
};

// The reply's JSON object, and whether the bytes were one; {} for any other body.
std::pair<JSON::Object, bool> accountReplyObject(const QByteArray& bytes)
{
    try {
        JSON parsed = JSON::parse(bytes);
        if (JSON::Object* object = parsed.object())
            return {std::move(*object), true};
    } catch (const veltrum::Error&) {
    }
    return {{}, false};
}

bool accountEndsSession(const QString& code)
{
    return code == QLatin1String("session_expired") || code == QLatin1String("session_revoked") ||
           code == QLatin1String("account_disabled") || code == QLatin1String("unauthorized");
}

struct AccountReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

} // namespace

qint64 AccountClient::retryAfter(const QByteArray& text)
{
    qsizetype at = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.at(0) == '+' || text.at(0) == '-')) {
        negative = text.at(0) == '-';
        at = 1;
    }
    if (at == text.size())
        return 0;
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const char c = text.at(at);
        if (c < '0' || c > '9')
            return 0;
        const int digit = c - '0';
        if (negative)
            value = value < (min + digit) / 10 ? min : value * 10 - digit;
        else
            value = value > (max - digit) / 10 ? max : value * 10 + digit;
    }
    return value;
}

QCoro::Task<JSON::Object> AccountClient::request(QString path, QString method, std::optional<JSON::Object> body,
                                                 std::optional<QString> token, bool authenticated,
                                                 std::optional<QString> expectedAccountID, Headers headers)
{
    Reply reply = co_await exchange(std::move(path), std::move(method), std::move(body), std::move(token),
                                    authenticated, std::move(expectedAccountID), std::move(headers));
    co_return std::move(reply.object);
}

QCoro::Task<AccountClient::Reply> AccountClient::exchange(QString path, QString method,
                                                          std::optional<JSON::Object> body,
                                                          std::optional<QString> token, bool authenticated,
                                                          std::optional<QString> expectedAccountID, Headers headers)
{
    if (!m_origin)
        throw AccountFailure(QStringLiteral("not_configured"));

    QNetworkRequest request(accountRequestURL(m_origin->url, path));
    AccountRequestHeaders fields;
    if (expectedAccountID)
        fields.set("X-Pelmora-Account-ID", expectedAccountID->toUtf8());
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        fields.set(it.key().toUtf8(), it.value().toUtf8());
    fields.set("Accept", "application/json");
    const std::optional<QString> storedToken = m_saved.active;
    const std::optional<QString> bearer = token ? token : storedToken;
    if (authenticated && bearer)
        fields.set("Authorization", "Bearer " + bearer->toUtf8());
    std::optional<QByteArray> bytes;
    if (body) {
        bytes = JSON(*body).data(); // a body that cannot be written throws here, before anything is sent
        fields.set("Content-Type", "application/json");
    }
    fields.applyTo(request);

    const QString operationID = veltrum::Uuid::generate().lower();
    const qint64 generation = m_generation;
    const std::shared_ptr<veltrum::Clock> clock = m_clock;
    const qint64 started = clock->monotonicMs();
    veltrum::AppLog* const log = m_log;
    // Held here so that the manager outlives the reply even if the client goes first.
    const std::shared_ptr<AccountSession> session = m_session;
    const std::unique_ptr<QNetworkReply, AccountReplyDeleter> reply(session->send(request, method.toUtf8(), bytes));
    const QPointer<AccountClient> self(this);

    co_await reply.get();

    // A reply is a reply when it has an HTTP status: 4xx and 5xx set error() too, and are still answers.
    // An error of the transport after the status (a reply cut off by the deadline or a closed connection)
    // means the reply is incomplete, and so the service was not really reached either.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const bool transportFailed = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    if (!status.isValid() || transportFailed) {
        log->record(kAccountModule, QStringLiteral("request_unavailable"), veltrum::LogLevel::warn, operationID);
        if (self && self->m_generation == generation && self->m_online)
            self->setOnline(false);
        throw AccountFailure(QStringLiteral("offline"));
    }
    if (!self)
        throw AccountFailure(QStringLiteral("offline"));
    if (m_generation == generation && !m_online)
        setOnline(true);

    const int code = status.toInt();
    std::optional<QString> requestID;
    if (reply->hasRawHeader("X-Request-ID"))
        requestID = QString::fromUtf8(reply->rawHeader("X-Request-ID"));
    const bool success = code >= 200 && code <= 299;
    log->record(kAccountModule, success ? QStringLiteral("request_completed") : QStringLiteral("request_failed"),
                code < 400 ? veltrum::LogLevel::info : veltrum::LogLevel::warn, operationID, requestID,
                clock->monotonicMs() - started);

    const QByteArray received = reply->readAll();
    auto [object, isObject] = accountReplyObject(received);
    if (success)
        co_return Reply{std::move(object), isObject ? std::optional<QByteArray>(received) : std::nullopt};

    JSON::Object details;
    const JSON errorMember = object.value(QStringLiteral("error"));
    if (const JSON::Object* inner = errorMember.object())
        details = *inner;

    AccountFailure failure(QStringLiteral("service_unavailable"));
    if (const auto text = details.value(QStringLiteral("code")).string())
        failure.code = *text;

    // Only a rejection of the very session that is stored marks it expired: not one of a token passed in,
    // and not a late answer about a session that has since been replaced.
    if (authenticated && !token && m_saved.active == storedToken && accountEndsSession(failure.code))
        setExpired(m_saved.active.has_value());

    failure.retryAfter = retryAfter(reply->rawHeader("Retry-After"));
    const JSON attempts = details.value(QStringLiteral("attempts_remaining"));
    if (attempts.type() == JSON::Type::number) {
        const std::optional<qint64> count = attempts.integer();
        if (count && *count >= std::numeric_limits<int>::min() && *count <= std::numeric_limits<int>::max())
            failure.triesLeft = int(*count);
    }
    failure.requestID = requestID;
    const JSON current = object.value(QStringLiteral("current"));
    if (current.object()) {
        try {
            failure.currentProfile = veltrum::UserProfile::fromJSON(current);
        } catch (const veltrum::Error&) {
        }
    }
    throw failure;
}

} // namespace pelmora
