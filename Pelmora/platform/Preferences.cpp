/*
 * Keeps preferences in memory as JSON values by key and carries changes through to a file that
 * other processes may change too. Getters answer from memory alone, which load() fills once at
 * construction. Setters and remove() end in store(), which updates memory, marks the key as
 * unwritten and calls writeThrough(); there, under a lock file, the disk's present values are read
 * and just the marked keys are laid over them. Keys of a failed write stay marked for the next
 * one. A file that cannot be read or parsed is set aside under another name.
 */
#include "platform/Preferences.h"

#include "log/AppLog.h"
#include "support/Files.h"
#include "support/Iso8601.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pelmora {

using veltrum::JSON;

namespace {

const QString logModule = QStringLiteral("preferences");
const QString dataKey = QStringLiteral("$data");

// Not owned. setStandard() sets it, and the destructor of the instance it points to clears it.
Preferences* g_preferencesReplacement = nullptr;

// An exclusive advisory lock on a file beside the preferences, held for one read-merge-write. The
// preferences file itself cannot carry the lock: every write replaces it by a rename.
class WriteLock {
public:
    // Waits until any other holder is done. The lock is best effort: when the file cannot be
    // opened or locked, m_fd ends at -1 and the caller carries on without it.
    explicit WriteLock(const QString& path)
    {
        do {
            // O_CLOEXEC keeps child programs from inheriting the descriptor, which would hold the
            // lock after this process let go. O_NOFOLLOW refuses a symbolic link in the lock
            // file's place.
            m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    // Closing the descriptor releases the lock. The file stays: if it were removed, two processes
    // could each lock a different file under the same name.
    ~WriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    int m_fd = -1;
};

// Finds out by encoding the value and dropping the text.
bool isWritable(const JSON& value)
{
    try {
        (void)value.data();
        return true;
    } catch (const veltrum::JSONError&) {
        return false;
    }
}

} // namespace

Preferences::Preferences(QString filePath, QObject* parent) : Preferences(std::move(filePath), Options{}, parent)
{
}

Preferences::Preferences(QString filePath, Options options, QObject* parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_options(std::move(options))
{
    // Must precede load(), which may set a bad file aside and then needs the clock for the new
    // name.
    if (!m_options.clock)
        m_options.clock = veltrum::Clock::system();
    load();
}

Preferences::~Preferences()
{
    if (g_preferencesReplacement == this)
        g_preferencesReplacement = nullptr;
}

QString Preferences::defaultFilePath()
{
    // Not AppConfigLocation: that one carries the organisation's name.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Pelmora/preferences.json");
}

Preferences& Preferences::standard()
{
    Q_ASSERT(!qApp || QThread::currentThread() == qApp->thread());
    // A replacement wins even after the fallback exists. The fallback is built, and its file read,
    // on the first call that finds no replacement.
    if (g_preferencesReplacement)
        return *g_preferencesReplacement;
    // Lives as long as the process; never destroyed, so late readers at exit stay safe.
    static Preferences* const fallback = new Preferences(defaultFilePath());
    return *fallback;
}

void Preferences::setStandard(Preferences* preferences)
{
    g_preferencesReplacement = preferences;
}

QString Preferences::filePath() const
{
    return m_filePath;
}

bool Preferences::contains(const QString& key) const
{
    return m_values.contains(key);
}

std::optional<JSON> Preferences::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

std::optional<bool> Preferences::boolValue(const QString& key) const
{
    const auto v = value(key);
    // A missing key and a value of another type both read as nothing; the typed getters below keep
    // the same rule.
    return v ? v->boolean() : std::nullopt;
}

std::optional<double> Preferences::doubleValue(const QString& key) const
{
    const auto v = value(key);
    return v ? v->number() : std::nullopt;
}

std::optional<qint64> Preferences::integerValue(const QString& key) const
{
    const auto v = value(key);
    return v ? v->integer() : std::nullopt;
}

std::optional<QString> Preferences::stringValue(const QString& key) const
{
    const auto v = value(key);
    return v ? v->string() : std::nullopt;
}

std::optional<QStringList> Preferences::stringListValue(const QString& key) const
{
    const auto v = value(key);
    // Points into v, which therefore has to live until the loop is done.
    const JSON::Array* items = v ? v->array() : nullptr;
    if (!items)
        return std::nullopt;
    QStringList list;
    list.reserve(items->size());
    for (const JSON& item : *items) {
        auto text = item.string();
        // One entry that is not text voids the whole list; a shortened list is never returned.
        if (!text)
            return std::nullopt;
        list.append(*std::move(text));
    }
    return list;
}

std::optional<QByteArray> Preferences::dataValue(const QString& key) const
{
    const auto v = value(key);
    return v ? decodeData(*v) : std::nullopt;
}

// JSON has no type for bytes, so they are kept as Base64 in an object with a single marker key:
// the two bytes of "Hi" become {"$data": "SGk="}.
JSON Preferences::encodeData(const QByteArray& bytes)
{
    return JSON(JSON::Object{{dataKey, JSON(QString::fromLatin1(bytes.toBase64()))}});
}

std::optional<QByteArray> Preferences::decodeData(const JSON& value)
{
    const JSON::Object* object = value.object();
    // Exactly one member is asked for, so an ordinary object that has the marker key among others
    // is not taken for bytes.
    if (!object || object->size() != 1)
        return std::nullopt;
    const auto text = object->value(dataKey).string();
    if (!text)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 would turn a non-Latin-1 character into "?", which Base64 refuses anyway.
    if (!decoded)
        return std::nullopt;
    return *std::move(decoded);
}

void Preferences::setBool(const QString& key, bool v)
{
    store(key, JSON(v));
}

void Preferences::setDouble(const QString& key, double v)
{
    // Takes the checked way through setValue(), because a double can be infinite or NaN, which
    // JSON cannot express.
    setValue(key, JSON(v));
}

void Preferences::setInteger(const QString& key, qint64 v)
{
    store(key, JSON(v));
}

void Preferences::setString(const QString& key, const QString& v)
{
    store(key, JSON(v));
}

void Preferences::setStringList(const QString& key, const QStringList& v)
{
    JSON::Array items;
    items.reserve(v.size());
    for (const QString& text : v)
        items.append(JSON(text));
    store(key, JSON(std::move(items)));
}

void Preferences::setData(const QString& key, const QByteArray& v)
{
    store(key, encodeData(v));
}

void Preferences::setValue(const QString& key, const JSON& v)
{
    // Refused before memory is touched. Once stored, such a value would stay marked as unwritten
    // and could make later writes of other keys fail with it.
    if (!isWritable(v)) {
        log().record(logModule, QStringLiteral("write_failed"), veltrum::LogLevel::warn);
        return;
    }
    store(key, v);
}

void Preferences::remove(const QString& key)
{
    store(key, std::nullopt);
}

void Preferences::store(const QString& key, std::optional<JSON> v)
{
    Q_ASSERT(!qApp || QThread::currentThread() == qApp->thread());
    const auto old = value(key);
    // Reading *v is sound here: the right side is reached only when both or neither hold a value,
    // and old is tested first.
    const bool isChange = old.has_value() != v.has_value() || (old && !JSON::identical(*old, *v));
    if (v)
        m_values.insert(key, *std::move(v));
    else
        m_values.remove(key);
    // Written also when memory already held the value: another process may have changed the file.
    m_unwritten.insert(key);
    writeThrough();
    // Comes last, when memory holds the new value and the write has been tried, so a slot may read
    // or set preferences itself. It is sent even if the write failed.
    if (isChange)
        emit changed(key);
}

bool Preferences::writeThrough()
{
    try {
        const QString folder = QFileInfo(m_filePath).path();
        // The folder has to exist before the lock, whose file is created in it.
        veltrum::Files::createDirectories(folder);
        WriteLock lock(m_filePath + QStringLiteral(".lock"));
        bool wasInvalid = false;
        const std::optional<JSON::Object> disk = readFile(wasInvalid);
        if (!disk && wasInvalid && veltrum::Files::exists(m_filePath)) {
            // The bad file could not be moved; writing now would destroy it.
            throw veltrum::FileError(QStringLiteral("set aside"), m_filePath, EEXIST);
        }
        // A file set aside just now tells nothing about the other keys: memory is all there is.
        JSON::Object merged = wasInvalid ? m_values : disk.value_or(JSON::Object{});
        // Say the file held a=1 and b=2, another process made b 3, and a was set to 5 here: the
        // result is a=5, b=3. A marked key that memory lacks was removed, so it leaves the file
        // too. Memory itself does not take over the other process's values.
        for (const QString& key : std::as_const(m_unwritten)) {
            const auto it = m_values.constFind(key);
            if (it != m_values.cend())
                merged.insert(key, *it);
            else
                merged.remove(key);
        }
        // Nothing is written when the file already says the same. Without a usable file, disk is
        // empty and the write takes place.
        if (!disk || !JSON::identical(merged, *disk)) {
            QByteArray bytes = JSON(std::move(merged)).pretty();
            bytes.append('\n');
            veltrum::Files::writeAtomically(m_filePath, bytes, 0600);
        }
        m_unwritten.clear();
        return true;
    } catch (const std::exception&) {
        // The values stay in memory and go out with the next write that succeeds.
        log().record(logModule, QStringLiteral("write_failed"), veltrum::LogLevel::warn);
        return false;
    }
}

void Preferences::load()
{
    bool wasInvalid = false;
    std::optional<JSON::Object> disk;
    // Where no file exists, merely reading preferences creates neither folder nor lock file.
    // Reading takes the lock because readFile() may rename the file.
    if (veltrum::Files::exists(m_filePath)) {
        WriteLock lock(m_filePath + QStringLiteral(".lock"));
        disk = readFile(wasInvalid);
    }
    m_values = disk.value_or(JSON::Object{});
}

// An empty result has two meanings, told apart by the flag: untouched when there is no file, true
// when the file was bad and setAside() was tried. The flag is only ever raised, so callers pass it
// in as false.
std::optional<JSON::Object> Preferences::readFile(bool& setAsideFlag)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = veltrum::Files::readIfExists(m_filePath);
    } catch (const veltrum::FileError&) {
        // Unreadable (a folder, no permission): keep it as it is, out of the way.
        setAsideFlag = true;
        setAside();
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    try {
        JSON parsed = JSON::parse(*bytes);
        // Valid JSON with something else at the top, such as an array, falls through and is
        // treated like a syntax error.
        if (JSON::Object* object = parsed.object())
            return std::move(*object);
    } catch (const veltrum::JSONError&) {
    }
    setAsideFlag = true;
    setAside();
    return std::nullopt;
}

void Preferences::setAside()
{
    QString stamp = veltrum::Iso8601::format(m_options.clock->now());
    // A time such as 2024-05-01T10:00:00Z becomes 20240501T100000Z, without colons in the file
    // name.
    stamp.remove(QLatin1Char('-')).remove(QLatin1Char(':'));
    const QString base = m_filePath + QStringLiteral(".invalid-") + stamp;
    QString target = base;
    // Tries the plain name, then -2 up to -999. If all are taken, or the rename fails, the file
    // stays where it is; writeThrough() notices that and does not write over it.
    for (int n = 2; veltrum::Files::exists(target) && n < 1000; ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    try {
        if (!veltrum::Files::exists(target))
            veltrum::Files::rename(m_filePath, target);
    } catch (const veltrum::FileError&) {
    }
    log().record(logModule, QStringLiteral("file_invalid"), veltrum::LogLevel::warn);
}

veltrum::AppLog& Preferences::log() const
{
    return m_options.log ? *m_options.log : veltrum::AppLog::shared();
}

} // namespace pelmora
