// The simple-mode note with a real application state in simple mode over a temporary data folder and the
// real store; the state's timers run in virtual time. Widgets are found by object name and driven with key
// and mouse events on the offscreen platform.

#include "simplemode/SimpleModeView.h"
#include "EventPump.h"
#include "FakeSystemSleep.h"
#include "LanguageScope.h"
#include "TestAppState.h"
#include "TestGallery.h"
#include "platform/PreferenceKeys.h"
#include "simplemode/StickyWidgets.h"
#include "ui/Appearance.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;
using Kind = SimpleModeView::ControlKind;

namespace {

// The day each test task is due. The note lists what is due today, so this has to be the same day
// as the harness clock; the add test also compares a new task's due date with it.
const QString noteToday = QStringLiteral("2025-03-05");

// Builds a task of the day's queue. The minute only spaces out creation times: minute 3 lies
// 180000 ms after minute 0, so tasks built with rising indexes are never tied on creation time,
// and tests can expect them in index order.
TodoTask noteTask(const QString& title, int minute, veltrum::Priority priority = veltrum::Priority::medium)
{
    TodoTask task;
    task.id = Uuid::generate();
    task.title = title;
    task.due = noteToday;
    task.priority = priority;
    task.createdAt = veltrum::Instant::fromMsSince1970(1740787200000LL + minute * 60000LL);
    return task;
}

// A loaded state in simple mode with `count` tasks due today, and the note in a shown, active window.
struct SimpleNote {
    // Shows a note over `count` tasks; titles beyond the given list fall back to "task N". The
    // expanded flag is set before the view is built, because what gets focus on the first show
    // depends on it. Returns void since ASSERT_TRUE needs that; a failed wait ends only this
    // function, not the calling test.
    void open(int count, bool expanded = true, const QStringList& titles = {})
    {
        Theme::install();
        TodoFile file = TodoFile::starter();
        for (int i = 0; i < count; ++i) {
            file.tasks.append(noteTask(i < titles.size() ? titles[i] : QStringLiteral("task %1").arg(i), i));
            // Only the added tasks are recorded, so ids[i] is the i-th test task whatever the
            // starter file already holds.
            ids.append(file.tasks.last().id);
        }
        harness.load(file);
        state().enterSimpleMode();
        state().setSimpleExpanded(expanded);
        SimpleModeView::Sources sources;
        sources.preferences = harness.preferences.get();
        sources.marquee = {harness.clock, harness.timers, &sleep};
        // The height callback is in place before the window is shown, so the report made on the
        // first show is captured as well.
        view = new SimpleModeView(
            state(), [this](int height) { heights.append(height); }, sources, &window);
        view->move(0, 0);
        window.resize(400, 700);
        window.show();
        window.activateWindow();
        // Focus widgets exist only in an active window, and most tests ask which control has
        // focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    AppState& state() { return *harness.state; }
    // Runs queued events without moving virtual time: enough for focus changes the view puts off
    // by one turn of the event loop, but not for a timer.
    void yield() { QApplication::processEvents(); }
    // Moves the state's virtual time on and lets its work run.
    void wait(qint64 ms)
    {
        harness.timers->advance(ms);
        QApplication::processEvents();
    }

    // The rows on show, from top to bottom. findChildren follows the object tree, not the layout,
    // hence the sort by y. Hidden rows are skipped, but a row that is still fading out counts
    // until it is hidden.
    QList<SimpleTaskRow*> rows() const
    {
        QList<SimpleTaskRow*> shown;
        for (SimpleTaskRow* row : view->findChildren<SimpleTaskRow*>(QStringLiteral("simpleTaskRow")))
            if (row->isVisibleTo(view))
                shown.append(row);
        std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        return shown;
    }
    // Null when the task has no visible row, for instance when it is counted in the overflow line
    // or already finished.
    SimpleTaskRow* row(const Uuid& id) const
    {
        for (SimpleTaskRow* each : rows())
            if (each->taskId() == id)
                return each;
        return nullptr;
    }
    // Finds a part by object name. A missing one is recorded as a failure carrying the name;
    // EXPECT is used because ASSERT can't be used in a function that returns a value.
    template <typename T = QWidget> T* child(const char* name) const
    {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Visibility is judged up to the view, so a part inside a hidden container counts as hidden
    // even if it was never hidden itself.
    bool shows(const char* name) const { return child(name)->isVisibleTo(view); }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }
    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
    SimpleModeView::Control focus() const { return view->focusedControl(); }
    // The pointer entering or leaving the note, as the window system reports it to the widget.
    void pointer(bool inside)
    {
        if (inside) {
            // sendEvent delivers at once, so a test can read the opacity right after this call
            // without a yield.
            QEnterEvent enter(QPointF(100, 10), QPointF(100, 10), view->mapToGlobal(QPointF(100, 10)));
            QApplication::sendEvent(view, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(view, &leave);
        }
    }

    LanguageScope language;
    TestAppState harness;
    FakeSystemSleep sleep;
    // Declared after the harness and the sleep source, so it is destroyed before them. It is the
    // view's parent and takes the view with it while the state and timers the view uses still
    // exist.
    QWidget window;
    // Owned by the window; null until open() has run.
    SimpleModeView* view = nullptr;
    QList<Uuid> ids;
    // Every height the view has reported, in order, so tests can check both the value and the
    // number of reports.
    QList<int> heights;
};

// Lets a TEST_F body call the helpers directly, with a new note for each test. Tests that need
// several notes, or none, use plain TEST and build what they need themselves.
class SimpleNoteTest : public ::testing::Test, public SimpleNote {};

// Reads the stored task instead of its row, so a test can tell what the state holds from what the
// note shows. Null if no task has the id; tests look the task up again after each step.
const TodoTask* findNoteTask(const AppState& state, const Uuid& id)
{
    for (const TodoTask& task : state.file().tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

} // namespace

// ---- Rows, overflow, empty state ------------------------------------------------------------------------

TEST(SimpleNoteRows, ShowsSevenRowsAndCountsTheRestOfTheQueue)
{
    struct Case {
        int queued;
        int rows;
        QString overflow; // empty: no line
    };
    // Seven is the last count without an overflow line. With 8 queued, 7 rows show and 8 - 7 = 1
    // is left over; with 9 it is 2.
    for (const Case& c : {Case{7, 7, {}}, Case{8, 7, QStringLiteral("+1 more after these")},
                          Case{9, 7, QStringLiteral("+2 more after these")}, Case{2, 2, {}}}) {
        SCOPED_TRACE(c.queued);
        SimpleNote fresh;
        fresh.open(c.queued);
        EXPECT_EQ(fresh.rows().size(), c.rows);
        // Checked apart from the text, because a hidden label could still hold an old string.
        EXPECT_EQ(fresh.shows("overflowLine"), !c.overflow.isEmpty());
        if (!c.overflow.isEmpty()) {
            EXPECT_EQ(fresh.text("overflowLine"), c.overflow);
        }
        EXPECT_FALSE(fresh.shows("emptyState"));
        // The marquee gets the whole queue, beyond the visible seven.
        EXPECT_EQ(fresh.view->marquee()->tasks().size(), c.queued);
    }
}

TEST_F(SimpleNoteTest, EmptyStateOnlyWhileExpanded)
{
    open(0);
    EXPECT_TRUE(shows("emptyState"));
    EXPECT_EQ(text("emptyTitle"), QStringLiteral("All clear for today"));
    EXPECT_TRUE(shows("addButton"));
    // The view follows the state synchronously here: the parts are checked with no yield in
    // between.
    state().setSimpleExpanded(false);
    EXPECT_FALSE(shows("emptyState"));
    EXPECT_FALSE(shows("addButton"));
    EXPECT_TRUE(shows("simpleMarquee"));
    EXPECT_FALSE(shows("todayLabel"));
}

TEST(SimpleNoteRow, EmptyTitleShowsUntitledButNamesTheButtonWithNothing)
{
    // The row is tested without a note or a state, so it needs its own language scope for the
    // English strings compared below.
    LanguageScope language;
    SimpleTaskRow row(Uuid::generate());
    row.display(QString(), veltrum::Priority::high, false);
    EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("Untitled"));
    EXPECT_EQ(row.checkButton()->accessibleName(), QStringLiteral("Done: "));
    EXPECT_EQ(row.titleLabel()->accessibleDescription(), QStringLiteral("High"));
    // The pointer over an open row's check button shows the checkmark faintly.
    QEnterEvent enter(QPointF(17, 17), QPointF(17, 17), QPointF(17, 17));
    QApplication::sendEvent(row.checkButton(), &enter);
    EXPECT_EQ(row.checkButton()->checkmarkOpacity(), 0.45);
    // A title of blanks is shown as it is; finishing names the button Undo.
    row.display(QStringLiteral("  "), veltrum::Priority::low, true);
    // Only a title of length zero is replaced. Two blanks stay, and after "Undo: " they give a
    // name ending in three spaces.
    EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("  "));
    EXPECT_EQ(row.checkButton()->accessibleName(), QStringLiteral("Undo:   "));
    EXPECT_EQ(row.checkButton()->checkmarkOpacity(), 1.0);
}

TEST_F(SimpleNoteTest, HeaderNamesTodayAndThePinState)
{
    open(1);
    EXPECT_EQ(text("todayLabel"), QStringLiteral("TODAY"));
    // The starting pin state is read, not assumed, so the test checks a flip in whichever
    // direction it goes.
    const bool pinned = state().simplePinned();
    EXPECT_EQ(child("pinButton")->accessibleDescription(), pinned ? QStringLiteral("On") : QStringLiteral("Off"));
    click(child("pinButton"));
    EXPECT_EQ(state().simplePinned(), !pinned);
    EXPECT_EQ(child("pinButton")->accessibleDescription(), pinned ? QStringLiteral("Off") : QStringLiteral("On"));
    EXPECT_EQ(child("disclosureButton")->accessibleName(), QStringLiteral("Collapse task list"));
    // Leaves simple mode while the view is still alive; its marquee must stop by itself and not
    // run on unseen.
    click(child("openFullWindowButton"));
    EXPECT_FALSE(state().isSimpleMode());
    EXPECT_TRUE(view->marquee()->paused());
}

// ---- Completion with undo --------------------------------------------------------------------------------

TEST_F(SimpleNoteTest, CheckShowsTheFinishingLookAndUndoBringsTheRowBack)
{
    open(3);
    // The same row object is kept through finishing and undo, so this pointer stays usable for the
    // whole test.
    SimpleTaskRow* first = row(ids[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->checkButton()->checkmarkOpacity(), 0.0);
    click(first->checkButton());
    EXPECT_TRUE(first->isFinishing());
    EXPECT_TRUE(first->undoButton()->isVisibleTo(view));
    EXPECT_TRUE(first->titleLabel()->font().strikeOut());
    EXPECT_EQ(first->checkButton()->accessibleName(), QStringLiteral("Undo: task 0"));
    // Focus moves from the check button to Undo, so the keyboard can take the completion back at
    // once.
    EXPECT_EQ(focus(), (SimpleModeView::Control{Kind::undo, ids[0]}));
    EXPECT_EQ(view->opacity(), 1.0);

    wait(1000);
    click(first->undoButton());
    EXPECT_FALSE(first->isFinishing());
    EXPECT_FALSE(first->undoButton()->isVisibleTo(view));
    EXPECT_EQ(focus(), (SimpleModeView::Control{Kind::check, ids[0]}));
    // Together with the wait before the undo this makes 2000 ms, more than the 1400 ms after which
    // an uncancelled completion is done. A completion still pending would show up here.
    wait(1000);
    EXPECT_FALSE(findNoteTask(state(), ids[0])->done);
    EXPECT_EQ(rows().size(), 3);
}

TEST_F(SimpleNoteTest, SecondClickOnTheCheckCancels)
{
    open(2);
    click(row(ids[1])->checkButton());
    ASSERT_TRUE(row(ids[1])->isFinishing());
    click(row(ids[1])->checkButton());
    EXPECT_FALSE(row(ids[1])->isFinishing());
    EXPECT_EQ(focus(), (SimpleModeView::Control{Kind::check, ids[1]}));
    // Longer than the 1400 ms a completion needs, so a click that only changed the look without
    // cancelling would leave the task done.
    wait(2000);
    EXPECT_FALSE(findNoteTask(state(), ids[1])->done);
}

TEST_F(SimpleNoteTest, WithoutUndoTheTaskIsDoneSavedAndFocusMovesOn)
{
    open(2);
    click(row(ids[0])->checkButton());
    // Long enough in virtual time for the preview to run out and the completion to be applied.
    wait(1400);
    EXPECT_TRUE(findNoteTask(state(), ids[0])->done);
    ASSERT_EQ(rows().size(), 1);
    // The focused Undo left with its row: focus goes to the first row's check button.
    EXPECT_EQ(focus(), (SimpleModeView::Control{Kind::check, ids[1]}));
    // The save waits on two clocks: its delay runs in virtual time, while the real store finishes
    // in real time. Each round therefore advances the timers and also pumps events.
    ASSERT_TRUE(pumpUntil([&] {
        wait(500);
        return state().pendingSaveState().kind() == PendingSaveState::Kind::idle;
    }));

    // The last row leaving hands focus to Add.
    click(row(ids[1])->checkButton());
    wait(1400);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(focus().kind, Kind::add);
    EXPECT_TRUE(shows("emptyState"));
}

// ---- Add footer ------------------------------------------------------------------------------------------

TEST_F(SimpleNoteTest, ReturnAddsATrimmedTaskForTodayAndFocusesAdd)
{
    open(1);
    click(child("addButton"));
    // The field takes focus one turn of the event loop after it opens, so focus can't be checked
    // before this.
    yield();
    auto* field = child<QLineEdit>("addField");
    ASSERT_TRUE(field->isVisibleTo(view));
    EXPECT_EQ(focus().kind, Kind::input);
    QTest::keyClicks(field, QStringLiteral("   buy milk  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(view->isAdding());
    EXPECT_EQ(view->draft(), QString());
    EXPECT_EQ(focus().kind, Kind::add);
    ASSERT_EQ(rows().size(), 2);
    // The new task comes second, after the one opened with, so index 1 is the added row.
    const TodoTask* added = findNoteTask(state(), rows()[1]->taskId());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->title, QStringLiteral("buy milk"));
    EXPECT_EQ(added->due, noteToday);
}

TEST_F(SimpleNoteTest, BlankDraftClosesWithoutAddingAndEscapeCloses)
{
    open(1);
    click(child("addButton"));
    yield();
    auto* field = child<QLineEdit>("addField");
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(view->isAdding());
    // The starter file's own tasks plus the single one from open(): the blank draft added nothing.
    EXPECT_EQ(state().file().tasks.size(), TodoFile::starter().tasks.size() + 1);
    EXPECT_EQ(focus().kind, Kind::add);

    click(child("addButton"));
    yield();
    // The same line edit serves each opening, so the pointer found earlier still works; the
    // earlier draft must not reappear in it.
    QTest::keyClicks(field, QStringLiteral("half"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(view->isAdding());
    EXPECT_EQ(view->draft(), QString());
    EXPECT_EQ(focus().kind, Kind::add);
    // Esc with no field open lets go of focus.
    QTest::keyClick(child("addButton"), Qt::Key_Escape);
    EXPECT_EQ(focus().kind, Kind::none);
}

TEST_F(SimpleNoteTest, RefusedAddKeepsTheFieldAndItsText)
{
    open(1);
    click(child("addButton"));
    yield();
    auto* field = child<QLineEdit>("addField");
    QTest::keyClicks(field, QStringLiteral("later"));
    // Outside simple mode the state refuses to add.
    state().exitSimpleMode();
    QTest::keyClick(field, Qt::Key_Return);
    // The field closes only once the state has accepted the task. Closing it first would lose what
    // the user typed.
    EXPECT_TRUE(view->isAdding());
    EXPECT_EQ(view->draft(), QStringLiteral("later"));
    EXPECT_EQ(focus().kind, Kind::input);
}

TEST_F(SimpleNoteTest, EighthTaskRaisesTheCountAndShowsTheNoteForItsTime)
{
    open(7);
    view->openAdd();
    yield();
    auto* field = child<QLineEdit>("addField");
    QTest::keyClicks(field, QStringLiteral("eighth"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(rows().size(), 7);
    // The new task queues behind the others: the first row stays, the eighth is only counted, and
    // the short note tells the user where it went.
    EXPECT_EQ(rows()[0]->taskId(), ids[0]);
    EXPECT_EQ(text("overflowLine"), QStringLiteral("+1 more after these"));
    EXPECT_TRUE(shows("simpleNoteLine"));
    EXPECT_EQ(text("simpleNoteLine"), QStringLiteral("Added after these"));
    // The note's time is bracketed from both sides: still there at 2500 ms, gone at 2700 ms, both
    // virtual.
    wait(2500);
    EXPECT_TRUE(shows("simpleNoteLine"));
    wait(200);
    EXPECT_FALSE(shows("simpleNoteLine"));
}

// ---- Opacity ---------------------------------------------------------------------------------------------

TEST(SimpleNoteOpacity, IdleValueIsHeldBetweenTheMinimumAndOpaque)
{
    struct Case {
        double stored;
        double shown;
    };
    // Covers values below, above, inside and exactly on the lower bound. NaN needs its own case:
    // comparisons with it are false, so a plain clamp would let it through. It has to end at 0.2,
    // and since NaN equals nothing, a leaked one fails the check.
    for (const Case& c : {Case{0.05, 0.2}, Case{1.7, 1.0}, Case{0.6, 0.6}, Case{0.2, 0.2},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0.2}, Case{-3, 0.2}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_DOUBLE_EQ(SimpleModeView::idleOpacityShown(c.stored), c.shown);
    }
}

TEST_F(SimpleNoteTest, OpacityFollowsTheSettingAndUse)
{
    open(2);
    yield();
    ASSERT_EQ(focus().kind, Kind::none);
    // Starts from a known state with the pointer outside; otherwise the note could be opaque for
    // that reason and hide the stored value.
    pointer(false);
    EXPECT_DOUBLE_EQ(view->opacity(), 0.6); // absent
    harness.preferences->write(PreferenceKeys::simpleModeOpacity, 0.05);
    EXPECT_DOUBLE_EQ(view->opacity(), 0.2);
    harness.preferences->write(PreferenceKeys::simpleModeOpacity, 1.7);
    EXPECT_DOUBLE_EQ(view->opacity(), 1.0);
    // Text where a number is expected counts as no setting: the result is the default 0.6, neither
    // the 0.3 it spells nor the 1.0 shown before.
    harness.preferences->setString(PreferenceKeys::simpleModeOpacity.name, QStringLiteral("0.3"));
    EXPECT_DOUBLE_EQ(view->opacity(), 0.6); // of the wrong type
    harness.preferences->write(PreferenceKeys::simpleModeOpacity, 0.4);

    // The pointer over the note.
    pointer(true);
    EXPECT_DOUBLE_EQ(view->opacity(), 1.0);
    pointer(false);
    EXPECT_DOUBLE_EQ(view->opacity(), 0.4);

    // A running completion preview, then focus on a control.
    click(row(ids[0])->checkButton());
    pointer(false);
    EXPECT_DOUBLE_EQ(view->opacity(), 1.0);
    click(row(ids[0])->undoButton());
    pointer(false);
    EXPECT_DOUBLE_EQ(view->opacity(), 1.0); // the check button has focus
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(view->opacity(), 0.4);

    // An open field counts only while expanded.
    view->openAdd();
    yield();
    state().setSimpleExpanded(false);
    // Collapsing moves focus to the disclosure button on a later turn. Without this yield the
    // focus could arrive after clearFocus() and keep the note opaque.
    yield();
    QApplication::focusWidget()->clearFocus();
    EXPECT_TRUE(view->isAdding());
    EXPECT_DOUBLE_EQ(view->opacity(), 0.4);

    // Overrides the stored 0.4 although nothing else asks for an opaque note.
    view->setReduceTransparency(true);
    EXPECT_DOUBLE_EQ(view->opacity(), 1.0);
}

// ---- Focus rules -----------------------------------------------------------------------------------------

TEST(SimpleNoteFocus, FirstShowFocusesNothingExpandedAndTheDisclosureCollapsed)
{
    {
        // Scoped so that the first note and its window are gone before the second one has to
        // become the active window.
        SimpleNote expanded;
        expanded.open(2, true);
        expanded.yield();
        EXPECT_EQ(expanded.focus().kind, Kind::none);
    }
    SimpleNote collapsed;
    collapsed.open(2, false);
    collapsed.yield();
    EXPECT_EQ(collapsed.focus().kind, Kind::disclosure);
}

TEST_F(SimpleNoteTest, CollapsingFocusesTheDisclosureAndKeepsTheDraft)
{
    open(2);
    view->openAdd();
    yield();
    QTest::keyClicks(child<QLineEdit>("addField"), QStringLiteral("draft"));
    click(child("disclosureButton"));
    EXPECT_FALSE(state().simpleExpanded());
    yield();
    EXPECT_EQ(focus().kind, Kind::disclosure);
    // Collapsing hides the field but doesn't end adding, which is why the draft survives and
    // returns on expanding.
    EXPECT_TRUE(view->isAdding());
    // Expanding again shows the field with its text and focuses it.
    click(child("disclosureButton"));
    yield();
    EXPECT_EQ(view->draft(), QStringLiteral("draft"));
    EXPECT_EQ(focus().kind, Kind::input);
    // Esc on the collapsed note closes the kept field too.
    click(child("disclosureButton"));
    yield();
    QTest::keyClick(child("disclosureButton"), Qt::Key_Escape);
    EXPECT_FALSE(view->isAdding());
    EXPECT_EQ(view->draft(), QString());
}

TEST_F(SimpleNoteTest, NewTaskRequestOnACollapsedNoteExpandsOpensAndFocusesAfterOneYield)
{
    open(2, false);
    yield();
    // The request is a counter, and a changed value is the signal; adding one asks again even if
    // an earlier request was already served.
    state().setFocusAddTaskRequest(state().focusAddTaskRequest() + 1);
    EXPECT_TRUE(state().simpleExpanded());
    EXPECT_TRUE(view->isAdding());
    // The field opens at once but is not focused until the next turn. This pins down that delay,
    // and the yield below ends it.
    EXPECT_NE(focus().kind, Kind::input);
    yield();
    EXPECT_EQ(focus().kind, Kind::input);
    // Already open: at once.
    child("addButton"); // still present, hidden
    // Moves focus off the field first, so the next check proves that the request brought it back.
    child("cancelAddButton")->setFocus();
    state().setFocusAddTaskRequest(state().focusAddTaskRequest() + 1);
    EXPECT_EQ(focus().kind, Kind::input);
}

// ---- Save failure and height -----------------------------------------------------------------------------

TEST(SimpleNoteFailure, FailedSaveShowsTheLineCollapsedAndExpanded)
{
    Theme::install();
    LanguageScope language;
    TestAppState::Options options;
    // The fake store holds each save until the test fails or completes it, which lets the test
    // choose the outcome.
    options.fakeStore = true;
    TestAppState harness(options);
    TodoFile file = TodoFile::starter();
    file.tasks.append(noteTask(QStringLiteral("one"), 0));
    harness.load(file);
    AppState& state = *harness.state;
    state.enterSimpleMode();
    QWidget window;
    SimpleModeView::Sources sources;
    sources.preferences = harness.preferences.get();
    // Works without a height callback. The view lives on the stack and is declared after its
    // parent window, so it is destroyed first and the window doesn't delete it again.
    SimpleModeView view(state, {}, sources, &window);
    window.show();
    auto* line = view.findChild<QWidget*>(QStringLiteral("saveFailureLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisibleTo(&view));

    state.addSimpleTask(QStringLiteral("two"), harness.clock->now());
    ASSERT_TRUE(pumpUntil([&] {
        // Moves the delayed save along in virtual time until the store holds one, which is then
        // failed; the loop repeats until the state reports the failure.
        harness.timers->advance(200);
        if (harness.store->pendingSaves() > 0)
            harness.store->failSave(std::make_exception_ptr(std::runtime_error("disk <b>full</b>")));
        return state.pendingSaveState().isFailed();
    }));
    EXPECT_TRUE(line->isVisibleTo(&view));
    // The error text contains markup. It must appear escaped in the tool tip, or Qt could render
    // it as rich text instead of showing it literally.
    EXPECT_TRUE(line->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    state.setSimpleExpanded(false);
    EXPECT_TRUE(line->isVisibleTo(&view));
    // Retry saves again; a save that goes through takes the line away.
    auto* retry = view.findChild<QAbstractButton*>(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    // No virtual time is advanced here, so Retry has to start its save without waiting for the
    // usual delay.
    ASSERT_TRUE(pumpUntil([&] { return harness.store->pendingSaves() > 0; }));
    harness.store->completeSave();
    EXPECT_TRUE(pumpUntil([&] { return !line->isVisibleTo(&view); }));
}

TEST_F(SimpleNoteTest, ReportsItsHeightOnFirstShowAndOnEachChange)
{
    open(2);
    // Exactly one report for the first show, with no intermediate heights from building the rows.
    ASSERT_EQ(heights.size(), 1);
    const int expanded = heights.last();
    EXPECT_EQ(view->height(), expanded);
    state().setSimpleExpanded(false);
    ASSERT_EQ(heights.size(), 2) << heights[0] << " " << heights[1] << " " << heights.value(2);
    EXPECT_LT(heights.last(), expanded);
    state().setSimpleExpanded(true);
    EXPECT_EQ(heights.last(), expanded);
    // Opening the field may report a height too, so the count is taken after it and not before.
    view->openAdd();
    // A change that leaves the height alone reports nothing.
    const qsizetype before = heights.size();
    state().toggleSimplePin();
    EXPECT_EQ(heights.size(), before);
}

// ---- Pictures --------------------------------------------------------------------------------------------

TEST(SimpleNoteGallery, DrawsCollapsedExpandedEmptyAndFinishingInBothAppearances)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        {
            SimpleNote note;
            // Titles in Chinese and Thai and one too long for a line show how the rows cope with
            // other scripts and with long text. The other six are "task 3" to "task 8", and 9
            // tasks also bring up the overflow line.
            note.open(9, true,
                      {QStringLiteral("给妈妈打电话，确认周末的晚餐安排"), QStringLiteral("ซื้อผลไม้และผักสำหรับสัปดาห์นี้"),
                       QStringLiteral("Renew the passport before the summer trip, and book the photo appointment")});
            Appearance::shared().setWindowOverride(&note.window, scheme);
            // Virtual time isn't advanced afterwards, so this row is still finishing in the
            // pictures that follow.
            note.click(note.row(note.ids[1])->checkButton());
            EXPECT_FALSE(saveGallery(note.view, QStringLiteral("simple-note-expanded") + suffix).isEmpty());
            note.state().setSimpleExpanded(false);
            EXPECT_FALSE(saveGallery(note.view, QStringLiteral("simple-note-collapsed") + suffix).isEmpty());
            note.state().setSimpleExpanded(true);
            note.view->openAdd();
            note.yield();
            EXPECT_FALSE(saveGallery(note.view, QStringLiteral("simple-note-adding") + suffix).isEmpty());
            // The override is tied to the window's address, so it is removed while the window
            // still exists.
            Appearance::shared().setWindowOverride(&note.window, std::nullopt);
        }
        SimpleNote empty;
        empty.open(0);
        Appearance::shared().setWindowOverride(&empty.window, scheme);
        EXPECT_FALSE(saveGallery(empty.view, QStringLiteral("simple-note-empty") + suffix).isEmpty());
        Appearance::shared().setWindowOverride(&empty.window, std::nullopt);
    }
}

TEST_F(SimpleNoteTest, RowsFadeOutAndInWithMotionAndAtOnceWithout)
{
    open(2);
    // Turned on after open(), so the fade is the motion under test.
    Motion::setDurationScale(1);
    click(row(ids[0])->checkButton());
    wait(1400);
    // The finished row stays in place while it fades, out of reach of clicks and focus.
    const auto fading = view->findChildren<SimpleTaskRow*>(QStringLiteral("simpleTaskRow"));
    SimpleTaskRow* leaving = nullptr;
    for (SimpleTaskRow* each : fading)
        if (each->taskId() == ids[0] && each->isVisibleTo(view))
            leaving = each;
    ASSERT_NE(leaving, nullptr);
    // The task is already done, so a click on the fading row must not toggle it again.
    EXPECT_FALSE(leaving->isEnabled());
    EXPECT_NE(leaving->graphicsEffect(), nullptr);
    EXPECT_EQ(focus(), (SimpleModeView::Control{Kind::check, ids[1]}));
    // The fade runs in real time, not on the harness timers, so events are pumped until the row is
    // hidden.
    EXPECT_TRUE(pumpUntil([&] { return rows().size() == 1; }, 2000));
    // The scale is shared by the whole process. Other tests count rows right after their wait and
    // would still see fading ones if it stayed at 1.
    Motion::setDurationScale(0);
}
