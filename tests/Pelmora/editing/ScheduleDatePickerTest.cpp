/*
 * Drives a real date picker on screen with mouse clicks and checks what it shows and what it
 * stores. Each test opens a picker bound to a DateBinding: clicks on days are checked through the
 * bound value, and changes to the value through the title and day buttons. The clock stands still,
 * which fixes the day that counts as today. Application language and default locale are set apart
 * from each other, to show which of them the labels and week order follow.
 */
#include "editing/ScheduleDatePicker.h"
#include "LanguageScope.h"
#include "editing/DateBinding.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::Calendar;
using veltrum::Instant;

namespace {

// A picker in New York on Thursday 14 March 2024 at 10:00, bound to a draft date the test sets.
class PickerTest : public ::testing::Test {
protected:
    PickerTest() : clock(std::make_shared<veltrum::ManualClock>(newYork.date(2024, 3, 14, 10, 0))) {}

    void SetUp() override { Theme::install(); }

    ScheduleDatePicker* open(Instant selected, std::optional<Instant> minimum = std::nullopt)
    {
        // The picker gets a plain pointer to the binding, so the binding has to exist first.
        binding = std::make_unique<DateBinding>(selected);
        picker = std::make_unique<ScheduleDatePicker>(binding.get(), minimum, newYork, clock);
        picker->resize(284, 320);
        picker->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
        return picker.get();
    }

    // Finds a cell by its object name, with month and day padded to two digits, such as
    // scheduleDay-2024-03-14. The result is null when no button has that name.
    ScheduleDayButton* day(int year, int month, int dayOfMonth) const
    {
        return picker->findChild<ScheduleDayButton*>(QStringLiteral("scheduleDay-%1-%2-%3")
                                                         .arg(year)
                                                         .arg(month, 2, 10, QLatin1Char('0'))
                                                         .arg(dayOfMonth, 2, 10, QLatin1Char('0')));
    }

    QString title() const { return picker->findChild<QLabel*>(QStringLiteral("scheduleMonthTitle"))->text(); }

    // Reads the bound value and not the picker, so it shows what a click really stored, in New
    // York time.
    veltrum::DateComponents selected() const { return newYork.components(binding->value()); }

    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

    // Must stay above `clock`: members are initialised in the order of declaration, and the
    // constructor uses this calendar to set the clock's time.
    const Calendar newYork = Calendar(QTimeZone("America/New_York"));
    test::LanguageScope language;
    std::shared_ptr<veltrum::ManualClock> clock;
    // Declared before `picker`, so it is destroyed after the picker that points to it.
    std::unique_ptr<DateBinding> binding;
    std::unique_ptr<ScheduleDatePicker> picker;
};

} // namespace

TEST_F(PickerTest, DaysBeforeTheMinimumAreDimmedAndIgnoreClicks)
{
    const Instant selection = newYork.date(2024, 3, 20, 9, 30);
    open(selection, newYork.date(2024, 3, 14, 15, 0));
    ScheduleDayButton* yesterday = day(2024, 3, 13);
    ScheduleDayButton* today = day(2024, 3, 14);
    ASSERT_NE(yesterday, nullptr);
    ASSERT_NE(today, nullptr);

    EXPECT_FALSE(yesterday->isEnabled());
    EXPECT_DOUBLE_EQ(yesterday->opacity(), ScheduleDayButton::disabledOpacity);
    click(yesterday);
    EXPECT_EQ(binding->value(), selection);

    // The minimum's own day stays enabled, even before 15:00.
    EXPECT_TRUE(today->isEnabled());
    EXPECT_DOUBLE_EQ(today->opacity(), 1.0);
    // The click keeps the selection's 09:30, which on the 14th lies before the 15:00 minimum. The
    // value is stored unchanged: the minimum rules out days here, not times.
    click(today);
    EXPECT_EQ(selected().day, 14);
    EXPECT_EQ(selected().hour, 9);
    EXPECT_EQ(selected().minute, 30);
}

TEST_F(PickerTest, TodayShowsARingAndTheSelectedDayTheFill)
{
    open(newYork.date(2024, 3, 20, 9, 30));
    ScheduleDayButton* today = day(2024, 3, 14);
    ScheduleDayButton* chosen = day(2024, 3, 20);
    EXPECT_TRUE(today->showsTodayRing());
    // Alpha 0 means no fill at all, so today is marked by its ring alone while another day is
    // selected.
    EXPECT_EQ(today->cellFill().alpha(), 0);
    EXPECT_EQ(today->numberColor(), Theme::ink().resolve(today));
    EXPECT_FALSE(chosen->showsTodayRing());
    EXPECT_EQ(chosen->cellFill(), Theme::accent().resolve(chosen));
    EXPECT_EQ(chosen->numberColor(), Theme::onAccent().resolve(chosen));
    EXPECT_TRUE(chosen->isChecked()) << "accessibility reads the selected day as checked";

    // Selected today: the fill wins, the ring goes.
    click(today);
    EXPECT_FALSE(today->showsTodayRing());
    EXPECT_EQ(today->cellFill(), Theme::accent().resolve(today));
    EXPECT_FALSE(chosen->isChecked());
    // The ring is drawn: the cell's edge shows the accent ink where the fill is absent elsewhere.
    click(chosen);
    const QImage ring = today->grab().toImage();
    // Samples the middle of the cell's top edge, so the ring must reach the first pixel row.
    // Selecting the 20th again has just taken the fill away from today.
    EXPECT_EQ(ring.pixelColor(today->width() / 2, 0).rgb(), Theme::accentInk().resolve(today).rgb());
}

