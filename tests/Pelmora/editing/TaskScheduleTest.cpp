/*
 * Drives the due-date part of a task's detail panel with simulated clicks and keys, then compares
 * the popover's draft, the field's text and the stored task. Picking in the popover changes only
 * the draft; the set button, Return or the remove button writes to the store, while cancel,
 * Escape, a click outside or another task drops the draft. The store is read straight after an
 * action, but the panel's widgets follow on a later turn of the event loop, so their checks come
 * after pumpEvents. A test must call open before the other helpers, and useState, where it needs
 * another calendar, before open.
 */
#include "editing/TaskSchedule.h"
#include "EditingFixture.h"
#include "LanguageScope.h"
#include "ui/MiniSwitch.h"
#include "editing/ScheduleDatePicker.h"
#include "editing/ScheduleField.h"
#include "editing/ScheduleTimeField.h"
#include "editing/TaskDetail.h"
#include "state/AppState.h"
#include "ui/StyledButton.h"

#include <QApplication>
#include <QTimeEdit>
#include <QTimeZone>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::TodoTask;

namespace {

// The harness's clock reads Wednesday 5 March 2025, 10:00 UTC.
class ScheduleTest : public EditingFixture {
protected:
    // Loads one task, shows its panel and fills the pointers below, which the other helpers rely
    // on.
    void open(std::optional<QString> due, std::optional<QString> time = std::nullopt)
    {
        TodoTask task = makeTask(1, QStringLiteral("Dentist"));
        task.due = std::move(due);
        task.dueTime = std::move(time);
        // Every task opened here carries a reminder, so a test can show that changing the due date
        // leaves it alone.
        task.remindAt = at(2025, 3, 9, 8);
        load({task});
        panel = show(new TaskDetail(harness.state.get(), windowId(1)));
        schedule = panel->schedule();
        field = find<ScheduleFieldButton>("dueDateField");
    }
    // Unless `settle` is false, the window system has shown and activated the popover before the test
    // goes on; without, that news arrives only after whatever the test does next (X11 can be that late).
    SchedulePopover* openPopover(bool settle = true)
    {
        click(field);
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
        // with a result cannot do.
        EXPECT_TRUE(schedule->isPicking());
        if (settle) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(schedule->popover()));
            pumpEvents();
        }
        return schedule->popover();
    }
    // The lookup goes through the popover current at the time of the call, so nothing is carried
    // over from an earlier opening. A missing widget counts as a failure; to show that one is
    // absent, call findChild directly.
    template <typename T> T* inPopover(const char* name) const
    {
        T* found = schedule->popover()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The field holds the focus, also once the state's change has reached the panel on a later turn.
    bool fieldFocused() const
    {
        if (!QTest::qWaitFor([&] { return field->hasFocus(); }, 2000))
            return false;
        pumpEvents();
        return field->hasFocus();
    }

    // Held for the whole test, since texts such as "None" and "Thu 20 Mar" are compared word for
    // word.
    LanguageScope language;
    TaskDetail* panel = nullptr;
    TaskSchedule* schedule = nullptr;
    ScheduleFieldButton* field = nullptr;
};

} // namespace

TEST_F(ScheduleTest, WithoutADueDayTheFieldReadsNoneAndTheTimeRowIsAbsent)
{
    open(std::nullopt);
    EXPECT_EQ(field->value(), QStringLiteral("None"));
    EXPECT_FALSE(field->isSet());
    EXPECT_FALSE(find<MiniSwitch>("dueTimeSwitch")->isVisible());
    openPopover();
    // Without a due day the draft is the full instant, 10:00 included; pressing a preset gives the
    // start of a day instead.
    EXPECT_EQ(schedule->draft(), at(2025, 3, 5, 10)) << "the current instant";
    EXPECT_TRUE(looksSelected(inPopover<StyledButton>("presetToday")));
    // The button is not merely hidden: with no date to remove it does not exist in the popover.
    EXPECT_EQ(schedule->popover()->findChild<QWidget*>(QStringLiteral("removeDueDate")), nullptr);
}

