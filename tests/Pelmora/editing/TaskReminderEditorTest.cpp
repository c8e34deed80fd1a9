/*
 * Drives the reminder field and its popover by clicks and keys, with a clock and a reminder
 * scheduler that the tests control. A submission passes from the popover through the editor to the
 * state, which asks the scheduler for permission and is held there. In that gap a test can look at
 * the disabled controls, move the clock or delete the panel, and then let the state go on. The
 * usual order is open(), openPopover(), an action, release(). The test with the details drawer
 * builds its panel through the drawer instead.
 */
#include "editing/TaskReminderEditor.h"
#include "EditingFixture.h"
#include "EventPump.h"
#include "FakeReminderScheduler.h"
#include "LanguageScope.h"
#include "editing/ScheduleDatePicker.h"
#include "editing/ScheduleField.h"
#include "editing/ScheduleTimeField.h"
#include "editing/TaskDetail.h"
#include "state/AppState.h"
#include "window/DetailsDrawer.h"
#include "window/PlainSymbolButton.h"
#include "window/ReminderBanner.h"
#include "ui/StyledButton.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTimeEdit>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Instant;
using veltrum::TodoTask;

namespace {

const QString deniedMessage = QStringLiteral("Notifications are off.");

// The clock reads Wednesday 5 March 2025, 10:00 UTC. Every permission request the state makes on a
// submission or a retry waits until the test releases it.
class ReminderTest : public EditingFixture {
protected:
    void SetUp() override
    {
        // Holding is on before the state gets the scheduler, so no request can slip through. The
        // UTC calendar makes due times and at() agree: a due time of 12:00 is at(2025, 3, 5, 12).
        reminders->setHoldingPermission(true);
        useState(veltrum::Calendar::utc(), reminders);
    }
    void TearDown() override
    {
        // A coroutine still waiting for permission would outlive the test.
        reminders->releaseAllPermissions();
        // Whatever the release set going finishes here, while the state still exists.
        pumpEvents();
    }

    // The file holds the given task first, then the others, then a filler with id 2, so callers
    // must not use id 2 themselves. With tasks 1 and 3 the order is 1, 3, 2.
    void open(TodoTask task, QList<TodoTask> others = {})
    {
        others.prepend(task);
        others.append(makeTask(2, QStringLiteral("Other")));
        load(others);
        panel = show(new TaskDetail(harness.state.get(), task.id));
        // Editor and field belong to this panel. A test that deletes the panel must fetch both
        // again before using them.
        editor = panel->reminder();
        field = find<ScheduleFieldButton>("reminderField");
    }
    // Unless `settle` is false, the window system has shown and activated the popover before the test
    // goes on; without, that news arrives only after whatever the test does next (X11 can be that late).
    void openPopover(bool settle = true)
    {
        click(field);
        // A failed ASSERT leaves only this helper and not the calling test.
        ASSERT_TRUE(editor->isPicking());
        if (settle) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(editor->popover()));
            pumpEvents();
        }
    }
    // Searches the popover rather than the window. Tests look controls up again after reopening
    // instead of keeping older pointers.
    template <typename T> T* inPopover(const char* name) const
    {
        T* found = editor->popover()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Lets the state go on past the oldest held permission request and waits for the editor's answer.
    void release()
    {
        // Lets one request go, so a test that expects a second one would have to release again.
        // The extra round of events afterwards gives the popover time to close and the focus time
        // to return.
        reminders->releasePermission();
        EXPECT_TRUE(pumpUntil([&] { return !editor->isSubmitting(); }));
        pumpEvents();
    }
    // A label that is absent and one that is hidden both give an empty string, so a comparison
    // with QString() means that the person sees no such text.
    QString shown(const char* name) const
    {
        auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
        return label != nullptr && label->isVisible() ? label->text() : QString();
    }
    // The field holds the focus, also once the event loop has run on.
    bool fieldKeepsFocus() const
    {
        // Waits up to two seconds for the focus to arrive, then looks once more after further
        // events, because a late window activation could still move it away.
        if (!QTest::qWaitFor([&] { return field->hasFocus(); }, 2000))
            return false;
        pumpEvents();
        return field->hasFocus();
    }
    QTimeEdit* timeEdit() const { return inPopover<ScheduleTimeField>("reminderTime")->timeEdit(); }

    LanguageScope language;
    // Shared with the state, so the test can count, hold and release the requests the state makes.
    std::shared_ptr<FakeReminderScheduler> reminders = std::make_shared<FakeReminderScheduler>();
    TaskDetail* panel = nullptr;
    // Points into the panel and is good only as long as the panel lives, like the field below.
    TaskReminderEditor* editor = nullptr;
    ScheduleFieldButton* field = nullptr;
};

