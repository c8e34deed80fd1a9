#include "shell/DiagnosticSnapshots.h"
#include "EventPump.h"
#include "TestAppState.h"
#include "TestGallery.h"
#include "shell/SnapshotDump.h"
#include "window/MainWindow.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Fixed to UTC, so the instant does not depend on the machine's time zone.
veltrum::Instant utc(int year, int month, int day, int hour = 0)
{
    return veltrum::Instant::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc()));
}

// Makes a task with an id of its own and a creation time common to all, so the tests tell tasks
// apart by title and due date. Without a value in due the task is undated.
veltrum::TodoTask task(const QString& title, std::optional<QString> due)
{
    veltrum::TodoTask made;
    made.id = veltrum::Uuid::generate();
    made.title = title;
    made.due = due;
    made.createdAt = utc(2025, 3, 1);
    return made;
}

// What a fixture run has: a state over a copy of a task file, and the main window under the build's title.
struct SnapshotRun : TestAppState {
    explicit SnapshotRun(const veltrum::TodoFile& fixture)
    {
        // Seeding comes before build, so that the state is made over a task file that already has
        // the fixture in it.
        seed(fixture);
        build();
        MainWindowSetup windowSetup;
        windowSetup.launchCompleted = true;
        // The window gets the same clock and timers that render moves forward.
        windowSetup.clock = clock;
        windowSetup.timers = timers;
        window = std::make_unique<MainWindow>(*state, std::move(windowSetup));
        // The snapshots look for a window with this title; under another one they would find
        // nothing to save.
        window->setWindowTitle(DiagnosticSnapshots::mainWindowTitle());
        // Neither of the widths the snapshots use (1180 and 860), so the sizes checked later must
        // come from the run itself.
        window->resize(1000, 700);
        window->show();
    }

    ~SnapshotRun()
    {
        // The window was built on *state, so it has to go before the state does.
        window.reset();
        state.reset();
        // tmpfile returns null when it fails, and fclose must not be given null.
        if (out)
            std::fclose(out);
        if (err)
            std::fclose(err);
    }

    // Runs the snapshots into `target`, moving virtual time through the pauses.
    void render(const QString& target)
    {
        // Set up anew on each call, so a test can render twice with the same run. Both calls write
        // to the same two streams.
        DiagnosticSnapshots snapshots;
        snapshots.windowTitle = DiagnosticSnapshots::mainWindowTitle();
        snapshots.timers = timers;
        snapshots.out = out;
        snapshots.err = err;
        // The program has started loading before the snapshots begin; the store answers from its thread.
        state->load();
        // Without this wait the images could be taken before the tasks have arrived.
        ASSERT_TRUE(pumpUntil([this] { return !state->isLoading(); }));
        bool done = false;
        // A QCoro task begins at once and runs to its first pause, then control comes back here.
        // The rest runs from the loop below, which learns of the end through done.
        runInto(snapshots, state.get(), target, &done);
        // Each pass delivers waiting events, moves time on by one settling pause, and delivers
        // what that set off. The limit of 20 passes makes a stuck run fail instead of hang.
        for (int i = 0; i < 20 && !done; ++i) {
            QCoreApplication::processEvents();
            timers->advance(DiagnosticSnapshots::settleMs);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(done);
    }

    // A static function with parameters by value, because the coroutine frame keeps its own copies
    // across the pauses. The state and done are plain pointers and must outlive the run.
    static QCoro::Task<void> runInto(DiagnosticSnapshots snapshots, AppState* state, QString target, bool* done)
    {
        co_await DiagnosticSnapshots::render(std::move(snapshots), state, std::move(target));
        *done = true;
    }

    // Returns all that was written so far. The flush brings buffered text into the file before the
    // position goes back to the start.
    static QString read(std::FILE* stream)
    {
        std::fflush(stream);
        std::rewind(stream);
        QByteArray bytes;
        char buffer[512];
        // The last read is usually shorter than the buffer, so only n bytes are added; a read of
        // zero ends the loop.
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, stream))
            bytes.append(buffer, qsizetype(n));
        return QString::fromUtf8(bytes);
    }

    std::unique_ptr<MainWindow> window;
    // Temporary files take the place of standard output and error, so that a test can read back
    // what was said.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
};

const QStringList variantFiles{QStringLiteral("light.png"),  QStringLiteral("light-accessibility.txt"),
                               QStringLiteral("dark.png"),   QStringLiteral("dark-accessibility.txt"),
                               QStringLiteral("narrow.png"), QStringLiteral("narrow-accessibility.txt")};

