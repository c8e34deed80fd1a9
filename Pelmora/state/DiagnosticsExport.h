#pragma once

#include "log/LogHealth.h"
#include "log/LogRecord.h"
#include "platform/BundleInfo.h"
#include "state/PendingSaveState.h"
#include "support/Json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

namespace pelmora {

class AppState;

// The first line of a diagnostics file: what is running and in what state.
struct DiagnosticsHeader {
    bool accountConfigured = false;
    QString build;
    QString language;
    veltrum::LogHealth logs;
    QString storage;
    QString version;

    static inline const QString storageReady = QStringLiteral("ready");
    static inline const QString storageSaveError = QStringLiteral("save_error");
    static inline const QString storageLoadError = QStringLiteral("load_error");

    // A load error over a failed save over anything else (idle, scheduled, saving).
    static QString storageOf(const std::optional<QString>& loadError, const PendingSaveState& save);

    // Read now: the bundle's version and build, the stored interface language exactly as stored ("en" when
    // there is none), the storage word, whether the account client holds
    // an accepted origin.
    static DiagnosticsHeader current(const AppState& state, const BundleInfo& info, const veltrum::LogHealth& logs);

    // With the fixed "diagnosticSchemaVersion" and "platform"; keys sorted at both levels.
    veltrum::JSON toJSON() const;

    friend bool operator==(const DiagnosticsHeader&, const DiagnosticsHeader&) = default;
};

// The file a user hands to support: the header line, then every record of the diagnostic log, newest first.
// UTF-8 without a byte order mark; every line is one compact JSON object followed by a line feed, the last
// one included. Nothing reads it back.
namespace DiagnosticsExport {

inline const QString proposedName = QStringLiteral("Pelmora-diagnostics.jsonl");

// What a run may be given besides its state and destination.
struct Options {
    BundleInfo info = BundleInfo::main();
    // The longest stretch of record encoding before the event loop gets a turn.
    qint64 sliceMs = 20;
};

// Flushes the state's log, reads all its records and then its health, builds the header and writes the file
// at `path` in one atomic replace: an existing file there stays as it was unless the whole new one is
// written. The records are encoded on the calling (main) thread in slices; the write runs on a worker of its
// own. True when the file was written; false when a line could not be encoded, the write failed, or the state
// went away meanwhile.
// Callers pass a named Options: g++ 12 has destroyed a temporary Options argument of this coroutine twice.
QCoro::Task<bool> write(QPointer<AppState> state, QString path, Options options);

} // namespace DiagnosticsExport
} // namespace pelmora
