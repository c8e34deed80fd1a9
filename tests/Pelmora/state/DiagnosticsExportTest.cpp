/*
 * Exercises the diagnostics export: a JSON header on the first line, then one line per log record,
 * newest first. The tests that write a file start the export on a state, pump until it is done,
 * and then read the bytes back from disk. Records come from the logger's own calls or from a file
 * placed in its folder, and one test has the same record in both places. The remaining tests ask
 * the header code directly, without writing a file, how it picks its values.
 */
#include "state/DiagnosticsExport.h"

#include "StateTestSupport.h"
#include "log/LogFilter.h"
#include "platform/PreferenceKeys.h"
#include "storage/StoreError.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::JSON;
using veltrum::LogRecord;

namespace {

// These two texts end up as "version" and "build" in the header. A test that passes no other info
// can count on "3.2.0" and "320".
BundleInfo releaseInfo()
{
    return BundleInfo(JSON::Object{{QStringLiteral("CFBundleShortVersionString"), JSON(QStringLiteral("3.2.0"))},
                                   {QStringLiteral("CFBundleVersion"), JSON(QStringLiteral("320"))}});
}

// A loaded state on a fake store whose log holds nothing yet, and a folder to export into.
class DiagnosticsExportTest : public ::testing::Test {
protected:
    // Sync and reminders are off, but withAccount keeps its default, since the tests set an origin
    // on h.account.
    DiagnosticsExportTest() : h(StateHarness::Options{.withSync = false, .withReminders = false})
    {
        // Clearing comes after the load, so nothing that loading logged is left to upset the exact
        // line counts. Waiting for it keeps a late clear from removing records a test makes next.
        h.loadWith(veltrum::TodoFile());
        h.log->clear().waitForFinished();
    }

    // Gives false both when the write reports failure and when it does not finish in time. The
    // second case also fails the EXPECT_TRUE, so a test that expects false cannot pass on a
    // timeout.
    bool exportTo(const QString& path, const BundleInfo& info = releaseInfo())
    {
        DiagnosticsExport::Options options;
        options.info = info;
        Started<bool> run(DiagnosticsExport::write(h.state.get(), path, options));
        EXPECT_TRUE(pumpUntil([&run] { return run.done(); }));
        return run.done() && run.value();
    }

    // A file that cannot be opened gives "<missing>", which keeps it apart from an empty file when
    // a comparison fails.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    static QList<QByteArray> linesOf(const QByteArray& bytes)
    {
        // Splitting "a\nb\n" gives "a", "b" and an empty piece, and that last piece is taken off.
        // Without the final line feed, "b" would be taken instead and the expectation would fail.
        QList<QByteArray> lines = bytes.split('\n');
        EXPECT_EQ(lines.takeLast(), QByteArray()) << "the last line ends with a line feed";
        return lines;
    }

