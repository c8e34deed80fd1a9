/*
 * Checks how the log takes in records, holds them in a bounded buffer and writes them to files.
 * record() normalises the fields and buffers the result; a pass, run by flush() or tick(), moves
 * the buffer into files and trims old ones. A failed pass keeps the buffer and starts a back-off,
 * which flush() ends early and tick() respects. Most checks read health(), whose fields are
 * persistent, dropped, pending and debugEnabled in that order. Tests wait for each pass they start
 * and move m_clock by hand, so that results don't depend on real time.
 */
#include "LogFixture.h"

#include "support/Uuid.h"

#include <QSet>
#include <atomic>
#include <thread>

using namespace veltrum;
using namespace veltrum::test;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AppLogTest : public LogFixture {};

} // namespace

TEST_F(AppLogTest, RecordsNormalisedFieldsAndWritesThemAsLines)
{
    auto log = makeLog();
    log->setVersion(QStringLiteral("2.4.1"));
    const QString op = QStringLiteral("A0B1C2D3-E4F5-4A6B-8C7D-8E9FA0B1C2D3");
    // The arguments after the level are the operation id, the request id and the duration. The
    // operation id is stored in lower case, the text that is no UUID is stored as nothing, and -5
    // becomes 0.
    log->record(QStringLiteral("storage"), QStringLiteral("save_completed"), QStringLiteral("warn"), op,
                QStringLiteral("not-a-uuid"), -5);
    m_clock->advance(0.001);
    // A module with a space in it is stored as "unknown". Levels are matched by exact case, so
    // "WARN" falls back to "info".
    log->record(QStringLiteral("sync job"), QStringLiteral("started"), QStringLiteral("WARN"));
    m_clock->advance(0.001);
    log->record(QStringLiteral("app"), QStringLiteral("x"), QStringLiteral("verbose"), std::nullopt, std::nullopt, 12,
                QStringLiteral("disk full"));
    m_clock->advance(0.001);
    // A null level also becomes "info", and a duration or detail that was not given stays absent
    // instead of turning into 0 or empty text.
    log->record(QStringLiteral("app"), QStringLiteral("y"), QString());
    m_clock->advance(0.001);
    // With the window closed "DEBUG" is no debug record: it is kept, as "info".
    log->record(QStringLiteral("app"), QStringLiteral("z"), QStringLiteral("DEBUG"));
    log->flush().waitForFinished();

    EXPECT_TRUE(log->health().persistent);
    EXPECT_EQ(log->health().pending, 0);
    const QStringList files = logFiles();
    ASSERT_EQ(files.size(), 1);
    // The first 23 characters are the fixed prefix, the day and the dash after it; the instance id
    // comes later in the name.
    EXPECT_EQ(files[0].left(23), QStringLiteral("pelmora-log-2026-03-01-"));
    EXPECT_TRUE(files[0].contains(log->instance()));
    const QList<LogRecord> lines = linesOf(files[0]);
    ASSERT_EQ(lines.size(), 5);

    const LogRecord& first = lines[0];
    EXPECT_EQ(first.schemaVersion, 1);
    EXPECT_EQ(first.timestamp, QStringLiteral("2026-03-01T12:00:00.000Z"));
    EXPECT_TRUE(Uuid::parse(first.id));
    // The record's own id is in upper case, unlike the operation id below, which is put into lower
    // case.
    EXPECT_EQ(first.id, first.id.toUpper());
    EXPECT_EQ(first.platform, QStringLiteral("linux"));
    EXPECT_EQ(first.version, QStringLiteral("2.4.1"));
    EXPECT_EQ(first.instanceID, log->instance());
    EXPECT_EQ(first.level, QStringLiteral("warn"));
    EXPECT_EQ(first.operationID, op.toLower());
    EXPECT_EQ(first.requestID, std::nullopt);
    EXPECT_EQ(first.durationMs, 0);

    EXPECT_EQ(lines[1].module, QStringLiteral("unknown"));
    EXPECT_EQ(lines[1].timestamp, QStringLiteral("2026-03-01T12:00:00.001Z"));
    QStringList levels;
    for (const LogRecord& r : lines)
        levels.append(r.level);
    EXPECT_EQ(levels, (QStringList{QStringLiteral("warn"), QStringLiteral("info"), QStringLiteral("info"),
                                   QStringLiteral("info"), QStringLiteral("info")}));
    EXPECT_EQ(lines[2].durationMs, 12);
    EXPECT_EQ(lines[2].detail, QStringLiteral("disk full"));
    EXPECT_EQ(lines[3].durationMs, std::nullopt);
    EXPECT_EQ(lines[3].detail, std::nullopt);

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(m_dir).constData(), &st), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits too, so the mode must match
    // exactly: the owner has access, group and others have none.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(path(files[0])).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(AppLogTest, VersionDefaultsToDevelopment)
{
    auto log = makeLog();
    log->record(QStringLiteral("app"), QStringLiteral("started"));
    const auto records = all(*log);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].version, QStringLiteral("development"));
    EXPECT_EQ(records[0].level, QStringLiteral("info"));
}

