#pragma once

#include "support/Clock.h"
#include "support/Error.h"
#include "sync/SavedSpace.h"
#include "syncstore/SyncRequester.h"
#include "syncstore/SyncRequests.h"

#include <QCoroTask>
#include <functional>
#include <memory>

namespace veltrum {

class AccountSpaceStore;

// A reply kept announcing more pages beyond SyncRunner::maxPages. Nothing of that reply was applied;
// its request stays open and is sent again by the next pass.
class SyncPageLimitError : public Error {
public:
    explicit SyncPageLimitError(int pages) : m_pages(pages) {}
    QString description() const override;
    int pages() const { return m_pages; }

private:
    int m_pages;
};

// The exchanges of account sync: one pass of an account space (send its pending changes, take in the
// service's) and the download of a whole account. The runner keeps nothing between calls; a pass's
// progress lives in the store's request rows, so a pass cut short resends the same request next time.
namespace SyncRunner {

// The protocol schema number every request body carries.
inline constexpr qint64 schema = SyncRequests::schema;
// Most exchanges of one pass.
inline constexpr int maxExchanges = 10;
// Most further pages read after one reply. The service decides when its pages end; a cursor that
// never reaches the end (a faulty or hostile service) must not keep a pass busy forever.
inline constexpr int maxPages = 1000;

struct Outcome {
    int rejected = 0;  // changes the service refused during the pass
    int remaining = 0; // changes still pending when the pass stopped after its last exchange
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The current time in milliseconds since 1970, fraction included.
using Now = std::function<double()>;
// A clock's time in that form (the program passes the device clock).
Now nowOf(std::shared_ptr<const Clock> clock);

// One sync pass. The requester and the store are kept alive by the pass until it ends. Every error
// ends the pass at once and is thrown unchanged; exchanges finished before it keep their effect.
QCoro::Task<Outcome> syncOnce(std::shared_ptr<SyncRequester> requester, std::shared_ptr<AccountSpaceStore> store,
                              Now now);

// The whole current data of an account as a new saved state (version 1, nothing rejected). Stores nothing.
QCoro::Task<SavedSpace> downloadAccount(std::shared_ptr<SyncRequester> requester, Now now);

// The path of the page after `cursor`. The cursor comes from the service and is percent-encoded, so it
// can only ever be the value of "since".
QString pagePath(const QString& cursor, bool full);

} // namespace SyncRunner
} // namespace veltrum
