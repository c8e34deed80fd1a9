#include "state/DiagnosticsExport.h"

#include "log/AppLog.h"
#include "log/LogFilter.h"
#include "platform/BuildIdentity.h"
#include "platform/PreferenceKeys.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/UserFiles.h"
#include "support/Async.h"
#include "support/SerialExecutor.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <exception>
#include <limits>
#include <memory>

namespace pelmora {

QString DiagnosticsHeader::storageOf(const std::optional<QString>& loadError, const PendingSaveState& save)
{
    if (loadError)
        return storageLoadError;
    return save.isFailed() ? storageSaveError : storageReady;
}

DiagnosticsHeader DiagnosticsHeader::current(const AppState& state, const BundleInfo& info,
                                             const veltrum::LogHealth& logs)
{
    DiagnosticsHeader header;
    const AccountAccess* account = state.account();
    header.accountConfigured = account && account->origin().has_value();
    header.build = BuildIdentity::build(info);
    // As stored, supported or not: support wants to see what is really there.
    header.language = state.preferences().stored(PreferenceKeys::appLanguage).value_or(QStringLiteral("en"));
    header.logs = logs;
    header.storage = storageOf(state.loadError(), state.pendingSaveState());
    header.version = BuildIdentity::version(info);
    return header;
}

veltrum::JSON DiagnosticsHeader::toJSON() const
{
    // JSON objects keep their keys sorted, so both levels come out in key order.
    veltrum::JSON::Object object;
    object.insert(QStringLiteral("accountConfigured"), veltrum::JSON(accountConfigured));
    object.insert(QStringLiteral("build"), veltrum::JSON(build));
    object.insert(QStringLiteral("diagnosticSchemaVersion"), veltrum::JSON(1));
    object.insert(QStringLiteral("language"), veltrum::JSON(language));
    object.insert(QStringLiteral("logs"), logs.toJSON());
    object.insert(QStringLiteral("platform"), veltrum::JSON(veltrum::AppLog::platformName));
    object.insert(QStringLiteral("storage"), veltrum::JSON(storage));
    object.insert(QStringLiteral("version"), veltrum::JSON(version));
    return veltrum::JSON(std::move(object));
}

namespace {

// False when the line cannot be written; `bytes` is of no use then.
bool appendHeader(QByteArray& bytes, const DiagnosticsHeader& header)
{
    try {
        bytes.append(header.toJSON().data());
        bytes.append('\n');
        return true;
    } catch (const veltrum::JSONError&) {
        return false;
    }
}

} // namespace

QCoro::Task<bool> DiagnosticsExport::write(QPointer<AppState> state, QString path, Options options)
{
    if (!state)
        co_return false;
    // The logger outlives every state that uses it.
    veltrum::AppLog& log = state->log();

    QFuture<void> flushed = log.flush();
    co_await flushed;
    const veltrum::LogFilter everything;
    QFuture<QList<veltrum::LogRecord>> queried = log.query(everything, 0, std::numeric_limits<qint64>::max());
    QList<veltrum::LogRecord> records = co_await queried;
    // After the flush and the query, so that `pending` counts only what came in meanwhile.
    const veltrum::LogHealth health = log.health();
    if (!state)
        co_return false;

    QByteArray bytes;
    if (!appendHeader(bytes, DiagnosticsHeader::current(*state, options.info, health)))
        co_return false;
    // A hundred thousand records take longer than a frame: encode them in slices and let the event loop run in
    // between.
    bytes.reserve(bytes.size() + records.size() * 320);
    QElapsedTimer slice;
    slice.start();
    for (qsizetype i = 0; i < records.size(); ++i) {
        bytes.append(records.at(i).line());
        if ((i & 31) == 31 && slice.elapsed() >= options.sliceMs) {
            co_await veltrum::yieldOnce();
            slice.restart();
        }
    }

    // Tens of megabytes written, synced and read back: off the main thread, and the records are freed there too.
    auto writer = std::make_unique<veltrum::SerialExecutor>(QStringLiteral("diagnostics"));
    QFuture<bool> written =
        writer->run([path, bytes, records = std::move(records), queried = std::move(queried)]() mutable {
            records.clear();
            queried = {};
            try {
                UserFiles::writeVerified(path, bytes);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        });
    bytes.clear();
    co_return co_await written;
}

} // namespace pelmora