TEST_F(AppLogTest, DebugRecordsOnlyInsideTheWindow)
{
    auto log = makeLog();
    const auto debug = [&] { log->record(QStringLiteral("app"), QStringLiteral("probe"), QStringLiteral("debug")); };

    debug();
    // A debug record outside the window is ignored, not dropped: it raises neither count.
    // Persistent is false because no pass has run yet.
    EXPECT_EQ(log->health(), (LogHealth{false, 0, 0, false}));

    log->setDebug(true);
    EXPECT_TRUE(log->health().debugEnabled);
    debug();
    EXPECT_EQ(log->health().pending, 1);

    // One millisecond before the end of the 1800 s window a debug record is still taken.
    m_clock->advance(1799.999);
    debug();
    EXPECT_EQ(log->health().pending, 2);
    EXPECT_TRUE(log->health().debugEnabled);

    m_clock->advance(0.001); // 1800 s after opening: closed again
    debug();
    EXPECT_EQ(log->health().pending, 2);
    EXPECT_FALSE(log->health().debugEnabled);

    log->setDebug(true);
    m_clock->advance(1000);
    // Without this second call the window would have ended at 1800 s, and the check 2000 s after
    // the first call would find it closed.
    log->setDebug(true); // moves the end to 1800 s after this call
    m_clock->advance(1000);
    EXPECT_TRUE(log->health().debugEnabled);
    log->setDebug(false);
    EXPECT_FALSE(log->health().debugEnabled);
    debug();
    // Closing the window keeps the debug records already buffered; it only stops new ones.
    EXPECT_EQ(log->health().pending, 2);
    EXPECT_EQ(log->health().dropped, 0);
}