// The due day and time are the text the file stores, such as "2025-03-05" and "12:00". Without the
// last argument the task has no reminder.
TodoTask dueAt(int id, const char* day, const char* time, std::optional<Instant> remind = std::nullopt)
{
    TodoTask task = makeTask(id, QStringLiteral("Dentist"));
    task.due = QString::fromLatin1(day);
    task.dueTime = QString::fromLatin1(time);
    task.remindAt = remind;
    return task;
}

} // namespace

TEST_F(ReminderTest, ASubmissionDisablesEverythingUntilTheStateAnswers)
{
    open(dueAt(1, "2025-03-05", "12:00"));
    EXPECT_EQ(field->value(), QStringLiteral("None"));
    openPopover();
    // With no reminder yet, the draft starts at the due time if that is still ahead: the clock
    // reads 10:00 and the task is due at 12:00.
    EXPECT_EQ(editor->draft(), at(2025, 3, 5, 12)) << "the future due time";
    auto* atDue = inPopover<StyledButton>("atDueTime");
    EXPECT_TRUE(looksSelected(atDue)) << "the draft is the due time: selected";
    auto* set = inPopover<StyledButton>("setReminder");
    click(set);
    // The second click comes while the first submission is held, so the count of requests shows
    // whether it got through.
    click(set);
    EXPECT_EQ(reminders->permissionRequests(), 1) << "a second press while one runs stores nothing";
    EXPECT_TRUE(editor->isSubmitting());
    EXPECT_EQ(set->text(), QStringLiteral("Setting…"));
    // The casts give the list a single element type; a braced list of different widget pointers
    // would not compile here.
    for (QWidget* control : {static_cast<QWidget*>(set), static_cast<QWidget*>(atDue),
                             static_cast<QWidget*>(inPopover<StyledButton>("cancelReminder")),
                             static_cast<QWidget*>(editor->popover()->findChild<ScheduleDatePicker*>()),
                             static_cast<QWidget*>(timeEdit()), static_cast<QWidget*>(field)})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(find<QWidget>("reminderUpdating")->isVisible());
    EXPECT_EQ(shown("reminderCondition"), QString());

    // Noon passes while the person decides on permission: the state refuses, the popover stays as it was.
    harness.clock->set(at(2025, 3, 5, 12, 1));
    release();
    EXPECT_TRUE(editor->isPicking());
    EXPECT_EQ(editor->draft(), at(2025, 3, 5, 12));
    EXPECT_EQ(stored(1).remindAt, std::nullopt);
    EXPECT_FALSE(find<QWidget>("reminderUpdating")->isVisible());
    EXPECT_TRUE(inPopover<StyledButton>("cancelReminder")->isEnabled());
    EXPECT_FALSE(set->isEnabled()) << "the draft has passed";
    click(inPopover<StyledButton>("cancelReminder"));

    // Back at 10:00 the same draft lies ahead again, and the second attempt goes through.
    harness.clock->set(at(2025, 3, 5, 10));
    openPopover();
    click(inPopover<StyledButton>("setReminder"));
    release();
    EXPECT_FALSE(editor->isPicking());
    EXPECT_EQ(stored(1).remindAt, at(2025, 3, 5, 12));
    EXPECT_TRUE(fieldKeepsFocus());
    // U+202F, a narrow no-break space, stands between the time and PM; an ordinary space would not
    // match.
    EXPECT_EQ(field->value(), QStringLiteral("Mar 5, 2025, 12:00\u202fPM"));
}

