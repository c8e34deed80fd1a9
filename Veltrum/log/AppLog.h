#pragma once

#include "log/LogFilter.h"
#include "log/LogHealth.h"
#include "log/LogRecord.h"
#include "support/Clock.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace veltrum {

// What a logger made for tests replaces.
struct AppLogOptions {
    // Deletes one log file and throws on failure. A seam for tests: as root no deletion is refused.
    std::function<void(const QString& path)> removeFile;
};

// The diagnostic logger. Recording only takes the lock and appends to a bounded buffer; one worker
// thread (a FIFO of jobs plus the one-second write timer) does every file operation: write passes,
// flushes, queries and clearing. Records go to daily JSON-lines files with size and age limits.
class AppLog {
public:
    static constexpr qsizetype bufferBound = 1000;
    static constexpr qint64 timerIntervalMs = 1000;
    static constexpr qint64 retryDelayMs = 30'000;
    static constexpr double debugWindowSeconds = 1800;
    static constexpr qint64 sharedFileLimit = 5 * 1024 * 1024;
    static constexpr qint64 sharedTotalLimit = 50 * 1024 * 1024;
    static constexpr double sharedRetention = 7 * 24 * 3600;
    static inline const QString platformName = QStringLiteral("linux");
    static inline const QString defaultVersion = QStringLiteral("development");

    using Options = AppLogOptions;

    // Creates nothing on disk. With automatic writing the timer's first tick runs at once on the
    // worker; without it records reach the disk only through flush(), tick() or a query.
    AppLog(QString directory, qint64 fileLimit, qint64 totalLimit, double retention, bool automatic,
           std::shared_ptr<Clock> clock, Options options = {});
    // Runs the jobs already queued, then stops the worker.
    ~AppLog();
    AppLog(const AppLog&) = delete;
    AppLog& operator=(const AppLog&) = delete;

    // The process-wide logger, made on first use with the system clock. It is never destroyed: its worker
    // is not joined at exit, so the shell flushes it before quitting.
    static AppLog& shared();
    // PELMORA_LOG_DIR when set (relative values against the working folder), else
    // $XDG_STATE_HOME/Pelmora, else ~/.local/state/Pelmora.
    static QString defaultDirectory();

    // The code itself when it is 1 to 80 ASCII letters, digits or "_.-"; otherwise "unknown".
    static QString code(const QString& text);

    const QString& directory() const { return m_directory; }
    const QString& instance() const { return m_instance; }

    // The application's short version, copied into later records; "development" until set.
    void setVersion(const QString& version);

    // Never fails and never touches the disk; callable from any thread. `detail` says what went wrong when
    // a caught failure is logged (describe() of the error).
    void record(const QString& module, const QString& event, const QString& level = LogLevel::info,
                const std::optional<QString>& operationID = std::nullopt,
                const std::optional<QString>& requestID = std::nullopt, std::optional<qint64> durationMs = std::nullopt,
                const std::optional<QString>& detail = std::nullopt);

    // True opens the debug window for 1800 s from now; false closes it.
    void setDebug(bool enabled);

    // One write pass with any retry delay cancelled; completes whatever the outcome.
    QFuture<void> flush();
    // What one tick of the write timer does (the retry delay is respected). For loggers made without
    // automatic writing, so tests drive the timer without waiting for real seconds.
    QFuture<void> tick();

    // Matching records of the log files and the buffer, newest first, each id once. Never fails.
    QFuture<QList<LogRecord>> query(const LogFilter& filter, qint64 offset, qint64 limit);
    LogHealth health() const;
    // Deletes the log files and empties the buffer; false when listing or deleting failed.
    QFuture<bool> clear();

private:
    struct LogFile {
        QString path;
        QString name;
        qint64 size = 0;
        Instant modified;
    };

    void enqueue(std::function<void()> job);
    void run();

    // Worker only.
    void drain();
    QList<LogFile> files() const;
    void trim();
    void writeLine(const QString& day, const QByteArray& line);
    QList<LogRecord> collect(const LogFilter& filter);
    bool removeAll();

    const QString m_directory;
    const qint64 m_fileLimit;
    const qint64 m_totalLimit;
    const double m_retention;
    const bool m_automatic;
    const std::shared_ptr<Clock> m_clock;
    const std::function<void(const QString&)> m_removeFile;
    const QString m_instance;

    // Guarded by m_lock; never held during file work.
    mutable std::mutex m_lock;
    QList<LogRecord> m_pending;
    qint64 m_dropped = 0;
    bool m_persistent = false;
    qint64 m_debugUntilMs = std::numeric_limits<qint64>::min(); // monotonic
    QString m_version = defaultVersion;

    // Touched only on the worker.
    std::optional<QString> m_active;
    qint64 m_nextAttemptMs = std::numeric_limits<qint64>::min(); // monotonic

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace veltrum