TEST_F(ScheduleTest, CancelStoresNothingAndTheNextOpeningStartsFromTheStoredDay)
{
    open(QStringLiteral("2025-03-20"));
    EXPECT_EQ(field->value(), QStringLiteral("Thu 20 Mar"));
    openPopover();
    click(inPopover<StyledButton>("presetTomorrow"));
    // The clock stands at 5 March 10:00, and "tomorrow" is the start of 6 March, not 24 hours
    // later.
    EXPECT_EQ(schedule->draft(), at(2025, 3, 6));
    click(inPopover<StyledButton>("cancelDueDate"));
    EXPECT_FALSE(schedule->isPicking());
    EXPECT_TRUE(fieldFocused());
    EXPECT_EQ(stored(1).due, QStringLiteral("2025-03-20"));
    EXPECT_FALSE(savePending());

    openPopover();
    // The cancelled 6 March is gone: each opening takes its draft afresh from the stored day.
    EXPECT_EQ(schedule->draft(), at(2025, 3, 20));
}

TEST_F(ScheduleTest, ReturnSetsTheDateAndEscapeCancels)
{
    open(QStringLiteral("2025-03-20"));
    SchedulePopover* popover = openPopover();
    // Moves the draft away from the stored 20 March first; otherwise an Escape that stored the
    // draft would go unnoticed.
    click(inPopover<StyledButton>("presetNextWeek"));
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(schedule->isPicking());
    EXPECT_TRUE(fieldFocused());
    EXPECT_EQ(stored(1).due, QStringLiteral("2025-03-20"));

    popover = openPopover();
    click(inPopover<StyledButton>("presetNextWeek"));
    EXPECT_EQ(schedule->draft(), at(2025, 3, 10)) << "the Monday after a Wednesday";
    QTest::keyClick(popover, Qt::Key_Return);
    EXPECT_FALSE(schedule->isPicking());
    EXPECT_EQ(stored(1).due, QStringLiteral("2025-03-10"));
    EXPECT_TRUE(fieldFocused());
    // The store already holds the new day, but the field's text changes only once the state's news
    // has been delivered.
    pumpEvents();
    EXPECT_EQ(field->value(), QStringLiteral("Mon 10 Mar"));
}

TEST_F(ScheduleTest, RemovingTheDueDateClearsTheTimeAndKeepsTheReminder)
{
    open(QStringLiteral("2025-03-20"), QStringLiteral("14:30"));
    openPopover();
    click(inPopover<StyledButton>("removeDueDate"));
    EXPECT_FALSE(schedule->isPicking());
    EXPECT_TRUE(fieldFocused());
    EXPECT_EQ(stored(1).due, std::nullopt);
    // The time goes together with the day it belonged to, in the same action.
    EXPECT_EQ(stored(1).dueTime, std::nullopt);
    // The reminder is an instant of its own and does not depend on the due day.
    EXPECT_EQ(stored(1).remindAt, at(2025, 3, 9, 8));
    pumpEvents();
    EXPECT_FALSE(find<MiniSwitch>("dueTimeSwitch")->isVisible());
}