TEST_F(ReminderTest, ReturnInTheTimeFieldSubmitsOnceAndEscapeCancels)
{
    open(dueAt(1, "2025-03-05", "12:00", at(2025, 3, 6, 8)));
    openPopover();
    // The reminder on 6 March and the due time on 5 March both lie ahead, and the reminder wins.
    EXPECT_EQ(editor->draft(), at(2025, 3, 6, 8)) << "the future reminder comes first";
    EXPECT_FALSE(looksSelected(inPopover<StyledButton>("atDueTime"))) << "not the due time";
    QTest::keyClick(editor->popover(), Qt::Key_Escape);
    EXPECT_FALSE(editor->isPicking());
    EXPECT_TRUE(fieldKeepsFocus());

    openPopover();
    QTimeEdit* edit = timeEdit();
    edit->setFocus(Qt::TabFocusReason);
    edit->setSelectedSection(QDateTimeEdit::HourSection);
    // Keys go to whichever widget holds the focus, as with real typing. With the hour section
    // selected, 9 replaces the 8 and leaves the day and the minutes alone.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9"));
    EXPECT_EQ(editor->draft(), at(2025, 3, 6, 9));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The popover was closed with Escape before, so a count of 1 also shows that Escape asked for
    // nothing.
    EXPECT_EQ(reminders->permissionRequests(), 1) << "the popover's own Return does not submit as well";
    EXPECT_EQ(reminders->heldPermissionRequests(), 1);
    release();
    EXPECT_EQ(reminders->permissionRequests(), 1);
    EXPECT_EQ(stored(1).remindAt, at(2025, 3, 6, 9));
    EXPECT_FALSE(editor->isPicking());
    EXPECT_TRUE(fieldKeepsFocus());
}

TEST_F(ReminderTest, APastDraftIsRefusedWithAMessageThatOutlivesCancel)
{
    open(dueAt(1, "2025-03-05", "09:00"));
    openPopover();
    // Last choice for the draft: no reminder, and the due time of 9:00 is over at 10:00, so it
    // becomes now plus one hour, 11:00.
    EXPECT_EQ(editor->draft(), at(2025, 3, 5, 11)) << "an hour ahead: the due time has passed";
    // A due time that has passed is no use as a reminder, so the button for it isn't there at all.
    EXPECT_EQ(editor->popover()->findChild<QWidget*>(QStringLiteral("atDueTime")), nullptr);
    QTimeEdit* edit = timeEdit();
    edit->setFocus(Qt::TabFocusReason);
    edit->setSelectedSection(QDateTimeEdit::HourSection);
    // The hour goes from 11 to 8, two hours before the clock, which turns the draft into a past
    // one.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8"));
    auto* set = inPopover<StyledButton>("setReminder");
    EXPECT_FALSE(set->isEnabled());
    EXPECT_DOUBLE_EQ(qobject_cast<QGraphicsOpacityEffect*>(set->graphicsEffect())->opacity(), 0.45);
    EXPECT_TRUE(inPopover<QLabel>("reminderFutureWarning")->isVisible());

    // Return does not go through the disabled button, so the editor itself has to turn the past
    // draft down and say why.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(reminders->permissionRequests(), 0) << "nothing is stored";
    EXPECT_EQ(editor->validationMessage(), QStringLiteral("Choose a future date and time."));
    EXPECT_TRUE(edit->hasFocus()) << "the time field keeps the focus";
    EXPECT_TRUE(editor->isPicking());

    click(inPopover<StyledButton>("cancelReminder"));
    EXPECT_FALSE(editor->isPicking());
    EXPECT_TRUE(fieldKeepsFocus());
    // The message is read from the window here, not the popover, so it stays visible after the
    // popover has closed.
    EXPECT_EQ(shown("reminderValidation"), QStringLiteral("Choose a future date and time."));
    openPopover();
    EXPECT_EQ(editor->validationMessage(), std::nullopt) << "reopening clears it";
}

TEST_F(ReminderTest, AClickOutsideClosesThePopoverAndStoresNothing)
{
    open(dueAt(1, "2025-03-05", "12:00"));
    openPopover();
    // The draft is now a time that a submission would accept, so an empty remindAt at the end
    // shows that closing by itself submits nothing.
    click(inPopover<StyledButton>("atDueTime"));
    // Qt hands a press outside a popup to the popup, which closes.
    QTest::mouseClick(editor->popover(), Qt::LeftButton, {}, QPoint(-40, -40));
    EXPECT_FALSE(editor->isPicking());
    EXPECT_TRUE(fieldKeepsFocus());
    EXPECT_EQ(reminders->permissionRequests(), 0);
    EXPECT_EQ(stored(1).remindAt, std::nullopt);
}

