/*
 * Gives log tests a temporary folder, a clock moved by hand and helpers that look at the log from
 * two sides: the files on disk and the logger's own query. A logger built here shares the folder
 * path and the clock with the fixture, so a test can change the time or plant files from outside.
 * Files are read back line by line through the record decoder, which checks their format on the
 * way.
 */
#pragma once

#include "TestEnvironment.h"
#include "log/AppLog.h"
#include "support/Clock.h"
#include "support/Iso8601.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace veltrum::test {

inline Instant at(const char* text)
{
    const auto instant = Iso8601::parse(QString::fromLatin1(text), Iso8601::Fraction::optional);
    // A parse failure is recorded but does not stop here, because ASSERT macros need a void
    // function; the caller goes on with a default Instant.
    EXPECT_TRUE(instant) << text;
    return instant.value_or(Instant{});
}

// A logger on a temporary folder with a manual clock and no write timer.
class LogFixture : public ::testing::Test {
protected:
    static constexpr qint64 MiB = 1024 * 1024;

    std::unique_ptr<AppLog> makeLog(qint64 fileLimit = 5 * MiB, qint64 totalLimit = 50 * MiB,
                                    double retention = 7 * 24 * 3600,
                                    std::function<void(const QString&)> removeFile = {})
    {
        return std::make_unique<AppLog>(m_dir, fileLimit, totalLimit, retention, false, m_clock,
                                        AppLogOptions{std::move(removeFile)});
    }

    // Log files in the folder, oldest modification first (ties by name).
    QStringList logFiles() const
    {
        QDir dir(m_dir);
        // NoSymLinks keeps a link out of the list even when its name fits the pattern.
        return dir.entryList({QStringLiteral("pelmora-log-*.jsonl")}, QDir::Files | QDir::NoSymLinks,
                             QDir::Time | QDir::Reversed);
    }
    QString path(const QString& name) const { return m_dir + u'/' + name; }

    QList<LogRecord> linesOf(const QString& name) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QList<LogRecord> records;
        const QByteArray bytes = file.readAll();
        // A last line without its newline would be a torn record, so it fails the test. The final
        // newline also makes split() return an empty last piece, which the loop skips.
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n'));
        for (const QByteArray& line : bytes.split('\n')) {
            if (!line.isEmpty())
                records.append(LogRecord::fromJSON(JSON::parse(line)));
        }
        return records;
    }
    QStringList eventsOf(const QString& name) const
    {
        QStringList events;
        for (const LogRecord& r : linesOf(name))
            events.append(r.event);
        return events;
    }

    // Writes a file of the given size and modification time below the folder.
    QString writeFile(const QString& name, qint64 size, Instant modified) const
    {
        QDir().mkpath(m_dir);
        const QString p = path(name);
        QFile file(p);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(size, 'x'));
        file.close();
        setModified(p, modified);
        return p;
    }
    static void setModified(const QString& p, Instant modified)
    {
        const double s = modified.secondsSince1970();
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = time_t(s);
        // The whole seconds are cut off and the rest becomes nanoseconds: 10.25 gives 10 and
        // 250000000. A fractional time before 1970 does not work, as its rest would be negative.
        times[0].tv_nsec = times[1].tv_nsec = long((s - double(time_t(s))) * 1e9);
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    static QList<LogRecord> all(AppLog& log, const LogFilter& filter = {})
    {
        return log.query(filter, 0, std::numeric_limits<qint64>::max()).result();
    }
    static QStringList events(const QList<LogRecord>& records)
    {
        QStringList list;
        for (const LogRecord& r : records)
            list.append(r.event);
        return list;
    }

    // A regular file where the log folder should be: every write pass fails.
    void blockFolder()
    {
        // Only the parent is created, since the file must take the folder's own name; the call has
        // to come before the folder exists.
        QDir().mkpath(QFileInfo(m_dir).path());
        QFile blocker(m_dir);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    void unblockFolder()
    {
        ASSERT_TRUE(QFile::remove(m_dir));
        ASSERT_TRUE(QDir().mkpath(m_dir));
    }

    pelmora::test::TempDir m_tmp;
    // Built from m_tmp, so it must stay declared after it.
    QString m_dir = m_tmp.file(QStringLiteral("state/Pelmora"));
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>(at("2026-03-01T12:00:00Z"));
};

} // namespace veltrum::test
