/*
 * Checks what a query of the log returns and what clearing it removes. Records go in through
 * record(), pass from the buffer to files on a flush or tick, and come back from query() as one
 * list, newest first, whichever place they were in. Time moves only when a test advances m_clock,
 * so timestamps, and with them the order, are fixed in advance. Some tests put files of their own
 * into the log folder, or block it, to reach states that normal writing would not leave.
 */
#include "LogFixture.h"

#include <atomic>

using namespace veltrum;
using namespace veltrum::test;

namespace {

class AppLogQueryTest : public LogFixture {
protected:
    // Twenty records e0..e19, one millisecond apart: the first ten in a file, the rest buffered.
    std::unique_ptr<AppLog> twentyRecords()
    {
        auto log = makeLog();
        for (int i = 0; i < 20; ++i) {
            if (i == 10)
                log->flush().waitForFinished();
            // The clock moves before each record, so e0 is stamped 12:00:00.001 and e19
            // 12:00:00.020. Odd numbers are "sync", even ones "storage".
            m_clock->advance(0.001);
            log->record(i % 2 ? QStringLiteral("sync") : QStringLiteral("storage"), QStringLiteral("e%1").arg(i));
        }
        return log;
    }
    static QStringList range(int from, int to) // events e<from> down to e<to>, newest first
    {
        QStringList list;
        for (int i = from; i >= to; --i)
            list.append(QStringLiteral("e%1").arg(i));
        return list;
    }
};

} // namespace

TEST_F(AppLogQueryTest, ReturnsFilesAndBufferNewestFirstAndPages)
{
    auto log = twentyRecords();
    EXPECT_EQ(events(all(*log)), range(19, 0));
    EXPECT_EQ(log->health().pending, 0) << "the query writes first";

    struct Case {
        qint64 offset;
        qint64 limit;
        QStringList expected;
    };
    // Offsets count from the newest record: 5 skips e19 to e15 and starts at e14. A page past the
    // end is cut short, a negative offset counts as 0, and a negative limit gives nothing.
    const Case cases[] = {
        {0, 0, {}},  {5, 10, range(14, 5)},  {15, 10, range(4, 0)}, {20, 10, {}},
        {25, 1, {}}, {-3, 2, range(19, 18)}, {0, -1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(events(log->query(LogFilter{}, c.offset, c.limit).result()), c.expected)
            << c.offset << "," << c.limit;

    // The filter applies before the paging. Its matches begin e19, e17, e15, e13, and offset 1
    // then skips e19; paging first would have given other events.
    LogFilter sync;
    sync.module = QStringLiteral("sync");
    sync.since = QStringLiteral("2026-03-01T12:00:00.005Z");
    EXPECT_EQ(events(log->query(sync, 1, 3).result()),
              (QStringList{QStringLiteral("e17"), QStringLiteral("e15"), QStringLiteral("e13")}));
}

TEST_F(AppLogQueryTest, EqualTimestampsComeOutByDescendingId)
{
    // The clock stands still here, so the six records share one timestamp and only the id can
    // order them.
    auto log = makeLog();
    for (int i = 0; i < 6; ++i)
        log->record(QStringLiteral("app"), QStringLiteral("same"));
    const QList<LogRecord> records = all(*log);
    ASSERT_EQ(records.size(), 6);
    for (qsizetype i = 1; i < records.size(); ++i)
        EXPECT_GT(records[i - 1].id, records[i].id);
}

TEST_F(AppLogQueryTest, PassesOverBadLinesAndFilesAndFilesThatAreNotLogs)
{
    auto log = makeLog();
    log->record(QStringLiteral("app"), QStringLiteral("good"));
    log->flush().waitForFinished();
    const QList<LogRecord> written = all(*log);
    ASSERT_EQ(written.size(), 1);

    // Copies of a real record keep the remaining fields valid, so a line can be passed over only
    // for the reason under test.
    LogRecord other = written[0];
    other.id = QStringLiteral("11111111-2222-4333-8444-555555555555");
    other.event = QStringLiteral("second");
    LogRecord third = other;
    third.id = QStringLiteral("11111111-2222-4333-8444-666666666666");
    third.event = QStringLiteral("after_bad_line");
    m_tmp.write(QStringLiteral("state/Pelmora/pelmora-log-mixed.jsonl"),
                other.line() + "\n" + "not json\n" + third.line());
    // The hidden record keeps the event "second" under an id of its own. If one of the next files
    // were read, "second" would turn up twice below.
    LogRecord hidden = other;
    hidden.id = QStringLiteral("11111111-2222-4333-8444-777777777777");
    // A lone 0xE9 byte is not valid UTF-8. It costs the whole file, including the good line before
    // it.
    m_tmp.write(QStringLiteral("state/Pelmora/pelmora-log-latin1.jsonl"), hidden.line() + "caf\xe9\n");
    m_tmp.write(QStringLiteral("state/Pelmora/pelmora-log-other.json"), hidden.line());
    const QString outside = m_tmp.write(QStringLiteral("outside.jsonl"), hidden.line());
    // The link's name fits the log pattern, so it must be passed over for being a link.
    ASSERT_TRUE(QFile::link(outside, path(QStringLiteral("pelmora-log-link.jsonl"))));

    // All these records share a timestamp and "good" has a random id, so their order is not fixed
    // and the names are sorted.
    QStringList found = events(all(*log));
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("after_bad_line"), QStringLiteral("good"), QStringLiteral("second")}));
}