TEST_F(ReminderTest, CompletedTasksOnlyRemove)
{
    TodoTask without = makeTask(1, QStringLiteral("Done, no reminder"));
    without.done = true;
    TodoTask with = makeTask(3, QStringLiteral("Done, past reminder"));
    with.done = true;
    with.remindAt = at(2025, 3, 1, 8);
    // Both tasks are completed; task 1 has no reminder to remove, task 3 has one.
    open(without, {with});
    EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(shown("reminderCondition"), QStringLiteral("Reopen this task to add a reminder."));
    // Leaves a single panel in the window for the lookup by name. Editor and field point nowhere
    // until they are set again below.
    delete panel;

    panel = show(new TaskDetail(harness.state.get(), windowId(3)));
    editor = panel->reminder();
    field = find<ScheduleFieldButton>("reminderField");
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->value(), QStringLiteral("Mar 1, 2025, 8:00\u202fAM")) << "a past reminder still shows";
    EXPECT_EQ(shown("reminderCondition"), QStringLiteral("Reminder inactive while this task is completed."));
    openPopover();
    // For a completed task the popover has no time field and no button to set a reminder; removing
    // is what remains.
    EXPECT_EQ(editor->popover()->findChild<QWidget*>(QStringLiteral("setReminder")), nullptr);
    EXPECT_EQ(editor->popover()->findChild<QWidget*>(QStringLiteral("reminderTime")), nullptr);
    QTest::keyClick(editor->popover(), Qt::Key_Return);
    EXPECT_FALSE(editor->isSubmitting()) << "Return sets nothing on a completed task";
    click(inPopover<StyledButton>("removeReminder"));
    // Removing counts as a submission too and shows as running until the state answers, although
    // it never waits for permission.
    EXPECT_TRUE(editor->isSubmitting());
    EXPECT_TRUE(pumpUntil([&] { return !editor->isSubmitting(); }));
    EXPECT_EQ(reminders->permissionRequests(), 0) << "removing needs no permission";
    EXPECT_EQ(stored(3).remindAt, std::nullopt);
    EXPECT_FALSE(editor->isPicking());
    // With its reminder gone, the completed task is like task 1 above, whose field is disabled. A
    // disabled widget can't hold the focus, so either outcome passes.
    EXPECT_TRUE(fieldKeepsFocus() || !field->isEnabled());
    EXPECT_EQ(shown("reminderCondition"), QStringLiteral("Reopen this task to add a reminder."));
}

TEST_F(ReminderTest, APastReminderSaysSoAndCompletingClosesThePopover)
{
    open(dueAt(1, "2025-03-05", "15:00", at(2025, 3, 4, 8)));
    EXPECT_EQ(shown("reminderCondition"), QStringLiteral("Reminder time has passed."));
    openPopover();
    // The reminder of 4 March has passed, so the draft moves on to the due time, 15:00 today.
    EXPECT_EQ(editor->draft(), at(2025, 3, 5, 15)) << "not the past reminder";
    // The change comes through the state and not from the popover, as it would if the task were
    // ticked off elsewhere.
    harness.state->edit(windowId(1), [](TodoTask& t) { t.done = true; });
    pumpEvents();
    EXPECT_FALSE(editor->isPicking());
    EXPECT_TRUE(fieldKeepsFocus());
}

TEST_F(ReminderTest, ThePanelMayGoWhileTheStateWaits)
{
    open(dueAt(1, "2025-03-05", "12:00"));
    openPopover();
    click(inPopover<StyledButton>("setReminder"));
    ASSERT_EQ(reminders->heldPermissionRequests(), 1);
    // The submission is still held, so neither it nor its answer may depend on the editor or the
    // popover any more.
    delete panel;
    // release() can't be used here, because it asks the editor whether it is still submitting and
    // the editor went with the panel.
    reminders->releasePermission();
    EXPECT_TRUE(pumpUntil([&] { return stored(1).remindAt == at(2025, 3, 5, 12); }))
        << "the state's operation completes";
}