// A file that won't open is recorded as a failure and gives an empty string, so the caller carries
// on.
QString readText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(SnapshotDump, NumbersAlwaysShowAFraction)
{
    // Whole numbers get ".0", as in 1180.0, while 0.1 stays "0.1" with no further digits.
    const std::pair<double, const char*> cases[] = {{0, "0.0"},     {1180, "1180.0"}, {0.5, "0.5"},
                                                    {860, "860.0"}, {-3, "-3.0"},     {0.1, "0.1"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(SnapshotDump::number(value), QString::fromLatin1(text)) << value;
    EXPECT_EQ(SnapshotDump::viewLine(QStringLiteral("MainWindow"), QRectF(0, 0, 1180, 760), 0),
              QStringLiteral("MainWindow frame=(0.0, 0.0, 1180.0, 760.0)"));
}

TEST(SnapshotDump, AccessibilityLinesLeaveOutEmptyParts)
{
    struct Case {
        QString name, value, line;
    };
    // Depth 2 gives four spaces, two for each level. An empty name takes its separator with it, so
    // a lone value stands directly after the role.
    const Case cases[] = {
        {QString(), QString(), QStringLiteral("    Button")},
        {QStringLiteral("Retry"), QString(), QStringLiteral("    Button | Retry")},
        {QStringLiteral("Retry"), QStringLiteral("3"), QStringLiteral("    Button | Retry | 3")},
        {QString(), QStringLiteral("3"), QStringLiteral("    Button | 3")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnapshotDump::accessibilityLine(QStringLiteral("Button"), c.name, c.value, 2), c.line);
}

TEST(SnapshotDump, DeepTreesAreCutAfterDepthFifteen)
{
    QWidget root;
    QWidget* parent = &root;
    // Twenty nested children reach depth 20, well past the limit, so the dump has something to
    // cut.
    for (int i = 0; i < 20; ++i)
        parent = new QWidget(parent);
    const QStringList lines = SnapshotDump::treeLines(&root);
    int deepest = 0;
    for (const QString& line : lines)
        if (line.contains(QStringLiteral(" frame="))) {
            // The column where the class name starts gives the depth, at two spaces a level:
            // column 8 is depth 4.
            const int depth = int(line.indexOf(QStringLiteral("QWidget"))) / 2;
            deepest = qMax(deepest, depth);
        }
    EXPECT_EQ(deepest, SnapshotDump::maxDepth);
}

TEST(SnapshotDump, AnElementMetTwiceIsListedOnce)
{
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* button = new QPushButton(QStringLiteral("Retry"), &root);
    layout->addWidget(button);
    root.show();
    const QStringList lines = SnapshotDump::treeLines(&root);
    // The button can be reached twice, as an accessibility child of the window and through its own
    // widget, yet only one entry may appear.
    EXPECT_EQ(lines.filter(QStringLiteral("Button | Retry")).size(), 1) << lines.join('\n').toStdString();
    // Listed as the window's accessibility child; its own view line still comes.
    EXPECT_EQ(lines.filter(QStringLiteral("QPushButton frame=")).size(), 1);
    const qsizetype accessible = lines.indexOf(lines.filter(QStringLiteral("Button | Retry")).first());
    const qsizetype view = lines.indexOf(lines.filter(QStringLiteral("QPushButton frame=")).first());
    // Coming before the button's view line shows that the entry was written while the window was
    // being listed, not on the visit to the button.
    EXPECT_LT(accessible, view);
}

TEST(DiagnosticSnapshots, WritesSixFilesInBothAppearancesAndRestoresTheWindow)
{
    veltrum::TodoFile fixture;
    // The selection expected below is "Plant bulbs", which is neither first in the file nor the
    // earliest due. Once "Today's" is set aside, 7 March comes before 20 March.
    fixture.tasks = {task(QStringLiteral("Later"), QStringLiteral("2025-03-20")),
                     task(QStringLiteral("Plant bulbs"), QStringLiteral("2025-03-07")),
                     task(QStringLiteral("Today's"), QStringLiteral("2025-03-05"))};
    SnapshotRun run(fixture);
    // None of these folders exist yet, so the run has to create the whole path.
    const QString target = run.folder.file(QStringLiteral("out/nested/snapshots"));
    run.render(target);

    for (const QString& name : variantFiles)
        EXPECT_TRUE(QFile::exists(target + QLatin1Char('/') + name)) << name.toStdString();
    const QImage light(target + QStringLiteral("/light.png"));
    const QImage dark(target + QStringLiteral("/dark.png"));
    const QImage narrow(target + QStringLiteral("/narrow.png"));
    ASSERT_FALSE(light.isNull());
    EXPECT_EQ(light.width(), 1180);
    EXPECT_EQ(light.height(), 760);
    EXPECT_EQ(narrow.width(), 860);
    // The task list's background, well clear of the sidebar.
    EXPECT_EQ(light.pixelColor(700, 700).name(), QStringLiteral("#fefcf5"));
    // The same point in a different colour shows that the appearance really changed between the
    // two images.
    EXPECT_EQ(dark.pixelColor(700, 700).name(), QStringLiteral("#211f19"));

    const QString dump = readText(target + QStringLiteral("/light-accessibility.txt"));
    // The dump opens with the selected task, then the window at depth 0 with the same size as the
    // image.
    EXPECT_TRUE(dump.startsWith(
        QStringLiteral("Selected fixture task: Plant bulbs\nMainWindow frame=(0.0, 0.0, 1180.0, 760.0)")))
        << dump.left(200).toStdString();
    EXPECT_FALSE(dump.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(readText(target + QStringLiteral("/narrow-accessibility.txt"))
                    .contains(QStringLiteral("MainWindow frame=(0.0, 0.0, 860.0, 760.0)")));

    // Copies to look at.
    for (const QString& name : variantFiles) {
        // QFile::copy does not overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(galleryDir() + QStringLiteral("/snapshot-") + name);
        QFile::copy(target + QLatin1Char('/') + name, galleryDir() + QStringLiteral("/snapshot-") + name);
    }

    EXPECT_EQ(SnapshotRun::read(run.out), QStringLiteral("Diagnostic snapshots saved.\n"));
    EXPECT_EQ(SnapshotRun::read(run.err), QString());
    // The last variant is 860 wide, so the window must have been widened again. It ends at 1180 by
    // 760, not at the 1000 by 700 it was opened with.
    EXPECT_EQ(run.window->size(), QSize(1180, 760));

    // A second run replaces the files.
    QFile::remove(target + QStringLiteral("/dark-accessibility.txt"));
    // One file is missing and another is empty; both must be complete again after the second run.
    QFile(target + QStringLiteral("/light.png")).resize(0);
    run.render(target);
    EXPECT_FALSE(QImage(target + QStringLiteral("/light.png")).isNull());
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/dark-accessibility.txt")));
}

TEST(DiagnosticSnapshots, AnEmptyUpcomingStillGivesSixFiles)
{
    veltrum::TodoFile fixture;
    // An undated task can't be the upcoming one, so the dump says "none" while the images and
    // dumps are still saved.
    fixture.tasks = {task(QStringLiteral("No date"), std::nullopt)};
    SnapshotRun run(fixture);
    const QString target = run.folder.file(QStringLiteral("snapshots"));
    run.render(target);
    for (const QString& name : variantFiles)
        EXPECT_TRUE(QFile::exists(target + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_TRUE(readText(target + QStringLiteral("/dark-accessibility.txt"))
                    .startsWith(QStringLiteral("Selected fixture task: none\n")));
}

TEST(DiagnosticSnapshots, AFileInTheWayReportsTheFailureAndRendersNothing)
{
    SnapshotRun run(veltrum::TodoFile{});
    // The target is a plain file, so no folder can be made there. The run must still come to its
    // end, as render asserts, and leave its message on the error stream only.
    const QString target = run.folder.write(QStringLiteral("taken"), QByteArrayLiteral("a file"));
    run.render(target);
    EXPECT_TRUE(SnapshotRun::read(run.err).startsWith(QStringLiteral("Snapshot failed: ")));
    EXPECT_EQ(SnapshotRun::read(run.out), QString());
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/light.png")));
}

TEST(DiagnosticSnapshots, WithoutTheMainWindowNothingIsWrittenOrSaid)
{
    SnapshotRun run(veltrum::TodoFile{});
    // Renamed after the constructor gave it the expected title, so the search finds no window. The
    // run then ends quietly, before even the target folder is made.
    run.window->setWindowTitle(QStringLiteral("Something else"));
    const QString target = run.folder.file(QStringLiteral("snapshots"));
    run.render(target);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(SnapshotRun::read(run.out), QString());
    EXPECT_EQ(SnapshotRun::read(run.err), QString());
}