TEST_F(ScheduleTest, TheSwitchGivesNineOClockAndTheTimeFieldStoresWhatIsTyped)
{
    open(QStringLiteral("2025-03-20"));
    auto* timeSwitch = find<MiniSwitch>("dueTimeSwitch");
    EXPECT_FALSE(timeSwitch->isChecked());
    // Switching on stores a time at once, without waiting for anything to be typed.
    click(timeSwitch);
    EXPECT_EQ(stored(1).dueTime, QStringLiteral("09:00"));
    // The time field appears only when the panel has heard of the stored time.
    pumpEvents();
    auto* edit = find<ScheduleTimeField>("dueTimeField")->timeEdit();
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->time(), QTime(9, 0));

    // Keys go to whichever widget has the application's focus, as a user's would, so the field
    // must hold it first.
    edit->setFocus(Qt::TabFocusReason);
    // The section is chosen explicitly before typing, so the digits cannot land in the wrong part:
    // "7" goes to the hour and "05" to the minutes. The stored text is padded to "07:05".
    edit->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
    edit->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("05"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(stored(1).dueTime, QStringLiteral("07:05"));
    EXPECT_FALSE(schedule->isPicking()) << "Return in the time field opens nothing";

    // Switching off removes the stored time altogether; it does not fall back to 09:00.
    click(timeSwitch);
    EXPECT_EQ(stored(1).dueTime, std::nullopt);
}

TEST_F(ScheduleTest, APastDayFromTheGridIsStored)
{
    open(QStringLiteral("2025-03-20"));
    openPopover();
    ScheduleDatePicker* picker = schedule->popover()->findChild<ScheduleDatePicker*>();
    ASSERT_NE(picker, nullptr);
    // The popover opens on the stored 20 March, so its grid holds 3 March, two days before the
    // clock's today. If no button matched, the draft would stay at 20 March and the last check
    // would fail.
    for (ScheduleDayButton* day : picker->dayButtons())
        if (day->day().date == at(2025, 3, 3)) {
            // Days before today must stay clickable, because an overdue date is a valid choice.
            EXPECT_TRUE(day->isEnabled());
            click(day);
        }
    click(inPopover<StyledButton>("setDate"));
    EXPECT_EQ(stored(1).due, QStringLiteral("2025-03-03"));
}

TEST_F(ScheduleTest, AClickOutsideClosesThePopoverAndStoresNothing)
{
    open(QStringLiteral("2025-03-20"));
    openPopover();
    // Puts 5 March in the draft, so that finding 20 March stored afterwards proves the draft was
    // dropped.
    click(inPopover<StyledButton>("presetToday"));
    // Qt hands a press outside a popup to the popup, which closes.
    QTest::mouseClick(schedule->popover(), Qt::LeftButton, {}, QPoint(-40, -40));
    EXPECT_FALSE(schedule->isPicking());
    EXPECT_TRUE(fieldFocused());
    EXPECT_EQ(stored(1).due, QStringLiteral("2025-03-20"));
    EXPECT_FALSE(savePending());
}

TEST_F(ScheduleTest, AnotherTaskClosesThePopover)
{
    open(QStringLiteral("2025-03-20"));
    openPopover();
    TodoTask other = makeTask(2, QStringLiteral("Other"));
    // The second task is handed over directly and is not in the state. It has no due day, so the
    // field reads "None", and the switch itself must not cause a save.
    schedule->showTask(other);
    EXPECT_FALSE(schedule->isPicking());
    EXPECT_EQ(field->value(), QStringLiteral("None"));
    EXPECT_FALSE(savePending());
}

namespace {

// One press of a preset: the clock is set to `now`, the button with the object name `preset` is
// clicked, and the draft must equal `target`. `selected` lists the presets that look chosen
// afterwards, which can be more than one when two of them mean the same day.
struct PresetCase {
    const char* what;
    veltrum::Instant now;
    const char* preset;
    veltrum::Instant target;
    QList<const char*> selected;
};

// The presets' targets and looks, pressed at several instants in one zone, on a task without a due day.
class PresetTest : public ScheduleTest {
protected:
    void check(const veltrum::Calendar& calendar, const QList<PresetCase>& cases)
    {
        // Must come before open, which builds the panel on the state in place at that moment.
        useState(calendar);
        open(std::nullopt);
        for (const PresetCase& c : cases) {
            // Set while the popover is closed, so that it opens with the case's instant as the
            // current time.
            harness.clock->set(c.now);
            openPopover();
            click(inPopover<StyledButton>(c.preset));
            EXPECT_EQ(schedule->draft(), c.target) << c.what;
            for (const char* name : {"presetToday", "presetTomorrow", "presetNextWeek"})
                EXPECT_EQ(looksSelected(inPopover<StyledButton>(name)), c.selected.contains(name))
                    << c.what << ": " << name;
            // Cancelling keeps the task without a due day, so the next case starts from the same
            // ground; the check after the loop confirms that nothing was stored.
            click(inPopover<StyledButton>("cancelDueDate"));
        }
        EXPECT_EQ(stored(1).due, std::nullopt);
    }
};

} // namespace

