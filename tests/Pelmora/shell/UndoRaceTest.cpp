#include "CaseSample.h"
#include "EventPump.h"
#include "Started.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "platform/Preferences.h"
#include "shell/MainWindowHost.h"
#include "shell/ShellNeighbours.h"
#include "state/AppState.h"
#include "state/TaskStore.h"
#include "storage/Store.h"
#include "ui/StyledButton.h"
#include "window/DeletionBanner.h"
#include "window/DetailsDrawer.h"
#include "window/MainWindow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <gtest/gtest.h>
#include <random>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The real store with writes that can be made slow: every save waits its turn on one worker, sleeps for
// the delay set when it was asked for, and then writes, so a slow write also holds back the next one.
class SlowWritingStore final : public TaskStore {
public:
    explicit SlowWritingStore(std::shared_ptr<TaskStore> inner) : m_inner(std::move(inner))
    {
        m_worker.setMaxThreadCount(1);
    }
    ~SlowWritingStore() override { m_worker.waitForDone(); }

    void setWriteDelay(int ms) { m_delayMs = ms; }

    QString url() const override { return m_inner->url(); }
    QString dataURL() const override { return m_inner->dataURL(); }
    QString backupURL() const override { return m_inner->backupURL(); }
    QFuture<veltrum::TodoFile> load() override { return m_inner->load(); }
    QFuture<void> save(veltrum::TodoFile file, qint64 revision) override
    {
        const int delay = m_delayMs;
        return QtConcurrent::run(&m_worker, [inner = m_inner, file = std::move(file), revision, delay] {
            if (delay > 0)
                QThread::msleep(delay);
            inner->save(file, revision).waitForFinished();
        });
    }
    QFuture<Recovery> prepareRecovery(QByteArray bytes) override { return m_inner->prepareRecovery(std::move(bytes)); }
    QFuture<veltrum::TodoFile> recover(Recovery recovery) override { return m_inner->recover(std::move(recovery)); }
    QFuture<void> databaseBackup(QString destination) override
    {
        return m_inner->databaseBackup(std::move(destination));
    }
    QFuture<QString> originalDataURL() override { return m_inner->originalDataURL(); }

private:
    std::shared_ptr<TaskStore> m_inner;
    QThreadPool m_worker;
    std::atomic<int> m_delayMs{0};
};

veltrum::TodoTask undoRaceTask(const QString& title, qint64 createdSeconds)
{
    veltrum::TodoTask task;
    task.id = veltrum::Uuid::generate();
    task.title = title;
    task.createdAt = veltrum::Instant::fromSecondsSince1970(createdSeconds);
    return task;
}

void undoRaceSettle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// The pointer moves into `target` from outside the window, so that its row is entered anew.
void undoRaceHover(QWidget& host, QWidget* target)
{
    ASSERT_NE(target, nullptr);
    QTest::mouseMove(host.windowHandle(), QPoint(1, host.height() - 2));
    undoRaceSettle();
    QTest::mouseMove(host.windowHandle(), target->mapTo(&host, target->rect().center()));
    undoRaceSettle();
}

// Pressed and released at the centre of `target` through the window: whatever lies there takes the click.
void undoRaceClick(QWidget& host, QWidget* target)
{
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->isVisible());
    const QPoint at = target->mapTo(&host, target->rect().center());
    QTest::mouseMove(host.windowHandle(), at);
    undoRaceSettle();
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, at);
    undoRaceSettle();
}

// One run of the sequence: the program's content over a real database, one task open in the drawer,
// another deleted with its row's button, Undo pressed on the banner after a while.
struct UndoRaceRun {
    struct Timing {
        // Virtual time between the deletion and Undo (the save's quiet period is 500 ms).
        int waitMs = 0;
        // Real time given to the store's worker before Undo.
        int realWaitMs = 0;
        // Each write sleeps this long before it starts.
        int writeDelayMs = 0;
        // The drawer's notes editor is typed into before the deletion, and after it.
        bool typeBefore = false;
        bool typeBetween = false;
    };

    UndoRaceRun()
        : clock(std::make_shared<veltrum::ManualClock>(veltrum::Instant::fromSecondsSince1970(1741168800))),
          timers(std::make_shared<veltrum::ManualTimerSource>(clock.get())),
          preferences(folder.file(QStringLiteral("preferences.json")), PreferencesOptions{&log.log(), clock})
    {
    }