TEST_F(PickerTest, NeighbouringMonthDaysAreDimmedAndTurnTheGridWhenClicked)
{
    open(newYork.date(2024, 3, 14, 16, 45));
    EXPECT_EQ(title(), QStringLiteral("March 2024"));
    // March 2024 begins on a Friday: five days of February lead.
    ScheduleDayButton* leading = day(2024, 2, 29);
    ASSERT_NE(leading, nullptr);
    EXPECT_DOUBLE_EQ(leading->opacity(), ScheduleDayButton::otherMonthOpacity);
    EXPECT_EQ(leading->numberColor(), Theme::muted().resolve(leading));

    // Five days of February and 31 of March make 36 cells, rounded up to 42, so 6 April is the
    // very last cell.
    ScheduleDayButton* trailing = day(2024, 4, 6);
    ASSERT_NE(trailing, nullptr);
    click(trailing);
    EXPECT_EQ(title(), QStringLiteral("April 2024"));
    EXPECT_EQ(selected().month, 4);
    EXPECT_EQ(selected().day, 6);
    EXPECT_EQ(selected().hour, 16);
    // Looked up again because the grid has turned: the same date now belongs to the month on show
    // and is no longer dimmed.
    EXPECT_EQ(day(2024, 4, 6)->opacity(), 1.0);
}

TEST_F(PickerTest, MonthButtonsStepFromTheFirstAndNeverDisable)
{
    open(newYork.date(2024, 3, 31, 12, 0), newYork.date(2024, 3, 14, 0, 0));
    auto* previous = picker->findChild<StyledButton*>(QStringLiteral("schedulePreviousMonth"));
    auto* next = picker->findChild<StyledButton*>(QStringLiteral("scheduleNextMonth"));
    ASSERT_NE(previous, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(previous->accessibleName(), QStringLiteral("Previous month"));
    EXPECT_EQ(next->toolTip(), QStringLiteral("Next month"));

    click(previous);
    EXPECT_EQ(title(), QStringLiteral("February 2024"));
    // Every day of February lies before the minimum, yet the way back stays open.
    click(previous);
    EXPECT_EQ(title(), QStringLiteral("January 2024"));
    EXPECT_TRUE(previous->isEnabled());
    // The January grid runs from 31 December to 3 February, all before the minimum of 14 March.
    // Hidden buttons are passed over, since this month needs only 35 cells.
    for (ScheduleDayButton* button : picker->dayButtons()) {
        if (button->isVisible()) {
            EXPECT_FALSE(button->isEnabled());
        }
    }
    // Three steps lead from January through February and March to April, so the selection's own
    // month is passed and left again.
    click(next);
    click(next);
    click(next);
    EXPECT_EQ(title(), QStringLiteral("April 2024"));
    EXPECT_EQ(selected().day, 31) << "stepping months leaves the selection alone";
}

TEST_F(PickerTest, FollowsLaterChangesOfTheBoundDate)
{
    open(newYork.date(2024, 3, 14, 9, 0));
    // Sets the value from outside, with no click: the picker has to turn from March to July and
    // check the new day by itself.
    binding->setValue(newYork.date(2024, 7, 4, 9, 0));
    EXPECT_EQ(title(), QStringLiteral("July 2024"));
    EXPECT_TRUE(day(2024, 7, 4)->isChecked());
}

TEST_F(PickerTest, WeekdaysFollowTheApplicationsLanguageNotTheSystems)
{
    // The system speaks German (weeks from Monday); the application English (weeks from Sunday).
    const QLocale system;
    // Set before the picker opens, so a picker that took its week from the default locale would
    // start on Monday and fail the next check.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    open(newYork.date(2024, 9, 10, 9, 0));
    EXPECT_EQ(picker->firstWeekday(), 1);
    EXPECT_EQ(picker->weekdaySymbols(), QStringList({"S", "M", "T", "W", "T", "F", "S"}));
    EXPECT_EQ(day(2024, 9, 1), picker->dayButtons().first()) << "September 2024 begins on a Sunday";

    // Spanish weeks start on Monday.
    language.set(AppLanguage::spanish);
    // The picker stays open while the language changes, so symbols, grid and title must all be
    // rebuilt in place. September 2024 begins on a Sunday, the last day of a Spanish week, so six
    // days of August lead, from the 26th.
    EXPECT_EQ(picker->firstWeekday(), 2);
    EXPECT_EQ(picker->weekdaySymbols(), QStringList({"L", "M", "X", "J", "V", "S", "D"}));
    EXPECT_EQ(picker->dayButtons().first()->day().date, newYork.date(2024, 8, 26));
    EXPECT_EQ(title(), QStringLiteral("septiembre de 2024"));
    // The default locale is shared by the whole process; left German, it would reach the tests
    // that run after this one.
    QLocale::setDefault(system);
}

TEST_F(PickerTest, TitlesAndDayLabelsUseTheGregorianCalendarInEveryLanguage)
{
    open(newYork.date(2024, 3, 14, 9, 0));
    EXPECT_EQ(day(2024, 3, 14)->accessibleName(), QStringLiteral("Thursday, March 14, 2024"));

    language.set(AppLanguage::thai);
    // Thai dates commonly use the Buddhist era, 543 years ahead, so 2024 would appear as 2567.
    EXPECT_TRUE(title().contains(QStringLiteral("2024"))) << title().toStdString();
    EXPECT_FALSE(title().contains(QStringLiteral("2567")));

    // Locale patterns would give "三月 2024"; the skeleton gives the Chinese order.
    language.set(AppLanguage::simplifiedChinese);
    EXPECT_EQ(title(), QStringLiteral("2024年3月"));
    EXPECT_EQ(picker->weekdaySymbols().first(), QStringLiteral("日"));
}