TEST_F(AppLogTest, FullBufferEvictsOldestDebugOrInfoFirst)
{
    // The folder is blocked so that queries show the buffer as it is.
    blockFolder();
    struct Case {
        const char* what;
        int infoAt; // index of the only "info" record among "warn" records, or -1
        QString newLevel;
        QString expectedGone; // event that leaves the buffer, empty when the new record is discarded
    };
    const Case cases[] = {
        {"error evicts the oldest info", 399, QStringLiteral("error"), QStringLiteral("e399")},
        {"info evicts the oldest info", 399, QStringLiteral("info"), QStringLiteral("e399")},
        {"info is discarded among warnings", -1, QStringLiteral("info"), QString()},
        {"error evicts the oldest warning", -1, QStringLiteral("error"), QStringLiteral("e0")},
        {"warn evicts the oldest warning", -1, QStringLiteral("warn"), QStringLiteral("e0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto log = makeLog();
        // Exactly 1000 records fill the buffer without pushing anything out, so the single drop
        // counted later belongs to the new record.
        for (int i = 0; i < 1000; ++i) {
            m_clock->advance(0.001);
            log->record(QStringLiteral("app"), QStringLiteral("e%1").arg(i),
                        i == c.infoAt ? QStringLiteral("info") : QStringLiteral("warn"));
        }
        log->flush().waitForFinished(); // fails: now backing off
        EXPECT_EQ(log->health(), (LogHealth{false, 0, 1000, false}));

        m_clock->advance(0.001);
        log->record(QStringLiteral("app"), QStringLiteral("new"), c.newLevel);
        EXPECT_EQ(log->health().pending, 1000);
        // The count goes up by one whether an old record was evicted or the new one was discarded.
        EXPECT_EQ(log->health().dropped, 1);

        // This works as a look into the buffer because the blocked folder and the back-off keep
        // the query from writing the records out.
        const QStringList buffered = events(all(*log)); // newest first
        ASSERT_EQ(buffered.size(), 1000);
        // An "info" record may not push out a warning. It is discarded itself, and both ends of
        // the buffer stay as they were.
        if (c.expectedGone.isEmpty()) {
            EXPECT_FALSE(buffered.contains(QStringLiteral("new")));
            EXPECT_EQ(buffered.front(), QStringLiteral("e999"));
            EXPECT_EQ(buffered.back(), QStringLiteral("e0"));
        } else {
            EXPECT_EQ(buffered.front(), QStringLiteral("new"));
            EXPECT_FALSE(buffered.contains(c.expectedGone));
        }
    }
}

TEST_F(AppLogTest, DebugRecordsAreEvictedBeforeOlderInfo)
{
    auto log = makeLog();
    blockFolder();
    log->setDebug(true);
    for (int i = 0; i < 1000; ++i) {
        m_clock->advance(0.001);
        log->record(QStringLiteral("app"), QStringLiteral("e%1").arg(i),
                    i % 2 ? QStringLiteral("debug") : QStringLiteral("info"));
    }
    // Even numbers are "info", odd ones "debug". The first error pushes out e0 and the second e1,
    // so age decides between the two levels.
    log->record(QStringLiteral("app"), QStringLiteral("a"), QStringLiteral("error"));
    log->record(QStringLiteral("app"), QStringLiteral("b"), QStringLiteral("error"));
    const QStringList buffered = events(all(*log));
    // Debug and info are equally evictable: the oldest of either kind goes.
    EXPECT_FALSE(buffered.contains(QStringLiteral("e0")));
    EXPECT_FALSE(buffered.contains(QStringLiteral("e1")));
    EXPECT_TRUE(buffered.contains(QStringLiteral("e2")));
    EXPECT_EQ(log->health().dropped, 2);
}

TEST_F(AppLogTest, DayChangeBetweenTwoRecordsOpensASecondFile)
{
    auto log = makeLog();
    // The records are 200 ms apart, on either side of midnight UTC.
    m_clock->set(at("2026-03-01T23:59:59.900Z"));
    log->record(QStringLiteral("app"), QStringLiteral("late"));
    m_clock->set(at("2026-03-02T00:00:00.100Z"));
    log->record(QStringLiteral("app"), QStringLiteral("early"));
    // One pass writes both records while the clock already shows 2 March. "late" still goes into
    // the file of 1 March, so the day comes from the record's timestamp and not from the time of
    // writing.
    log->flush().waitForFinished();

    QStringList files = logFiles();
    files.sort();
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("pelmora-log-2026-03-01-")));
    EXPECT_TRUE(files[1].startsWith(QStringLiteral("pelmora-log-2026-03-02-")));
    EXPECT_EQ(eventsOf(files[0]), QStringList{QStringLiteral("late")});
    EXPECT_EQ(eventsOf(files[1]), QStringList{QStringLiteral("early")});
}

