/*
 * Runs sync exchanges as coroutines: a recorded request is posted, the further pages its reply
 * announces are read, and the whole is applied in the store transaction that also finishes the
 * request. No state is written until the last page has arrived, so an error before that leaves the
 * request open for the next pass. The reply is applied by a function handed to the store, which
 * owns what it needs because it runs on the store's worker. The account download shares the page
 * reading but works without a store.
 */
#include "syncstore/SyncRunner.h"

#include "support/Clock.h"
#include "support/Json.h"
#include "sync/SyncApply.h"
#include "sync/SyncEngine.h"
#include "syncstore/AccountSpaceStore.h"

#include <QCoroFuture>
#include <QSet>
#include <QUrl>
#include <limits>

namespace veltrum {

QString SyncPageLimitError::description() const
{
    return QStringLiteral("The sync service sent more pages of changes than one sync reads. Try again later.");
}

namespace SyncRunner {

namespace {

// The newest refused changes kept with a space.
constexpr qsizetype maxRejected = 200;

// A reply with the further pages it announced.
struct Reply {
    SyncResponse first;
    QList<SyncResponse> pages;   // in order, without the first reply
    QList<ServerRecord> records; // the first reply's changes and every page's, in order
    QString cursor;              // the last page's revision
};

QCoro::Task<SyncResponse> fetch(std::shared_ptr<SyncRequester> requester, QString path, QString method,
                                std::optional<QByteArray> body)
{
    const QByteArray bytes = co_await requester->request(std::move(path), std::move(method), std::move(body));
    SyncResponse response = SyncResponse::fromJSON(JSON::parse(bytes));
    // Record keys are upper-case UUID text; the service may send them in either case.
    if (response.results) {
        for (SyncResult& result : *response.results)
            result.id = result.id.toUpper();
    }
    for (ServerRecord& record : response.changes)
        record.id = record.id.toUpper();
    co_return response;
}

QCoro::Task<Reply> rest(std::shared_ptr<SyncRequester> requester, SyncResponse first)
{
    Reply reply;
    reply.records = first.changes;
    reply.cursor = first.revision;
    // first is moved away below, so what the loop needs is read from it before that.
    bool more = first.has_more;
    const bool full = first.full;
    reply.first = std::move(first);
    while (more) {
        // Checked before the next fetch: when 1000 further pages still announce more, page 1001 is
        // not requested. The first reply does not count.
        if (reply.pages.size() >= maxPages)
            throw SyncPageLimitError(maxPages);
        // Each page is asked for from the revision of the one before, and the first reply's full
        // mark holds for all of them.
        SyncResponse page =
            co_await fetch(requester, pagePath(reply.cursor, full), QStringLiteral("GET"), std::nullopt);
        reply.records.append(page.changes);
        reply.cursor = page.revision;
        more = page.has_more;
        reply.pages.append(std::move(page));
    }
    co_return reply;
}

qsizetype pendingCount(const SyncState& state)
{
    // No limit on number or bytes: a request carries one batch, but the pass has to know the whole
    // backlog.
    constexpr qint64 all = std::numeric_limits<qint64>::max();
    return SyncEngine::pendingChanges(state, all, all).size();
}

int countRejected(const SyncResponse& first, const QList<SyncChange>& sent)
{
    if (!first.results)
        return 0;
    QSet<QString> ids;
    ids.reserve(sent.size());
    for (const SyncChange& change : sent)
        ids.insert(change.id);
    int count = 0;
    for (const SyncResult& result : *first.results) {
        // Ids the request did not carry are ignored: with A and B sent and A and C refused, the
        // count is 1.
        if (result.status == QLatin1String("rejected") && ids.contains(result.id))
            ++count;
    }
    return count;
}

// Runs inside the store's transaction, on the store's worker.
std::optional<SavedSpace> applyReply(const std::optional<SavedSpace>& stored, const QList<SyncChange>& sent,
                                     const Reply& reply, const Now& now)
{
    if (!stored)
        return std::nullopt;
    // Works on the state as stored now, which may hold edits made while the request was under way;
    // sent tells which changes the reply answers.
    SyncEngine::AppliedResponse applied = SyncEngine::applyResponse(stored->state, sent, reply.first);
    SyncState state = std::move(applied.state);
    // A full reply is applied as one snapshot, from the records of all its pages. Otherwise the
    // pages follow in order, with no sent changes, since the first reply has already answered
    // those.
    if (reply.first.full) {
        state = SyncEngine::applyFullSnapshot(state, reply.records, reply.cursor);
    } else {
        for (const SyncResponse& page : reply.pages)
            state = SyncEngine::applyResponse(state, {}, page).state;
    }

    SavedSpace result;
    result.version = stored->version;
    result.state = std::move(state);
    result.clock = SyncEngine::observeServer(reply.first.server_time, now());
    result.lastSyncedAt = SyncEngine::formatTime(now());
    result.rejected = stored->rejected + applied.rejected;
    // New refusals stand at the end, so cutting from the front drops the oldest: 195 kept and 10
    // new make 205, and the first 5 go.
    if (result.rejected.size() > maxRejected)
        result.rejected.remove(0, result.rejected.size() - maxRejected);
    return result;
}

// Built outside the coroutine: g++ 12 copies a coroutine parameter captured by a lambda bitwise, so the
// store's worker and the pass would free the same clock function twice.
AccountSpaceStore::Change replyApplication(QList<SyncChange> sent, std::shared_ptr<const Reply> reply, Now now)
{
    // The reply is held by shared pointer, so copying the function does not copy its records.
    return [sent = std::move(sent), reply = std::move(reply), now = std::move(now)](
               const std::optional<SavedSpace>& stored) { return applyReply(stored, sent, *reply, now); };
}

} // namespace

Now nowOf(std::shared_ptr<const Clock> clock)
{
    return [clock = std::move(clock)] { return clock->now().secondsSince1970() * 1000.0; };
}

QString pagePath(const QString& cursor, bool full)
{
    // An & in the cursor becomes %26 and so cannot start a second parameter.
    QString path = QStringLiteral("/sync?since=") + QString::fromLatin1(QUrl::toPercentEncoding(cursor));
    if (full)
        path += QStringLiteral("&full=true");
    return path;
}

QCoro::Task<Outcome> syncOnce(std::shared_ptr<SyncRequester> requester, std::shared_ptr<AccountSpaceStore> store,
                              Now now)
{
    Outcome outcome;
    for (int exchange = 0; exchange < maxExchanges; ++exchange) {
        const std::optional<SyncRequests::PreparedRequest> request = co_await store->prepareRequest();
        if (!request)
            co_return outcome;
        co_await store->markSent(request->id);
        SyncResponse first =
            co_await fetch(requester, QStringLiteral("/sync"), QStringLiteral("POST"), std::optional(request->body));
        auto reply = std::make_shared<const Reply>(co_await rest(requester, std::move(first)));

        const std::optional<SavedSpace> saved =
            co_await store->finishRequest(request->id, replyApplication(request->changes, reply, now));
        outcome.rejected += countRejected(reply->first, request->changes);
        // Changes beyond one batch, or edits made meanwhile, bring another exchange; with nothing
        // pending the pass ends and remaining stays 0.
        if (!saved || pendingCount(saved->state) == 0)
            co_return outcome;
    }
    // Read afresh after the last exchange, as edits may have been stored since finishRequest
    // returned.
    const std::optional<SavedSpace> saved = co_await store->read();
    outcome.remaining = saved ? int(pendingCount(saved->state)) : 0;
    co_return outcome;
}

QCoro::Task<SavedSpace> downloadAccount(std::shared_ptr<SyncRequester> requester, Now now)
{
    SyncResponse first =
        co_await fetch(requester, pagePath(QStringLiteral("0"), false), QStringLiteral("GET"), std::nullopt);
    const Reply reply = co_await rest(requester, std::move(first));
    // Rebuilt as a snapshot whether or not the service marked it full: there is nothing local to keep.
    SavedSpace saved(SyncEngine::applyFullSnapshot(SyncState(), reply.records, reply.cursor));
    saved.clock = SyncEngine::observeServer(reply.first.server_time, now());
    saved.lastSyncedAt = SyncEngine::formatTime(now());
    co_return saved;
}

} // namespace SyncRunner
} // namespace veltrum
