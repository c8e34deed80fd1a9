#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

namespace veltrum {

// The sync pass's only way to the account service: one request in, the reply's JSON bytes out. The
// account client binds one to a session; tests script one. Held through a shared pointer so a pass can
// keep it alive across its awaits and hand it between threads.
class SyncRequester {
public:
    virtual ~SyncRequester() = default;

    // `path` is relative to the service's versioned root and carries any query ("/sync?since=42");
    // values in it are already percent-encoded. `method` is "GET" or "POST". Failures are thrown as
    // they come (the account client's failures, transport errors); the caller does not retry.
    virtual QCoro::Task<QByteArray> request(QString path, QString method, std::optional<QByteArray> body) = 0;
};

} // namespace veltrum