TEST_F(PresetTest, NextWeekIsTheMondayAfterTodayAcrossTheSpringGap)
{
    const veltrum::Calendar berlin(QTimeZone("Europe/Berlin"));
    // On a Monday "next week" is seven days on, 1 to 8 April, never the same day. On Sunday 31
    // March both tomorrow and next week are 1 April, so two presets look selected. Targets must be
    // found by calendar day, not by counting hours: 31 March has only 23 of them, so 24 hours
    // after its midnight is 01:00 on 1 April.
    check(berlin, {
                      {"Monday",
                       berlin.date(2024, 4, 1, 10, 0),
                       "presetNextWeek",
                       berlin.date(2024, 4, 8, 0, 0),
                       {"presetNextWeek"}},
                      {"Sunday, the day the clocks go forward",
                       berlin.date(2024, 3, 31, 10, 0),
                       "presetNextWeek",
                       berlin.date(2024, 4, 1, 0, 0),
                       {"presetTomorrow", "presetNextWeek"}},
                      {"Saturday night",
                       berlin.date(2024, 3, 30, 23, 30),
                       "presetTomorrow",
                       berlin.date(2024, 3, 31, 0, 0),
                       {"presetTomorrow"}},
                      {"today",
                       berlin.date(2024, 10, 27, 23, 0),
                       "presetToday",
                       berlin.date(2024, 10, 27, 0, 0),
                       {"presetToday"}},
                  });
}

TEST_F(PresetTest, NextWeekWithoutDaylightSaving)
{
    const veltrum::Calendar tokyo(QTimeZone("Asia/Tokyo"));
    // The times sit near midnight to show that the weekday is read in the calendar's zone. Monday
    // 00:30 in Tokyo is still Sunday 15:30 in UTC; read that way, next week would wrongly be 1
    // April instead of 8 April.
    check(tokyo, {
                     {"Monday",
                      tokyo.date(2024, 4, 1, 0, 30),
                      "presetNextWeek",
                      tokyo.date(2024, 4, 8, 0, 0),
                      {"presetNextWeek"}},
                     {"Sunday",
                      tokyo.date(2024, 3, 31, 23, 59),
                      "presetNextWeek",
                      tokyo.date(2024, 4, 1, 0, 0),
                      {"presetTomorrow", "presetNextWeek"}},
                     {"Wednesday",
                      tokyo.date(2024, 4, 3, 12, 0),
                      "presetTomorrow",
                      tokyo.date(2024, 4, 4, 0, 0),
                      {"presetTomorrow"}},
                 });
}

TEST_F(ScheduleTest, TheTimeFieldShowsTheEndOfASkippedHour)
{
    useState(veltrum::Calendar(QTimeZone("Europe/Berlin")));
    // 02:30 does not exist in Berlin on this day, as clocks jump from 02:00 to 03:00. The field
    // shows the gap's end, as timeValue gives it, while the stored text stays as written.
    open(QStringLiteral("2024-03-31"), QStringLiteral("02:30"));
    EXPECT_EQ(find<ScheduleTimeField>("dueTimeField")->timeEdit()->time(), QTime(3, 0));
    EXPECT_EQ(stored(1).dueTime, QStringLiteral("02:30")) << "showing it stores nothing";
}
