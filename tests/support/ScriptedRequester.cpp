/*
 * Records each request and lets a function supply the reply; serviceAnswer() makes such a function
 * from a service model. The path, method and body select a model call, and the model's result goes
 * back as JSON bytes.
 */
#include "ScriptedRequester.h"

#include <QUrlQuery>
#include <stdexcept>

namespace veltrum::test {

QCoro::Task<QByteArray> ScriptedRequester::request(QString path, QString method, std::optional<QByteArray> body)
{
    m_calls.append(Call{std::move(path), std::move(method), std::move(body)});
    // The function sees the recorded entry, so a call whose answer throws is still in the list.
    co_return m_answer(m_calls.last());
}

SyncRequestBody readRequestBody(const QByteArray& body)
{
    const JSON json = JSON::parse(body); // the reader points into it
    const JSONReader reader(json, QString());
    SyncRequestBody out;
    out.schema = reader.integer(QStringLiteral("schema"));
    out.since = reader.string(QStringLiteral("since"));
    out.changes = reader.list<SyncChange>(QStringLiteral("changes"), [](const JSON& json, const QString& path) {
        return SyncChange::fromJSON(json, path);
    });
    return out;
}

ScriptedRequester::Answer serviceAnswer(SyncServiceModel& model)
{
    // Holds the model by reference; it must outlive the returned function.
    return [&model](const ScriptedRequester::Call& call) {
        if (call.method == QLatin1String("POST") && call.path == QLatin1String("/sync") && call.body) {
            const SyncRequestBody body = readRequestBody(*call.body);
            return model.post(body.since, body.changes).toJSON().data();
        }
        // The question mark is part of the prefix: "/sync?since=a%2Fb&full=true" asks for cursor
        // "a/b" in full, while a bare GET "/sync" throws.
        const QString prefix = QStringLiteral("/sync?");
        if (call.method == QLatin1String("GET") && call.path.startsWith(prefix) && !call.body) {
            const QUrlQuery query(call.path.mid(prefix.size()));
            const QString since = query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded);
            const bool full = query.queryItemValue(QStringLiteral("full")) == QLatin1String("true");
            return model.get(since, full).toJSON().data();
        }
        throw std::runtime_error("the service model has no such endpoint: " + call.method.toStdString() + ' ' +
                                 call.path.toStdString());
    };
}

} // namespace veltrum::test
