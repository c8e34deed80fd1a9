/*
 * Collects log records in a bounded memory buffer and moves them to JSON-lines files from one
 * worker thread. Callers of record touch just the buffer, under m_lock; flush, tick, query and
 * clear queue jobs under m_queueMutex and answer through futures. The worker runs those jobs and,
 * in automatic mode, timed passes of drain, which trims old files, writes the buffer out and trims
 * again. A record leaves the buffer after its line is written, so a failed pass can be retried.
 * The active file and the retry time belong to the worker alone and have no lock.
 */
#include "log/AppLog.h"

#include "support/Files.h"
#include "support/Iso8601.h"
#include "support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrum {

namespace {

// Used both to name new files and to recognise existing ones. After a change here, files with the
// old name are no longer trimmed, queried or cleared.
const QString filePrefix = QStringLiteral("pelmora-log-");
const QString fileExtension = QStringLiteral("jsonl");

// Any failure inside a write pass; the pass only needs to know that it failed.
struct PassFailed {};

// Closes its descriptor exactly once. Copying is deleted because two owners would close the same
// number twice, and the second close could hit a file opened in between. A negative value from a
// failed open may be held and is not closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd); // a failed close is ignored
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// One write call may take fewer bytes than it was given: if 60 of 100 are taken, the next round
// offers the remaining 40 from offset 60. An interrupted call is repeated. When this returns
// false, part of the bytes may already be in the file.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

Instant modificationTime(const struct stat& st)
{
    return Instant::fromSecondsSince1970(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
}

// Looks at the text after the last dot, so "pelmora-log-a.jsonl" is accepted while
// "pelmora-log-a.jsonl.gz" is not.
bool isLogFileName(const QString& name)
{
    if (!name.startsWith(filePrefix))
        return false;
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && QStringView(name).mid(dot + 1) == fileExtension;
}

// The default way to delete a log file. One that is already gone counts as deleted.
void unlinkFile(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw PassFailed{};
}

// Reads a whole log file without following a link; nothing when it cannot be read.
std::optional<QByteArray> readLogFile(const QString& path)
{
    FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    // The type is checked on the open descriptor, not on the path, so the file tested is the one
    // that is read. Opening without blocking keeps a FIFO of that name from stalling the worker
    // before this test.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

bool isValidUtf8(const QByteArray& bytes)
{
    // Stateless makes a character cut off at the end of the bytes an error, instead of being held
    // back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens when the result is turned into a QString; without this assignment
    // hasError would have nothing to report.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Wraps work in a job for the worker and returns a future for its result. The promise is shared
// because std::function needs a copyable callable and QPromise can only be moved. An exception
// from the work is handed to the future; if it left the job it would end the worker thread and
// with it the process.
template <typename T, typename Work> QFuture<T> submitTo(std::function<void(std::function<void()>)> enqueue, Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    enqueue([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace

AppLog::AppLog(QString directory, qint64 fileLimit, qint64 totalLimit, double retention, bool automatic,
               std::shared_ptr<Clock> clock, Options options)
    : m_directory(std::move(directory)), m_fileLimit(fileLimit), m_totalLimit(totalLimit), m_retention(retention),
      m_automatic(automatic), m_clock(std::move(clock)),
      m_removeFile(options.removeFile ? options.removeFile : unlinkFile), m_instance(Uuid::generate().upper())
{
    // Started in the body, when every member has been initialised, because the worker uses them at
    // once.
    m_worker = std::thread([this] { run(); });
}

// Jobs already queued are still run, so their futures finish, but no last pass is made for the
// buffer. Call flush and wait for it first if the buffered records must reach the disk.
AppLog::~AppLog()
{
    {
        std::lock_guard guard(m_queueMutex);
        // Set under the mutex so that the worker cannot test the flag, miss the change and then go
        // to sleep for good.
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    m_worker.join();
}

AppLog& AppLog::shared()
{
    // Never deleted: the worker may still be ticking while the process exits.
    static AppLog* const log =
        new AppLog(defaultDirectory(), sharedFileLimit, sharedTotalLimit, sharedRetention, true, Clock::system());
    return *log;
}

// The first usable setting wins: PELMORA_LOG_DIR as given, with a relative path resolved against
// the current directory; then a "Pelmora" folder under XDG_STATE_HOME; then the fixed path under
// the home directory. An empty variable counts as unset.
QString AppLog::defaultDirectory()
{
    const QString override = qEnvironmentVariable("PELMORA_LOG_DIR");
    if (!override.isEmpty())
        return QDir::isAbsolutePath(override) ? override : QDir::current().absoluteFilePath(override);
    // A relative XDG_STATE_HOME is invalid and ignored, as the base-directory rules ask.
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (!stateHome.isEmpty() && QDir::isAbsolutePath(stateHome))
        return stateHome + QStringLiteral("/Pelmora");
    return QDir::homePath() + QStringLiteral("/.local/state/Pelmora");
}

// Passes a short identifier through unchanged or replaces all of it; nothing is stripped or cut.
// "sync.start-2" stays as it is, "sync start" becomes "unknown" because of the space, and so does
// a text of 81 characters.
QString AppLog::code(const QString& text)
{
    static const QString unknown = QStringLiteral("unknown");
    // Only ASCII passes below, so the UTF-16 length equals the UTF-8 length of an accepted code.
    if (text.isEmpty() || text.size() > 80)
        return unknown;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                             u == '.' || u == '-';
        if (!allowed)
            return unknown;
    }
    return text;
}

void AppLog::setVersion(const QString& version)
{
    std::lock_guard guard(m_lock);
    m_version = version;
}

// Adds one record to the buffer without any disk access, so it can be called from any thread. Most
// of the record is built before taking the lock to keep the locked part short.
void AppLog::record(const QString& module, const QString& event, const QString& level,
                    const std::optional<QString>& operationID, const std::optional<QString>& requestID,
                    std::optional<qint64> durationMs, const std::optional<QString>& detail)
{
    // The debug test is on the level received: "DEBUG" is recorded, as "info".
    const bool debugReceived = level == LogLevel::debug;
    if (debugReceived) {
        // Debug calls may be frequent while the window is closed: skip building what would be dropped.
        std::lock_guard guard(m_lock);
        if (!(m_clock->monotonicMs() < m_debugUntilMs))
            return;
    }

    LogRecord record;
    record.schemaVersion = 1;
    record.id = Uuid::generate().upper();
    record.platform = platformName;
    record.instanceID = m_instance;
    record.level = LogLevel::all().contains(level) ? level : LogLevel::info;
    record.module = code(module);
    record.event = code(event);
    // An identifier that does not parse as a UUID is left out of the record. Valid ones are
    // brought to lower case, so that the same operation is always spelled the same way.
    const auto lowerUuid = [](const std::optional<QString>& text) -> std::optional<QString> {
        if (!text)
            return std::nullopt;
        const auto uuid = Uuid::parse(*text);
        return uuid ? std::optional<QString>(uuid->lower()) : std::nullopt;
    };
    record.operationID = lowerUuid(operationID);
    record.requestID = lowerUuid(requestID);
    if (durationMs)
        record.durationMs = std::max<qint64>(*durationMs, 0);
    record.detail = detail;

    std::lock_guard guard(m_lock);
    // Tested again because the debug window may have closed while the record was being built
    // without the lock.
    if (debugReceived && !(m_clock->monotonicMs() < m_debugUntilMs))
        return;
    // Stamped under the lock so that the buffer stays in time order.
    record.timestamp = Iso8601::formatWithMilliseconds(m_clock->now());
    record.version = m_version;
    // A full buffer gives up the oldest record of an evictable level. If it holds none, a new
    // record of such a level is itself refused, while one of another level pushes out the oldest
    // entry. Each of the three cases adds one to m_dropped.
    if (m_pending.size() >= bufferBound) {
        const auto evictable = std::find_if(m_pending.begin(), m_pending.end(),
                                            [](const LogRecord& r) { return LogLevel::evictable().contains(r.level); });
        if (evictable != m_pending.end()) {
            m_pending.erase(evictable);
        } else if (LogLevel::evictable().contains(record.level)) {
            ++m_dropped;
            return;
        } else {
            m_pending.removeFirst();
        }
        ++m_dropped;
    }
    m_pending.append(std::move(record));
}

// Opens the debug window for a fixed time; enabling it again starts that time afresh. The
// monotonic clock keeps changes of the wall clock from stretching or cutting it. The minimum value
// means closed, as no clock reading lies below it.
void AppLog::setDebug(bool enabled)
{
    std::lock_guard guard(m_lock);
    m_debugUntilMs =
        enabled ? m_clock->monotonicMs() + qint64(debugWindowSeconds * 1000) : std::numeric_limits<qint64>::min();
}

// Whether debug is on is worked out from the clock at each call, so an expired window shows as
// closed without anything having reset it.
LogHealth AppLog::health() const
{
    std::lock_guard guard(m_lock);
    return LogHealth{m_persistent, m_dropped, m_pending.size(), m_clock->monotonicMs() < m_debugUntilMs};
}

// Forgets the delay set by a failed pass and tries to write at once. The future also finishes
// normally when writing fails, since drain swallows the error; health tells whether the pass
// succeeded.
QFuture<void> AppLog::flush()
{
    return submitTo<void>([this](std::function<void()> job) { enqueue(std::move(job)); },
                          [this] {
                              m_nextAttemptMs = std::numeric_limits<qint64>::min();
                              drain();
                          });
}

// One pass as the timer would make it: after a failure it does nothing until the retry delay is
// over.
QFuture<void> AppLog::tick()
{
    return submitTo<void>([this](std::function<void()> job) { enqueue(std::move(job)); }, [this] { drain(); });
}

// Writes out what is buffered, then returns one page of the matching records. A negative offset
// counts as 0, and a limit of 0 or less gives an empty list. With 25 matches, offset 20 and limit
// 10, the page holds the last 5.
QFuture<QList<LogRecord>> AppLog::query(const LogFilter& filter, qint64 offset, qint64 limit)
{
    return submitTo<QList<LogRecord>>([this](std::function<void()> job) { enqueue(std::move(job)); },
                                      [this, filter, offset, limit] {
                                          drain();
                                          QList<LogRecord> records = collect(filter);
                                          const qint64 start = std::max<qint64>(offset, 0);
                                          const qint64 count = std::max<qint64>(limit, 0);
                                          if (start >= records.size() || count == 0)
                                              return QList<LogRecord>();
                                          return records.mid(start, std::min<qint64>(count, records.size() - start));
                                      });
}

// The buffer and the drop count are cleared only after the files are gone. If a file cannot be
// deleted the answer is false and the buffer stays, though files deleted before that one do not
// come back.
QFuture<bool> AppLog::clear()
{
    return submitTo<bool>([this](std::function<void()> job) { enqueue(std::move(job)); },
                          [this] {
                              if (!removeAll())
                                  return false;
                              m_active.reset();
                              std::lock_guard guard(m_lock);
                              m_pending.clear();
                              m_dropped = 0;
                              return true;
                          });
}

void AppLog::enqueue(std::function<void()> job)
{
    {
        std::lock_guard guard(m_queueMutex);
        m_jobs.push_back(std::move(job));
    }
    m_queueChanged.notify_one();
}

// The worker's loop. Queued jobs come first, then the stop request, then the timer, so stopping
// waits for the jobs but not for another tick. The queue mutex is held except while sleeping,
// running a job or making a pass.
void AppLog::run()
{
    // Linux allows thread names of at most 15 characters and refuses longer ones; this one has 12.
    pthread_setname_np(pthread_self(), "Pelmora.logs");
    // Background priority for the disk work; failing to lower it changes nothing that matters.
    (void)::setpriority(PRIO_PROCESS, ::gettid(), 10);

    using Steady = std::chrono::steady_clock;
    auto nextTick = Steady::now(); // the first tick is immediate
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        if (!m_jobs.empty()) {
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Released while the job runs, so that callers can queue more work during slow disk
            // access.
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        if (m_stopping)
            return;
        if (!m_automatic) {
            m_queueChanged.wait(lock);
            continue;
        }
        const auto now = Steady::now();
        if (now < nextTick) {
            // A new job, the stop request or a spurious wake-up may end the wait early, so the
            // loop starts over and looks at everything again.
            m_queueChanged.wait_until(lock, nextTick);
            continue;
        }
        // Counted from the planned time, not from now, so small delays do not add up. If a tick
        // planned for S runs at S plus three intervals, S plus one is already past and the next is
        // set to S plus four.
        nextTick += std::chrono::milliseconds(timerIntervalMs);
        if (nextTick <= now) // fell behind (a long pass): no burst of catch-up ticks
            nextTick = now + std::chrono::milliseconds(timerIntervalMs);
        lock.unlock();
        drain();
        lock.lock();
    }
}

// One write pass, run on the worker thread. It throws nothing from its disk work: a failure marks
// the log as not persistent and holds off further passes for retryDelayMs.
void AppLog::drain()
{
    if (m_clock->monotonicMs() < m_nextAttemptMs)
        return;
    try {
        Files::createDirectories(m_directory, 0700);
        // Runs before the writing to remove expired files and make room, and again afterwards
        // because the new lines may have gone over the total limit.
        trim();
        QList<LogRecord> batch;
        {
            std::lock_guard guard(m_lock);
            // A copy, so that the disk work below runs without the lock and does not hold up
            // callers of record.
            batch = m_pending;
        }
        // Records leave the buffer one by one as they are written. If the third of five fails, the
        // first two are gone from the buffer and the next pass begins with the third.
        for (const LogRecord& record : batch) {
            writeLine(record.day(), record.line());
            std::lock_guard guard(m_lock);
            // Normally the written record is still the oldest pending one; eviction may have taken it.
            if (!m_pending.isEmpty() && m_pending.front().id == record.id)
                m_pending.removeFirst();
            else
                m_pending.removeIf([&](const LogRecord& r) { return r.id == record.id; });
        }
        trim();
        std::lock_guard guard(m_lock);
        m_persistent = true;
    } catch (...) {
        // The error itself does not matter: the records wait in the buffer for the next attempt.
        m_nextAttemptMs = m_clock->monotonicMs() + retryDelayMs;
        std::lock_guard guard(m_lock);
        m_persistent = false;
    }
}

// Appends to the active file if it is of the same day and the line still fits, otherwise starts a
// new one. With a limit of 1000, a file of 900 bytes takes a line of 100 but not one of 101. A
// line longer than the whole limit is still written, into a file of its own.
void AppLog::writeLine(const QString& day, const QByteArray& line)
{
    if (m_active && QFileInfo(*m_active).fileName().contains(day)) {
        const QByteArray path = QFile::encodeName(*m_active);
        struct stat st;
        // A missing file gets size 0 here and goes on to the open, which fails without O_CREAT and
        // so leads to a new file.
        const qint64 size = ::lstat(path.constData(), &st) == 0 ? qint64(st.st_size) : 0;
        if (size + line.size() <= m_fileLimit) {
            // Never through a link; non-blocking so that a FIFO put in its place cannot stall the worker.
            FileDescriptor fd(::open(path.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
                if (!writeAll(fd.get(), line))
                    throw PassFailed{};
                return;
            }
            // The active file is gone or replaced: carry on in a new one rather than failing every pass.
        }
    }

    // The name carries the day, which the test above looks for, and a fresh UUID, so that several
    // instances can share one folder.
    const QString name = filePrefix + day + u'-' + m_instance + u'-' + Uuid::generate().upper() + u'.' + fileExtension;
    const QString path = m_directory + u'/' + name;
    m_active = path;
    // O_EXCL makes the open fail if anything, even a link, already has this name, so an existing
    // file is never taken over.
    FileDescriptor fd(::open(QFile::encodeName(path).constData(),
                             O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        throw PassFailed{};
    // The umask may have taken bits away.
    if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), line))
        throw PassFailed{};
}

// Lists the regular log files, oldest modification first. A folder that cannot be opened throws,
// which fails a write pass, while collect carries on with the buffer.
QList<AppLog::LogFile> AppLog::files() const
{
    DIR* dir = ::opendir(QFile::encodeName(m_directory).constData());
    if (!dir)
        throw PassFailed{};
    QList<LogFile> result;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isLogFileName(name))
            continue;
        struct stat st;
        // lstat semantics: a link is never a regular file here.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        result.append(LogFile{m_directory + u'/' + name, name, qint64(st.st_size), modificationTime(st)});
    }
    ::closedir(dir);
    // trim relies on this order to give up the oldest files first; files with equal times keep the
    // order of the listing.
    std::stable_sort(result.begin(), result.end(),
                     [](const LogFile& a, const LogFile& b) { return a.modified < b.modified; });
    return result;
}

// Deletes files past the retention time and, while the total is over its limit, the oldest ones.
// With three recent files of 40 bytes and a limit of 100, the total of 120 costs the first file;
// at 80 the other two stay.
void AppLog::trim()
{
    const QList<LogFile> list = files();
    qint64 total = 0;
    for (const LogFile& file : list)
        total += file.size;
    const Instant cutoff = m_clock->now().addingSeconds(-m_retention);
    for (const LogFile& file : list) {
        // Looked up again because another process may have changed or removed the file since the
        // listing.
        struct stat st;
        if (::lstat(QFile::encodeName(file.path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            // Gone or replaced since the listing: nothing here to trim.
            total -= file.size;
            continue;
        }
        const qint64 size = qint64(st.st_size);
        if (!(total > m_totalLimit || modificationTime(st) < cutoff))
            continue;
        // A file that cannot be deleted is passed over and no longer counted, so that it neither
        // stops the logging nor pushes the newer files out.
        try {
            m_removeFile(file.path);
        } catch (...) {
            total -= size;
            continue;
        }
        total -= size;
        // Otherwise the next line would be aimed at a file that is gone.
        if (m_active == file.path)
            m_active.reset();
    }
}

// Merges the records in the files with those still in the buffer, newest first. Keyed by id, a
// record found in both places appears once, and the buffer's copy wins because it is inserted
// last.
QList<LogRecord> AppLog::collect(const LogFilter& filter)
{
    QHash<QString, LogRecord> byId;
    QList<LogFile> list;
    try {
        list = files();
    } catch (...) {
        // An unlistable folder still leaves the buffered records.
    }
    for (const LogFile& file : list) {
        const auto bytes = readLogFile(file.path);
        // One invalid byte leaves out the whole file, not just the line that holds it.
        if (!bytes || !isValidUtf8(*bytes))
            continue;
        for (const QByteArray& line : bytes->split('\n')) {
            // Splitting yields an empty piece after a final newline, which is not a record.
            if (line.isEmpty())
                continue;
            try {
                LogRecord record = LogRecord::fromJSON(JSON::parse(line));
                if (filter.matches(record))
                    byId.insert(record.id, std::move(record));
            } catch (const std::exception&) {
                // An undecodable line is passed over.
            }
        }
    }
    QList<LogRecord> buffered;
    {
        std::lock_guard guard(m_lock);
        buffered = m_pending;
    }
    for (LogRecord& record : buffered) {
        if (filter.matches(record))
            byId.insert(record.id, std::move(record));
    }
    QList<LogRecord> records;
    records.reserve(byId.size());
    for (auto it = byId.begin(); it != byId.end(); ++it)
        records.append(std::move(it.value()));
    // The hash gives no useful order. Breaking ties by id makes the result repeatable, so that
    // pages fetched one after another fit together while the records stay the same.
    std::sort(records.begin(), records.end(), [](const LogRecord& a, const LogRecord& b) {
        const int byTime = LogRecord::compareText(a.timestamp, b.timestamp);
        return byTime != 0 ? byTime > 0 : LogRecord::compareText(a.id, b.id) > 0;
    });
    return records;
}

// A folder that was never created counts as cleared; without this test files would throw and the
// answer would be false. Unlike trim, this stops at the first file that cannot be deleted.
bool AppLog::removeAll()
{
    struct stat st;
    if (::lstat(QFile::encodeName(m_directory).constData(), &st) != 0 && errno == ENOENT)
        return true;
    try {
        for (const LogFile& file : files())
            m_removeFile(file.path);
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace veltrum
