#include "editing/TaskSchedule.h"
#include "EditingFixture.h"
#include "LanguageScope.h"
#include "editing/MiniSwitch.h"
#include "editing/ScheduleDatePicker.h"
#include "editing/ScheduleField.h"
#include "editing/ScheduleTimeField.h"
#include "editing/TaskDetail.h"
#include "state/AppState.h"
#include "window/StyledButton.h"

#include <QApplication>
#include <QTimeEdit>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::TodoTask;

namespace {

// The harness's clock reads Wednesday 5 March 2025, 10:00 UTC.
class ScheduleTest : public EditingFixture {
protected:
    void open(std::optional<QString> due, std::optional<QString> time = std::nullopt)
    {
        TodoTask task = makeTask(1, QStringLiteral("Dentist"));
        task.due = std::move(due);
        task.dueTime = std::move(time);
        task.remindAt = at(2025, 3, 9, 8);
        load({task});
        panel = show(new TaskDetail(harness.state.get(), windowId(1)));
        schedule = panel->schedule();
        field = find<ScheduleFieldButton>("due-date-field");
    }
    SchedulePopover* openPopover()
    {
        click(field);
        EXPECT_TRUE(schedule->isPicking());
        return schedule->popover();
    }
    template <typename T> T* inPopover(const char* name) const
    {
        T* found = schedule->popover()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool fieldFocused() const
    {
        return QTest::qWaitFor([&] { return field->hasFocus(); }, 2000);
    }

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
    EXPECT_FALSE(find<MiniSwitch>("due-time-switch")->isVisible());
    openPopover();
    EXPECT_EQ(schedule->draft(), at(2025, 3, 5, 10)) << "the current instant";
    EXPECT_TRUE(inPopover<StyledButton>("preset-today")->look().fill.isValid());
    EXPECT_EQ(schedule->popover()->findChild<QWidget*>(QStringLiteral("remove-due-date")), nullptr);
}

TEST_F(ScheduleTest, CancelStoresNothingAndTheNextOpeningStartsFromTheStoredDay)
{
    open(QStringLiteral("2025-03-20"));
    EXPECT_EQ(field->value(), QStringLiteral("Thu 20 Mar"));
    openPopover();
    click(inPopover<StyledButton>("preset-tomorrow"));
    EXPECT_EQ(schedule->draft(), at(2025, 3, 6));
    click(inPopover<StyledButton>("cancel-due-date"));
    EXPECT_FALSE(schedule->isPicking());
    EXPECT_TRUE(fieldFocused());
    EXPECT_EQ(stored(1).due, QStringLiteral("2025-03-20"));
    EXPECT_FALSE(savePending());

    openPopover();
    EXPECT_EQ(schedule->draft(), at(2025, 3, 20));
}

TEST_F(ScheduleTest, ReturnSetsTheDateAndEscapeCancels)
{
    open(QStringLiteral("2025-03-20"));
    SchedulePopover* popover = openPopover();
    click(inPopover<StyledButton>("preset-next-week"));
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(schedule->isPicking());
    EXPECT_TRUE(fieldFocused());
    EXPECT_EQ(stored(1).due, QStringLiteral("2025-03-20"));

    popover = openPopover();
    click(inPopover<StyledButton>("preset-next-week"));
    EXPECT_EQ(schedule->draft(), at(2025, 3, 10)) << "the Monday after a Wednesday";
    QTest::keyClick(popover, Qt::Key_Return);
    EXPECT_FALSE(schedule->isPicking());
    EXPECT_EQ(stored(1).due, QStringLiteral("2025-03-10"));
    EXPECT_TRUE(fieldFocused());
    pumpEvents();
    EXPECT_EQ(field->value(), QStringLiteral("Mon 10 Mar"));
}

TEST_F(ScheduleTest, RemovingTheDueDateClearsTheTimeAndKeepsTheReminder)
{
    open(QStringLiteral("2025-03-20"), QStringLiteral("14:30"));
    openPopover();
    click(inPopover<StyledButton>("remove-due-date"));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(schedule->isPicking());
    EXPECT_EQ(stored(1).due, std::nullopt);
    EXPECT_EQ(stored(1).dueTime, std::nullopt);
    EXPECT_EQ(stored(1).remindAt, at(2025, 3, 9, 8));
    pumpEvents();
    EXPECT_FALSE(find<MiniSwitch>("due-time-switch")->isVisible());
}

TEST_F(ScheduleTest, TheSwitchGivesNineOClockAndTheTimeFieldStoresWhatIsTyped)
{
    open(QStringLiteral("2025-03-20"));
    auto* timeSwitch = find<MiniSwitch>("due-time-switch");
    EXPECT_FALSE(timeSwitch->isChecked());
    click(timeSwitch);
    EXPECT_EQ(stored(1).dueTime, QStringLiteral("09:00"));
    pumpEvents();
    auto* edit = find<ScheduleTimeField>("due-time-field")->timeEdit();
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->time(), QTime(9, 0));

    edit->setFocus(Qt::TabFocusReason);
    edit->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
    edit->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("05"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(stored(1).dueTime, QStringLiteral("07:05"));
    EXPECT_FALSE(schedule->isPicking()) << "Return in the time field opens nothing";

    click(timeSwitch);
    EXPECT_EQ(stored(1).dueTime, std::nullopt);
}

TEST_F(ScheduleTest, APastDayFromTheGridIsStored)
{
    open(QStringLiteral("2025-03-20"));
    openPopover();
    ScheduleDatePicker* picker = schedule->popover()->findChild<ScheduleDatePicker*>();
    ASSERT_NE(picker, nullptr);
    for (ScheduleDayButton* day : picker->dayButtons())
        if (day->day().date == at(2025, 3, 3)) {
            EXPECT_TRUE(day->isEnabled());
            click(day);
        }
    click(inPopover<StyledButton>("set-date"));
    EXPECT_EQ(stored(1).due, QStringLiteral("2025-03-03"));
}