TEST_F(ReminderTest, TheStatusBlockFollowsTheServiceAndTheBannersDismissal)
{
    open(dueAt(1, "2025-03-05", "12:00"));
    auto* block = find<QWidget>("reminderStatus");
    EXPECT_FALSE(block->isVisible()) << "the service has nothing to say";

    reminders->setMessage(deniedMessage);
    reminders->setAuthorization(ReminderAuthorization::denied);
    // Checked without running any events: the block has to follow the scheduler's news directly.
    ASSERT_TRUE(block->isVisible());
    EXPECT_EQ(shown("reminderStatusMessage"), deniedMessage);
    // Looked up inside this block, since the popover has a status block of its own.
    auto* retry = block->findChild<StyledButton*>(QStringLiteral("reminderRetry"));
    EXPECT_EQ(retry->text(), QStringLiteral("Open notification settings"));
    // The button's text follows the authorization: once denied, only the settings help; while
    // undecided, asking again does.
    reminders->setAuthorization(ReminderAuthorization::notDetermined);
    EXPECT_EQ(retry->text(), QStringLiteral("Retry"));

    // A retry shares the submission's guard.
    click(retry);
    EXPECT_TRUE(editor->isSubmitting());
    EXPECT_EQ(retry->text(), QStringLiteral("Updating reminder…"));
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_FALSE(field->isEnabled());
    // The held request came from the retry and not from the popover, yet it ends the same way and
    // enables the field again.
    release();
    EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
    EXPECT_TRUE(field->isEnabled());

    // The main window's banner, dismissed: the block under the field goes, the popover's stays.
    ReminderBanner banner(*harness.state);
    // The dismissal is made on the banner and has to reach the panel's block through the state
    // that both share.
    banner.dismiss();
    pumpEvents();
    EXPECT_FALSE(block->isVisible());
    openPopover();
    EXPECT_TRUE(inPopover<QWidget>("reminderPopoverStatus")->isVisible());
    click(inPopover<StyledButton>("cancelReminder"));
    EXPECT_FALSE(block->isVisible());

    // Another problem is not covered by that dismissal, whether or not the banner has seen it yet.
    harness.state->setReminderBannerDismissed(true);
    // The flag has just been set and no events run in between; the new message must bring the
    // block back all the same.
    reminders->setMessage(QStringLiteral("Could not schedule the reminders."));
    EXPECT_TRUE(block->isVisible());
    EXPECT_EQ(block->findChild<QLabel*>(QStringLiteral("reminderStatusMessage"))->text(),
              QStringLiteral("Could not schedule the reminders."));
}

TEST_F(ReminderTest, AnotherTaskClosesThePopoverAndTheMessageGoes)
{
    // open() is not used here, because the panel has to come from the drawer, which swaps its
    // content when the selected task changes.
    load({dueAt(1, "2025-03-05", "09:00"), dueAt(2, "2025-03-05", "12:00")});
    harness.state->setSelection(veltrum::ListSelection::today());
    DetailsDrawer* drawer = show(new DetailsDrawer(*harness.state));
    // The drawer gets its panels from this function. The parent passed on makes the new panel a
    // child in Qt's ownership tree.
    drawer->setTaskPanelFactory([](AppState& state, const veltrum::Uuid& id, QWidget* parent) -> QWidget* {
        return new TaskDetail(&state, id, parent);
    });
    harness.state->selectTask(windowId(1));
    pumpEvents();
    ASSERT_NE(drawer->content(), nullptr);
    // Searched for below the content, so the test does not depend on how the drawer wraps the
    // panel.
    panel = drawer->content()->findChild<TaskDetail*>();
    ASSERT_NE(panel, nullptr);
    editor = panel->reminder();
    field = find<ScheduleFieldButton>("reminderField");

    openPopover();
    QTimeEdit* edit = timeEdit();
    edit->setFocus(Qt::TabFocusReason);
    edit->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(editor->validationMessage(), QStringLiteral("Choose a future date and time."));
    // A QPointer becomes null when its object is deleted, so the check below can accept a popover
    // that is gone as well as one that is hidden.
    QPointer<SchedulePopover> popover = editor->popover();
    harness.state->selectTask(windowId(2));
    pumpEvents();
    EXPECT_TRUE(popover == nullptr || !popover->isVisible()) << "the popover never stays over another task";
    ASSERT_NE(drawer->content(), nullptr);
    // The members still point at the panel of task 1, which may be deleted by now, so the panel
    // for task 2 is fetched anew.
    auto* now = drawer->content()->findChild<TaskDetail*>();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->taskID(), windowId(2));
    EXPECT_FALSE(now->reminder()->isPicking());
    EXPECT_EQ(now->reminder()->validationMessage(), std::nullopt);
    EXPECT_EQ(shown("reminderValidation"), QString());

    // The editor itself, handed another task in place, forgets both as well.
    now->reminder()->openPopover();
    // The editor of task 2 is given task 1 without a new panel being built, so it has to close the
    // popover itself and can't rely on being destroyed.
    now->reminder()->showTask(stored(1));
    EXPECT_FALSE(now->reminder()->isPicking());
}