TEST_F(AppLogQueryTest, DuringABackOffReturnsBufferAndReadableFiles)
{
    blockFolder();
    auto log = makeLog();
    log->record(QStringLiteral("app"), QStringLiteral("buffered"));
    m_clock->advance(0.001);
    log->record(QStringLiteral("app"), QStringLiteral("also_in_a_file"));
    // This pass fails on the blocked folder and starts the back-off that the rest of the test
    // relies on.
    log->tick().waitForFinished();
    ASSERT_FALSE(log->health().persistent);
    unblockFolder(); // readable now, but the back-off still holds the writes

    const QList<LogRecord> buffered = all(*log);
    ASSERT_EQ(buffered.size(), 2);
    ASSERT_EQ(buffered[0].event, QStringLiteral("also_in_a_file"));
    // The same record on disk (as a pass that failed before its removal would leave it) plus another.
    LogRecord stale = buffered[0];
    // Same id, different version: the version tells which copy the query returned.
    stale.version = QStringLiteral("file copy");
    LogRecord fileOnly = buffered[0];
    fileOnly.id = QStringLiteral("00000000-0000-4000-8000-000000000001"); // below any random id: the tie goes to the buffered record
    fileOnly.event = QStringLiteral("from_file");
    m_tmp.write(QStringLiteral("state/Pelmora/pelmora-log-2026-03-01-x.jsonl"), stale.line() + fileOnly.line());

    // The first two share a timestamp and are ordered by id; "buffered" is one millisecond older
    // and comes last.
    const QList<LogRecord> records = all(*log);
    EXPECT_EQ(events(records),
              (QStringList{QStringLiteral("also_in_a_file"), QStringLiteral("from_file"), QStringLiteral("buffered")}));
    EXPECT_EQ(records[0], buffered[0]) << "the buffered copy wins";
    EXPECT_EQ(log->health().pending, 2);
}

TEST_F(AppLogQueryTest, ClearingDeletesLogFilesAndEmptiesTheBuffer)
{
    auto log = twentyRecords();
    for (int i = 0; i < 1000; ++i)
        log->record(QStringLiteral("app"), QStringLiteral("burst"));
    // Ten of the twenty records are still buffered, so the burst makes 1010 for a buffer of 1000.
    ASSERT_EQ(log->health().dropped, 10);
    m_tmp.write(QStringLiteral("state/Pelmora/keep.txt"), "mine");
    const QStringList before = logFiles();
    ASSERT_EQ(before.size(), 1);

    EXPECT_TRUE(log->clear().result());
    // Clearing also sets the dropped count back, from 10 to 0.
    EXPECT_EQ(log->health(), (LogHealth{true, 0, 0, false})) << "persistent unchanged";
    EXPECT_TRUE(logFiles().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("keep.txt"))));
    EXPECT_TRUE(QFileInfo(m_dir).isDir());
    EXPECT_TRUE(all(*log).isEmpty());

    // The next record opens a new file.
    log->record(QStringLiteral("app"), QStringLiteral("after"));
    log->flush().waitForFinished();
    const QStringList after = logFiles();
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after[0], before[0]);
}

TEST_F(AppLogQueryTest, ClearingWithoutAFolderSucceeds)
{
    auto log = makeLog();
    // One record over the bound, so that there is a dropped count to reset as well.
    for (int i = 0; i < 1001; ++i)
        log->record(QStringLiteral("app"), QStringLiteral("e"));
    EXPECT_TRUE(log->clear().result());
    EXPECT_EQ(log->health(), (LogHealth{false, 0, 0, false}));
    // Clearing must not create the folder just to find it empty.
    EXPECT_FALSE(QFileInfo::exists(m_dir));
}

TEST_F(AppLogQueryTest, ClearingThatCannotDeleteKeepsTheBuffer)
{
    std::atomic<bool> refuse{false};
    // The delete function reports a failure by throwing. It refuses only once the flag is set,
    // after the file has been written.
    auto log = makeLog(5 * MiB, 50 * MiB, 7 * 24 * 3600, [&](const QString& p) {
        if (refuse)
            throw std::runtime_error("refused");
        QFile::remove(p);
    });
    log->record(QStringLiteral("app"), QStringLiteral("on_disk"));
    log->flush().waitForFinished();
    refuse = true;
    for (int i = 0; i < 1001; ++i)
        log->record(QStringLiteral("app"), QStringLiteral("e"));

    EXPECT_FALSE(log->clear().result());
    // The counts are those from before the call: 1001 records left 1000 pending and 1 dropped. A
    // clear that fails on the files must not empty the buffer.
    EXPECT_EQ(log->health(), (LogHealth{true, 1, 1000, false}));
    EXPECT_EQ(logFiles().size(), 1);
}