    // A log file the logger will read, as an earlier run left it.
    void placeLogFile(const QByteArray& bytes)
    {
        // The folder must exist already, because QFile does not create it. ASSERT_TRUE leaves only
        // this helper, so the calling test runs on after a failure here. The bytes are flushed
        // when the file closes at the end of the scope.
        QFile file(h.log->directory() + QStringLiteral("/pelmora-log-2026-03-01-EARLIER.jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    StateHarness h;
    TempDir out;
};

// Comparing the whole text pins the compact form and the alphabetical key order, in the nested
// "logs" object too. "ja" comes from the stored preference and accountConfigured is true because
// an origin is set.
TEST_F(DiagnosticsExportTest, AnEmptyLogGivesTheHeaderAloneEndingInALineFeed)
{
    h.preferences->write(PreferenceKeys::appLanguage, QStringLiteral("ja"));
    h.account->setOrigin(QUrl(QStringLiteral("https://api.example.com")));
    const QString path = out.file(DiagnosticsExport::proposedName);

    ASSERT_TRUE(exportTo(path));
    EXPECT_EQ(contents(path),
              QByteArray(R"({"accountConfigured":true,"build":"320","diagnosticSchemaVersion":1,"language":"ja",)"
                         R"("logs":{"debugEnabled":false,"dropped":0,"pending":0,"persistent":true},)"
                         R"("platform":"linux","storage":"ready","version":"3.2.0"})"
                         "\n"));
}

// The file holds the records oldest first, and the export turns them round. Two share
// 09:00:05.250, so the id decides: C4000000 comes before 1B000000. Keys are sorted within each
// line, and durationMs, operationID and requestID show up only in the record that has them.
TEST_F(DiagnosticsExportTest, RecordsComeNewestFirstWithEqualTimesByDescendingIdAndNoAbsentKeys)
{
    placeLogFile(
        R"({"schemaVersion":1,"timestamp":"2026-03-01T09:00:00.000Z","id":"0F8A7C2E-0000-4000-8000-000000000001",)"
        R"("platform":"linux","version":"3.2.0","instanceID":"I1","level":"info","module":"app","event":"started"})"
        "\n"
        R"({"schemaVersion":1,"timestamp":"2026-03-01T09:00:05.250Z","id":"1B000000-0000-4000-8000-000000000002",)"
        R"("platform":"linux","version":"3.2.0","instanceID":"I1","level":"info","module":"storage",)"
        R"("event":"save_completed","operationID":"6f1c0e1a-0000-4000-8000-00000000000a","durationMs":42})"
        "\n"
        R"({"schemaVersion":1,"timestamp":"2026-03-01T09:00:05.250Z","id":"C4000000-0000-4000-8000-000000000003",)"
        R"("platform":"linux","version":"3.2.0","instanceID":"I1","level":"warn","module":"sync","event":"retry",)"
        R"("requestID":"9a2b0000-0000-4000-8000-00000000000b"})"
        "\n");
    const QString path = out.file(QStringLiteral("support.jsonl"));

    ASSERT_TRUE(exportTo(path));
    const QList<QByteArray> lines = linesOf(contents(path));
    // The header and three records.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.mid(1),
              (QList<QByteArray>{
                  R"({"event":"retry","id":"C4000000-0000-4000-8000-000000000003","instanceID":"I1","level":"warn",)"
                  R"("module":"sync","platform":"linux","requestID":"9a2b0000-0000-4000-8000-00000000000b",)"
                  R"("schemaVersion":1,"timestamp":"2026-03-01T09:00:05.250Z","version":"3.2.0"})",
                  R"({"durationMs":42,"event":"save_completed","id":"1B000000-0000-4000-8000-000000000002",)"
                  R"("instanceID":"I1","level":"info","module":"storage",)"
                  R"("operationID":"6f1c0e1a-0000-4000-8000-00000000000a","platform":"linux","schemaVersion":1,)"
                  R"("timestamp":"2026-03-01T09:00:05.250Z","version":"3.2.0"})",
                  R"({"event":"started","id":"0F8A7C2E-0000-4000-8000-000000000001","instanceID":"I1",)"
                  R"("level":"info","module":"app","platform":"linux","schemaVersion":1,)"
                  R"("timestamp":"2026-03-01T09:00:00.000Z","version":"3.2.0"})",
              }));
}

// A write pass that failed leaves its records buffered; a record written by an earlier pass that failed after
// writing it is then both on disk and in the buffer.
TEST_F(DiagnosticsExportTest, ARecordInAFileAndStillBufferedIsWrittenOnce)
{
    // The order of steps matters from here on: block the folder, log the record, start the export,
    // let its flush fail, and only then restore the folder with a copy of the record in it.
    const QString folder = h.log->directory();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder); // a file where the folder should be: every write pass fails
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    h.log->record(QStringLiteral("app"), QStringLiteral("twice_kept"));
    // With no folder to write to, the record can come only from the buffer. Its exact line is kept
    // so that the copy placed on disk later has the same id and bytes.
    const QList<LogRecord> buffered = h.log->query(veltrum::LogFilter(), 0, 10).result();
    ASSERT_EQ(buffered.size(), 1);

    const QString path = out.file(QStringLiteral("support.jsonl"));
    DiagnosticsExport::Options options;
    options.info = releaseInfo();
    // Started while the plain file still blocks the folder, so the flush at the start of the
    // export cannot empty the buffer.
    Started<bool> run(DiagnosticsExport::write(h.state.get(), path, options));
    // Queued behind the export's flush: once it is through, that flush has failed and its retry delay holds
    // the query's write pass back.
    h.log->tick().waitForFinished();
    // Had the folder come back before the flush, the record would have been written and dropped
    // from the buffer, and there would be no second copy to merge. Now the export's query finds
    // one copy in the file and one in memory.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    placeLogFile(buffered[0].line());
    ASSERT_TRUE(pumpUntil([&run] { return run.done(); }));
    ASSERT_TRUE(run.value());

    const QList<QByteArray> lines = linesOf(contents(path));
    // The header and a single record; three lines would mean that both copies were written.
    ASSERT_EQ(lines.size(), 2);
    // linesOf has cut the line feed that line() ends with, so it is put back for the comparison.
    EXPECT_EQ(lines[1] + '\n', buffered[0].line());
    // The health is read after the flush and the query: the record is still waiting to be written.
    const JSON logs = *JSON::parse(lines[0])[QStringLiteral("logs")];
    EXPECT_EQ(logs[QStringLiteral("pending")], JSON(1));
    EXPECT_EQ(logs[QStringLiteral("persistent")], JSON(false));
}

// Both records are made just before the export, without a flush by the test. Pending 0 and
// persistent true show that the export wrote them to the log before it took the health for its
// header.
TEST_F(DiagnosticsExportTest, RecordsMadeBeforeTheExportAreFlushedFirst)
{
    h.log->record(QStringLiteral("app"), QStringLiteral("first"));
    h.log->record(QStringLiteral("app"), QStringLiteral("second"), veltrum::LogLevel::warn);
    const QString path = out.file(QStringLiteral("support.jsonl"));

    ASSERT_TRUE(exportTo(path));
    const QList<QByteArray> lines = linesOf(contents(path));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(LogRecord::fromJSON(JSON::parse(lines[1])).event, QStringLiteral("second"));
    EXPECT_EQ(LogRecord::fromJSON(JSON::parse(lines[2])).event, QStringLiteral("first"));
    const JSON logs = *JSON::parse(lines[0])[QStringLiteral("logs")];
    EXPECT_EQ(logs[QStringLiteral("pending")], JSON(0));
    EXPECT_EQ(logs[QStringLiteral("persistent")], JSON(true));
}

// Goes through DiagnosticsHeader::current alone. Version and build fall back separately: with the
// number 3 as version and the text "77" as build, the header says "development" and "77". A
// language that is not stored is written as "en".
TEST_F(DiagnosticsExportTest, HeaderReadsTheBuildTheStoredLanguageAndTheAccountOrigin)
{
    struct Case {
        const char* name;
        BundleInfo info;
        std::optional<QString> language;
        std::optional<QUrl> origin;
        QString version;
        QString build;
        QString writtenLanguage;
        bool accountConfigured;
    };
    const QString development = QStringLiteral("development");
    const QList<Case> cases{
        {"a release build", releaseInfo(), QStringLiteral("zh-Hant"), QUrl(QStringLiteral("https://api.example.com")),
         QStringLiteral("3.2.0"), QStringLiteral("320"), QStringLiteral("zh-Hant"), true},
        {"no version keys", BundleInfo(), std::nullopt, std::nullopt, development, development, QStringLiteral("en"),
         false},
        {"a version that is no text",
         BundleInfo(JSON::Object{{QStringLiteral("CFBundleShortVersionString"), JSON(3)},
                                 {QStringLiteral("CFBundleVersion"), JSON(QStringLiteral("77"))}}),
         std::nullopt, std::nullopt, development, QStringLiteral("77"), QStringLiteral("en"), false},
        // Support wants to see the stored value, even one the program does not offer.
        {"an unsupported language", releaseInfo(), QStringLiteral("tlh"), std::nullopt, QStringLiteral("3.2.0"),
         QStringLiteral("320"), QStringLiteral("tlh"), false},
        // The account client offers no origin when the configured one was refused.
        {"a refused origin", releaseInfo(), std::nullopt, std::nullopt, QStringLiteral("3.2.0"), QStringLiteral("320"),
         QStringLiteral("en"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one harness, so each sets or clears both the preference and the origin.
        // Otherwise "zh-Hant" from the first case would still be stored in the second, which
        // expects "en".
        if (c.language)
            h.preferences->write(PreferenceKeys::appLanguage, *c.language);
        else
            h.preferences->remove(PreferenceKeys::appLanguage);
        h.account->setOrigin(c.origin);
        // A default health is enough, as none of the log fields are compared here.
        const DiagnosticsHeader header = DiagnosticsHeader::current(*h.state, c.info, veltrum::LogHealth{});
        EXPECT_EQ(header.version, c.version);
        EXPECT_EQ(header.build, c.build);
        EXPECT_EQ(header.language, c.writtenLanguage);
        EXPECT_EQ(header.accountConfigured, c.accountConfigured);
    }
}

// A load error gives "load_error" whatever the save state is. Without one, only a failed save
// gives "save_error"; idle, scheduled and saving all count as "ready". The message texts do not
// appear in the result.
TEST(DiagnosticsHeader, ALoadErrorOutranksAFailedSave)
{
    const std::optional<QString> loadError = QStringLiteral("Your existing file has been preserved.");
    const PendingSaveState failed = PendingSaveState::failed(QStringLiteral("Disk full."));
    EXPECT_EQ(DiagnosticsHeader::storageOf(loadError, failed), QStringLiteral("load_error"));
    EXPECT_EQ(DiagnosticsHeader::storageOf(loadError, PendingSaveState::idle()), QStringLiteral("load_error"));
    EXPECT_EQ(DiagnosticsHeader::storageOf(std::nullopt, failed), QStringLiteral("save_error"));
    for (const PendingSaveState& state :
         {PendingSaveState::idle(), PendingSaveState::scheduled(), PendingSaveState::saving()})
        EXPECT_EQ(DiagnosticsHeader::storageOf(std::nullopt, state), QStringLiteral("ready"));
}

// Builds its own harness, because the fixture loads successfully and then clears the log, which
// would remove the "load_failed" record this test looks for.
TEST(DiagnosticsExportStates, AStateWithoutAccountClientOrDataIsStillExported)
{
    StateHarness h(StateHarness::Options{.withSync = false, .withReminders = false, .withAccount = false});
    AppState& state = h.build();
    Started<void> loading(state.load());
    // The failure is handed to the fake store after load() has started, and pumping then carries
    // it to the state.
    h.store->failLoad(std::make_exception_ptr(veltrum::StoreError::duplicateIdentifiers()));
    ASSERT_TRUE(pumpUntil([&loading] { return loading.done(); }));
    ASSERT_TRUE(state.loadError());

    TempDir out;
    const QString path = out.file(QStringLiteral("support.jsonl"));
    DiagnosticsExport::Options options;
    options.info = releaseInfo();
    Started<bool> run(DiagnosticsExport::write(&state, path, options));
    ASSERT_TRUE(pumpUntil([&run] { return run.done(); }));
    ASSERT_TRUE(run.value());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // readLine keeps the line feed, so one byte is chopped off before parsing. It also leaves the
    // file positioned after the header, so the readAll below sees the records only.
    const JSON header = JSON::parse(file.readLine().chopped(1));
    EXPECT_EQ(header[QStringLiteral("storage")], JSON(QStringLiteral("load_error")));
    EXPECT_EQ(header[QStringLiteral("accountConfigured")], JSON(false));
    // The failed load was logged and comes along.
    EXPECT_TRUE(file.readAll().contains("\"load_failed\""));
}

// A successful export must replace the old text completely, which the check on the first bytes
// shows. A failed one must leave the old bytes as they were and no hidden file beside them.
TEST_F(DiagnosticsExportTest, ReplacesAnExistingFileButAFailedWriteKeepsIt)
{
    const QString path = out.write(QStringLiteral("support.jsonl"), "earlier export\n");
    ASSERT_TRUE(exportTo(path));
    EXPECT_TRUE(contents(path).startsWith("{\"accountConfigured\":false,"));

    // Every path gets a file with earlier content first, so that a failed write has something to
    // keep. The long name has 250 characters; Linux file systems commonly allow 255 bytes, so the
    // file itself fits but a temporary name more than five bytes longer does not.
    struct Case {
        const char* name;
        QString path;
    };
    // The new file is written beside the old one first; a name with no room for that fails for any user.
    QList<Case> cases{{"no room for the name of the new copy", out.write(QString(250, u'd'), "earlier export\n")}};
    // Declared outside the condition because the loop and the last line of the test still need the
    // folder.
    TempDir readOnly;
    if (::geteuid() != 0) { // permissions do not hold the superuser back
        cases.append({"a read-only folder", readOnly.write(QStringLiteral("support.jsonl"), "earlier export\n")});
        // Comes after the file is placed, since the folder takes no new entries from here on. Read
        // and execute stay, so the test can still list the folder and open the file.
        ASSERT_TRUE(QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::ExeOwner));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(exportTo(c.path));
        EXPECT_EQ(contents(c.path), QByteArray("earlier export\n"));
        // QDir leaves dot files out unless Hidden is asked for, and without it this check would
        // pass even with a leftover copy.
        EXPECT_EQ(QDir(QFileInfo(c.path).path()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden),
                  QStringList())
            << "no temporary copy left behind";
    }
    // Removing an entry needs write permission on its folder, so it is given back before the
    // temporary folder is cleared away.
    QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