    QString dataFolder() const { return folder.file(QStringLiteral("data")); }

    void seed()
    {
        std::unique_ptr<veltrum::Store> seeding = veltrum::Store::forRoot(dataFolder(), clock, &log.log());
        seeding->load().waitForFinished();
        veltrum::TodoFile file;
        file.tasks = {undoRaceTask(QStringLiteral("Buy stamps"), 1741100000),
                      undoRaceTask(QStringLiteral("Email Sam about Friday"), 1741100100),
                      undoRaceTask(QStringLiteral("Plan the week"), 1741100200)};
        deleted = file.tasks.at(1).id;
        open = file.tasks.at(2).id;
        seeding->save(file, 1).waitForFinished();
    }

    void start()
    {
        seed();
        store = std::make_shared<SlowWritingStore>(
            TaskStore::over(veltrum::Store::forRoot(dataFolder(), clock, &log.log())));
        AppStateSetup setup;
        setup.store = store;
        setup.preferences = &preferences;
        setup.clock = clock;
        setup.timers = timers;
        setup.calendar = veltrum::Calendar::utc();
        setup.log = &log.log();
        state = std::make_unique<AppState>(std::move(setup));
        host = std::make_unique<MainWindowHost>(false, true);
        content = qobject_cast<MainWindow*>(programNeighbours().makeMainContent(*state, {}));
        ASSERT_NE(content, nullptr);
        host->setContent(content);
        host->resize(1180, 760);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        Started<void> loading(state->load());
        ASSERT_TRUE(pumpUntil([&] { return loading.done(); }));
        undoRaceSettle();
        state->setSelection(veltrum::ListSelection::inbox());
        state->selectTask(open);
        undoRaceSettle();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return content->presentedDrawerWidth() == DetailsDrawer::contentWidth; }, 3000));
        undoRaceSettle();
    }

    QWidget* row(const veltrum::Uuid& id) const
    {
        return content->findChild<QWidget*>(QStringLiteral("taskRow-") + id.upper());
    }

    // Types one letter into the notes of the task open in the drawer, which leaves the keyboard there.
    void typeInDrawer()
    {
        auto* notes = content->findChild<QPlainTextEdit*>(QStringLiteral("notesEditor"));
        ASSERT_NE(notes, nullptr);
        if (!notes->isVisible())
            undoRaceClick(*host, content->findChild<QWidget*>(QStringLiteral("notesHeading")));
        ASSERT_TRUE(notes->isVisible());
        undoRaceClick(*host, notes);
        QTest::keyClick(notes, Qt::Key_N);
        undoRaceSettle();
    }

    void wait(const Timing& timing)
    {
        // In steps, so that a save coming due meanwhile starts at its time.
        for (int waited = 0; waited < timing.waitMs; waited += 50) {
            timers->advance(std::min(50, timing.waitMs - waited));
            undoRaceSettle();
        }
        if (timing.realWaitMs > 0)
            QTest::qWait(timing.realWaitMs);
        undoRaceSettle();
    }

    bool flush()
    {
        Started<bool> flushed(state->flush());
        // A save still in its quiet period waits on virtual time.
        const bool done = pumpUntil([&] {
            timers->advance(100);
            return flushed.done();
        });
        return done && flushed.value();
    }

    // What a fresh store reads from the database once this run's state and store are gone.
    std::optional<veltrum::TodoFile> stored()
    {
        host.reset();
        state.reset();
        store.reset();
        undoRaceSettle();
        std::unique_ptr<veltrum::Store> reading = veltrum::Store::forRoot(dataFolder(), clock, &log.log());
        try {
            return reading->load().result();
        } catch (...) {
            return std::nullopt;
        }
    }

    TempDir folder;
    TestLog log;
    std::shared_ptr<veltrum::ManualClock> clock;
    std::shared_ptr<veltrum::ManualTimerSource> timers;
    Preferences preferences;
    std::shared_ptr<SlowWritingStore> store;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MainWindowHost> host;
    MainWindow* content = nullptr;
    veltrum::Uuid deleted;
    veltrum::Uuid open;
};

bool holdsUndoRaceTask(const veltrum::TodoFile& file, const veltrum::Uuid& id)
{
    return std::any_of(file.tasks.cbegin(), file.tasks.cend(), [&](const veltrum::TodoTask& t) { return t.id == id; });
}

} // namespace