TEST_F(AppLogTest, FilesAreCappedBySize)
{
    // Every record of the same codes has the same line length.
    qint64 lineLength = 0;
    {
        // A separate log measures one line, so that the limits below follow the line format by
        // themselves. It is cleared afterwards to leave no file for the cases to find.
        auto probe = makeLog();
        probe->record(QStringLiteral("app"), QStringLiteral("a"));
        probe->flush().waitForFinished();
        lineLength = QFileInfo(path(logFiles().value(0))).size();
        ASSERT_GT(lineLength, 0);
        ASSERT_TRUE(probe->clear().result());
    }
    const QString longEvent = QStringLiteral("b") + QString(79, u'x');
    struct Case {
        const char* what;
        qint64 fileLimit;
        QStringList events;
        QList<QStringList> expectedFiles; // compared as a set
    };
    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // With a limit one byte short of two lines each record gets its own file; at exactly two lines
    // "a" and "b" share one. In the last case the long line together with "a" or "c" would take 79
    // bytes more than the limit, so none of them can share.
    const Case cases[] = {
        {"one line fits", 2 * lineLength - 1, abc, {{"a"}, {"b"}, {"c"}}},
        {"two lines fit exactly", 2 * lineLength, abc, {{"a", "b"}, {"c"}}},
        {"an oversized line goes alone",
         2 * lineLength,
         {QStringLiteral("a"), longEvent, QStringLiteral("c")},
         {{"a"}, {longEvent}, {"c"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto log = makeLog(c.fileLimit);
        for (const QString& event : c.events) {
            m_clock->advance(0.001);
            log->record(QStringLiteral("app"), event);
        }
        log->flush().waitForFinished();
        QList<QStringList> found;
        for (const QString& name : logFiles()) {
            found.append(eventsOf(name));
            // The limit is checked only for files with several lines, since a line is never split
            // and a single one may stand alone whatever its length.
            if (found.back().size() > 1) {
                EXPECT_LE(QFileInfo(path(name)).size(), c.fileLimit);
            }
        }
        // The order of the file names says nothing about the order of writing, so both lists are
        // sorted before they are compared.
        std::sort(found.begin(), found.end());
        QList<QStringList> expected = c.expectedFiles;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        // Each case counts all files in the folder and must leave it without any for the next.
        ASSERT_TRUE(log->clear().result());
    }
}

TEST_F(AppLogTest, TrimmingDeletesOldestFilesOverTheTotalAndFilesPastRetention)
{
    constexpr qint64 KiB = 1024;
    const Instant now = m_clock->now();
    {
        SCOPED_TRACE("total size");
        // Together 60 KiB against a total of 50 KiB. Deleting the oldest, 30 KiB, is enough, so
        // the other two stay.
        writeFile(QStringLiteral("pelmora-log-a.jsonl"), 30 * KiB, now.addingSeconds(-3 * 3600));
        writeFile(QStringLiteral("pelmora-log-b.jsonl"), 20 * KiB, now.addingSeconds(-2 * 3600));
        writeFile(QStringLiteral("pelmora-log-c.jsonl"), 10 * KiB, now.addingSeconds(-1 * 3600));
        auto log = makeLog(5 * MiB, 50 * KiB);
        // Nothing was recorded: a pass trims the folder even when the buffer is empty.
        log->flush().waitForFinished();
        EXPECT_TRUE(log->health().persistent);
        EXPECT_EQ(logFiles(),
                  (QStringList{QStringLiteral("pelmora-log-b.jsonl"), QStringLiteral("pelmora-log-c.jsonl")}));
        ASSERT_TRUE(log->clear().result());
    }
    {
        SCOPED_TRACE("retention");
        // One second past the seven days of retention; the next file is a day inside them.
        writeFile(QStringLiteral("pelmora-log-old.jsonl"), KiB, now.addingSeconds(-7 * 24 * 3600 - 1));
        writeFile(QStringLiteral("pelmora-log-recent.jsonl"), KiB, now.addingSeconds(-6 * 24 * 3600));
        // Entries that are not log files are never touched, however old or large.
        writeFile(QStringLiteral("notes.txt"), 60 * KiB, now.addingSeconds(-30 * 24 * 3600));
        writeFile(QStringLiteral("pelmora-log-x.txt"), KiB, now.addingSeconds(-30 * 24 * 3600));
        const QString outside = m_tmp.write(QStringLiteral("outside.jsonl"), QByteArray(KiB, 'x'));
        // The link's target is made old too, so its age can't be what spares the link.
        setModified(outside, now.addingSeconds(-30 * 24 * 3600));
        ASSERT_TRUE(QFile::link(outside, path(QStringLiteral("pelmora-log-link.jsonl"))));

        auto log = makeLog(5 * MiB, 50 * KiB);
        log->flush().waitForFinished();
        // The recent file survives although notes.txt alone is over the 50 KiB total, so entries
        // that are not log files don't count towards it.
        EXPECT_EQ(logFiles(), QStringList{QStringLiteral("pelmora-log-recent.jsonl")});
        // exists() follows a link to its target, so the link itself is asked for with isSymLink().
        for (const char* kept : {"notes.txt", "pelmora-log-x.txt", "pelmora-log-link.jsonl"})
            EXPECT_TRUE(QFileInfo(path(QString::fromLatin1(kept))).isSymLink() ||
                        QFileInfo::exists(path(QString::fromLatin1(kept))))
                << kept;
        EXPECT_TRUE(QFileInfo::exists(outside));
    }
}

TEST_F(AppLogTest, TrimmingCanDeleteTheActiveFile)
{
    auto log = makeLog(5 * MiB, 1); // every file is over the total
    log->record(QStringLiteral("app"), QStringLiteral("a"));
    log->flush().waitForFinished();
    EXPECT_TRUE(log->health().persistent);
    EXPECT_TRUE(logFiles().isEmpty()); // written, then trimmed after the pass
    // The file the log was writing to is gone by now. The next pass has to open another one and
    // not fail on the missing file.
    log->record(QStringLiteral("app"), QStringLiteral("b"));
    log->tick().waitForFinished();
    EXPECT_TRUE(log->health().persistent);
    EXPECT_EQ(log->health().pending, 0);
}

// Mended: a log file that cannot be deleted used to fail every pass and stop all logging.
TEST_F(AppLogTest, AFileThatCannotBeDeletedIsPassedOver)
{
    constexpr qint64 KiB = 1024;
    const Instant now = m_clock->now();
    // The stuck file is the oldest and over the 50 KiB total by itself, so trimming tries it
    // first.
    const QString stuck = writeFile(QStringLiteral("pelmora-log-stuck.jsonl"), 60 * KiB, now.addingSeconds(-3600));
    writeFile(QStringLiteral("pelmora-log-newer.jsonl"), 10 * KiB, now.addingSeconds(-60));
    QStringList attempts;
    auto log = makeLog(5 * MiB, 50 * KiB, 7 * 24 * 3600, [&](const QString& p) {
        attempts.append(QFileInfo(p).fileName());
        // A throw is how the delete function reports a failure. The pass must carry on after it
        // and still count as persistent.
        if (p == stuck)
            throw std::runtime_error("refused");
        QFile::remove(p);
    });
    log->record(QStringLiteral("app"), QStringLiteral("still_logged"));
    log->flush().waitForFinished();

    EXPECT_TRUE(log->health().persistent);
    EXPECT_EQ(log->health().pending, 0);
    EXPECT_TRUE(attempts.contains(QStringLiteral("pelmora-log-stuck.jsonl")));
    // The stuck file no longer counts, so the newer files are not pushed out in its place.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("pelmora-log-newer.jsonl"))));
    // The two filler files hold no readable records, so only the recorded event comes back.
    EXPECT_EQ(events(all(*log)), QStringList{QStringLiteral("still_logged")});
}

// Mended: appends used to follow a link put in place of the active file, and an active file that
// could not be opened failed every pass until the day changed.
TEST_F(AppLogTest, ActiveFileReplacedByALinkIsNotFollowed)
{
    auto log = makeLog();
    log->record(QStringLiteral("app"), QStringLiteral("first"));
    log->flush().waitForFinished();
    const QStringList before = logFiles();
    ASSERT_EQ(before.size(), 1);

    const QByteArray victimBytes("precious\n");
    const QString victim = m_tmp.write(QStringLiteral("victim.txt"), victimBytes);
    // The link takes the exact name the log last appended to. An append by name that followed
    // links would land in victim.txt.
    ASSERT_TRUE(QFile::remove(path(before[0])));
    ASSERT_TRUE(QFile::link(victim, path(before[0])));

    log->record(QStringLiteral("app"), QStringLiteral("second"));
    log->flush().waitForFinished();

    // The same pass moves on to a new file: nothing stays pending and no back-off begins.
    EXPECT_TRUE(log->health().persistent);
    EXPECT_EQ(log->health().pending, 0);
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), victimBytes);
    const QStringList after = logFiles(); // the link is no log file
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ(eventsOf(after[0]), QStringList{QStringLiteral("second")});
}

TEST_F(AppLogTest, FolderCreationFailureBacksOffAndFlushRetriesAtOnce)
{
    blockFolder();
    auto log = makeLog();
    for (int i = 0; i < 1005; ++i)
        log->record(QStringLiteral("app"), QStringLiteral("e%1").arg(i));
    // The tick meets the blocked folder and fails. The 1000 newest records stay buffered; 5 were
    // dropped before any pass ran.
    log->tick().waitForFinished();
    EXPECT_EQ(log->health(), (LogHealth{false, 5, 1000, false}));

    unblockFolder();
    // Just short of the 30 s back-off, so the tick must leave the buffer alone even though the
    // folder could now be written.
    m_clock->advance(29.9);
    log->tick().waitForFinished(); // still backing off: nothing is written
    EXPECT_TRUE(logFiles().isEmpty());
    EXPECT_EQ(log->health().pending, 1000);
    EXPECT_FALSE(log->health().persistent);

    log->flush().waitForFinished(); // ends the back-off at once
    // The dropped count outlives the successful write: those 5 records are still lost.
    EXPECT_EQ(log->health(), (LogHealth{true, 5, 0, false}));
    ASSERT_EQ(logFiles().size(), 1);
    EXPECT_EQ(linesOf(logFiles()[0]).size(), 1000);
}

TEST_F(AppLogTest, TimerRetriesThirtySecondsAfterAFailure)
{
    blockFolder();
    auto log = makeLog();
    log->record(QStringLiteral("app"), QStringLiteral("waiting"));
    // The failure is timed by m_clock, which stands still until the test moves it, so the steps
    // below add up to exactly 30 s.
    log->tick().waitForFinished();
    EXPECT_FALSE(log->health().persistent);
    unblockFolder();
    m_clock->advance(29.999);
    log->tick().waitForFinished();
    EXPECT_EQ(log->health().pending, 1);
    // The back-off ends at 30 s sharp: 29.999 s was too early, and this last millisecond is
    // enough.
    m_clock->advance(0.001);
    log->tick().waitForFinished();
    EXPECT_EQ(log->health(), (LogHealth{true, 0, 0, false}));
}

TEST_F(AppLogTest, ARestartOpensANewFileAndLeavesTheOldOne)
{
    QString firstName;
    QByteArray firstBytes;
    {
        auto log = makeLog();
        log->record(QStringLiteral("app"), QStringLiteral("started"));
        log->flush().waitForFinished();
        // Kept with the file's bytes, to show later that the second log neither reused nor changed
        // it.
        firstName = logFiles().value(0);
        QFile file(path(firstName));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        firstBytes = file.readAll();
    }
    auto log = makeLog();
    log->record(QStringLiteral("app"), QStringLiteral("started_again"));
    log->flush().waitForFinished();
    QStringList files = logFiles();
    ASSERT_EQ(files.size(), 2);
    files.removeAll(firstName);
    ASSERT_EQ(files.size(), 1);
    // Each log puts its own instance id into the file name, so a restart on the same day can't
    // append to the earlier file.
    EXPECT_TRUE(files[0].contains(log->instance()));
    EXPECT_FALSE(firstName.contains(log->instance()));
    QFile file(path(firstName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), firstBytes);
}

TEST_F(AppLogTest, AutomaticWritingTicksAtOnce)
{
    // Made directly, with the automatic writing turned on, so the test calls neither tick() nor
    // flush().
    AppLog log(m_dir, 5 * MiB, 50 * MiB, 7 * 24 * 3600, true, m_clock);
    // The first tick is immediate; wait for it without depending on the one-second period.
    for (int i = 0; i < 500 && !log.health().persistent; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(log.health().persistent);
    EXPECT_TRUE(QFileInfo(m_dir).isDir());
}

TEST_F(AppLogTest, ManyThreadsRecordingAtOnceLoseNothingBelowTheBound)
{
    auto log = makeLog();
    constexpr int threads = 8;
    constexpr int perThread = 120; // 960 records: below the bound even if no pass ran
    std::atomic<bool> recording{true};
    // Passes run without a break while the workers record, so that records arrive in the middle of
    // a pass as well as between two.
    std::thread writer([&] {
        while (recording.load())
            log->tick().waitForFinished();
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                log->record(QStringLiteral("t%1").arg(t), QStringLiteral("e%1").arg(i),
                            i % 2 ? QStringLiteral("info") : QStringLiteral("warn"));
        });
    }
    for (std::thread& w : workers)
        w.join();
    // Cleared only after the workers have ended, so that passes keep running beside them to the
    // last record.
    recording = false;
    writer.join();

    // The query writes what is still buffered, which is why nothing is pending in the check after
    // it.
    const QList<LogRecord> records = all(*log);
    EXPECT_EQ(log->health(), (LogHealth{true, 0, 0, false}));
    ASSERT_EQ(records.size(), threads * perThread);
    // Each record has its own pair of module and event, from t0/e0 to t7/e119. With the list size
    // equal to 960, a set of the same size means that none is missing and none came back twice.
    QSet<QString> seen;
    for (const LogRecord& r : records)
        seen.insert(r.module + u'/' + r.event);
    EXPECT_EQ(seen.size(), threads * perThread);
}

TEST(AppLogDirectory, FollowsTheEnvironment)
{
    pelmora::test::ScopedEnv env;
    // HOME is the last resort: it is used when neither of the other two variables gives a folder,
    // with .local/state/Pelmora added.
    env.set("HOME", "/home/someone");
    env.unset("PELMORA_LOG_DIR");
    env.unset("XDG_STATE_HOME");
    EXPECT_EQ(AppLog::defaultDirectory(), QStringLiteral("/home/someone/.local/state/Pelmora"));
    env.set("XDG_STATE_HOME", "relative/state"); // not absolute: ignored
    EXPECT_EQ(AppLog::defaultDirectory(), QStringLiteral("/home/someone/.local/state/Pelmora"));
    env.set("XDG_STATE_HOME", "/var/state");
    EXPECT_EQ(AppLog::defaultDirectory(), QStringLiteral("/var/state/Pelmora"));
    // PELMORA_LOG_DIR comes before the others and names the log folder itself, so no Pelmora is
    // added.
    env.set("PELMORA_LOG_DIR", "/tmp/pelmora logs");
    EXPECT_EQ(AppLog::defaultDirectory(), QStringLiteral("/tmp/pelmora logs"));
    // Unlike XDG_STATE_HOME, a relative value is accepted here and taken from the current folder.
    env.set("PELMORA_LOG_DIR", "logs");
    EXPECT_EQ(AppLog::defaultDirectory(), QDir::current().absoluteFilePath(QStringLiteral("logs")));
}