// Deleting a task while another is open in the drawer and pressing the banner's Undo after a varied time
// (before, at and after the save's quiet period, with the writes sometimes slow and the drawer's editor
// sometimes holding the keyboard) brings the task back in the state and in the database.
TEST(UndoRace, UndoOnTheBannerRestoresWhateverTheSaveIsDoing)
{
    const int waits[] = {0, 20, 250, 480, 500, 520, 700, 1000};
    const int realWaits[] = {0, 0, 40, 200};
    const int writeDelays[] = {0, 0, 60, 250};
    std::mt19937 random(CaseSample::defaultSeed);
    CaseSample sample("undo race");
    for (int index = 0; index < 32; ++index) {
        UndoRaceRun::Timing timing;
        timing.waitMs = waits[random() % std::size(waits)];
        timing.realWaitMs = realWaits[random() % std::size(realWaits)];
        timing.writeDelayMs = writeDelays[random() % std::size(writeDelays)];
        timing.typeBefore = random() % 2 == 0;
        timing.typeBetween = random() % 3 == 0;
        if (!sample.take(index))
            continue;
        SCOPED_TRACE(::testing::Message() << "case " << index << ": wait " << timing.waitMs << " ms + "
                                          << timing.realWaitMs << " ms real, writes +" << timing.writeDelayMs
                                          << " ms, typed before " << timing.typeBefore << ", between "
                                          << timing.typeBetween);
        UndoRaceRun run;
        run.start();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        run.store->setWriteDelay(timing.writeDelayMs);
        if (timing.typeBefore)
            run.typeInDrawer();

        QWidget* row = run.row(run.deleted);
        ASSERT_NE(row, nullptr);
        undoRaceHover(*run.host, row);
        undoRaceClick(*run.host, row->findChild<QAbstractButton*>(QStringLiteral("deleteButton")));
        ASSERT_FALSE(holdsUndoRaceTask(run.state->file(), run.deleted));
        ASSERT_TRUE(run.state->deletionNotice());
        if (timing.typeBetween)
            run.typeInDrawer();
        run.wait(timing);

        DeletionBanner* banner = run.content->deletionBanner();
        ASSERT_NE(banner, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return banner->undoButton()->isVisible(); }, 2000));
        undoRaceClick(*run.host, banner->undoButton());
        EXPECT_TRUE(holdsUndoRaceTask(run.state->file(), run.deleted));
        EXPECT_FALSE(run.state->deletionNotice());
        EXPECT_TRUE(run.flush());
        EXPECT_TRUE(holdsUndoRaceTask(run.state->file(), run.deleted));

        const std::optional<veltrum::TodoFile> stored = run.stored();
        ASSERT_TRUE(stored);
        EXPECT_TRUE(holdsUndoRaceTask(*stored, run.deleted));
        EXPECT_TRUE(holdsUndoRaceTask(*stored, run.open));
        if (::testing::Test::HasFailure())
            return;
    }
}

// When the banner's Undo cannot restore (its notice was replaced by a newer deletion as it was pressed), the
// window's message line says so, and its Dismiss button takes the sentence away.
TEST(UndoRace, AnUndoThatRestoresNothingSaysSoInTheWindow)
{
    UndoRaceRun run;
    run.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QWidget* row = run.row(run.deleted);
    ASSERT_NE(row, nullptr);
    undoRaceHover(*run.host, row);
    undoRaceClick(*run.host, row->findChild<QAbstractButton*>(QStringLiteral("deleteButton")));
    ASSERT_TRUE(run.state->deletionNotice());
    const veltrum::Uuid older = run.state->deletionNotice()->id;
    run.state->deleteTask(run.open);
    undoRaceSettle();

    auto* line = run.content->findChild<QWidget*>(QStringLiteral("undoProblemLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());
    run.state->undoNoticedDeletion(older);
    undoRaceSettle();
    EXPECT_FALSE(holdsUndoRaceTask(run.state->file(), run.deleted));
    ASSERT_TRUE(line->isVisible());
    auto* text = line->findChild<QWidget*>(QStringLiteral("lineMessage"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Nothing was restored: that notice had already closed."));

    undoRaceClick(*run.host, line->findChild<QAbstractButton*>(QStringLiteral("lineDismissButton")));
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(run.state->undoError(), std::nullopt);
}
