/*
 * Types, clicks and presses keys in a time field and checks what arrives in the date it is bound
 * to. Each test calls open() with the callback it wants run on Return, changes the time through
 * the keyboard or through the binding, and reads the result back as New York date parts. Together
 * they pin down that typing is written before the callback runs, that the callback's answer
 * decides where the focus goes, and that day and seconds survive an edit. The later tests follow
 * the text through changes of language and compare it with the shared time formatter.
 */
#include "editing/ScheduleTimeField.h"
#include "LanguageScope.h"
#include "editing/DateBinding.h"
#include "platform/L10n.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::Calendar;
using veltrum::Instant;

namespace {

// A window with a time field bound to 14 March 2024, 09:05 in New York, and a button to take the focus.
class TimeFieldTest : public ::testing::Test {
protected:
    void SetUp() override { Theme::install(); }

    // Kept apart from SetUp so that each test can supply its own callback; an empty one stands for
    // a field without any.
    void open(std::function<bool()> onSubmit)
    {
        binding = std::make_unique<DateBinding>(newYork.date(2024, 3, 14, 9, 5));
        auto* layout = new QVBoxLayout(&window);
        field = new ScheduleTimeField(binding.get(), newYork, std::move(onSubmit), &window);
        other = new QPushButton(QStringLiteral("Other"), &window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        // Key presses are sent to QApplication::focusWidget(), which is null until one of the
        // application's windows is active, so the window is activated and waited for.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit = window.findChild<QTimeEdit*>(QStringLiteral("scheduleTime"));
        ASSERT_NE(edit, nullptr);
    }

    // Focuses the field's minutes and types over them.
    void typeMinutes(const QString& digits)
    {
        edit->setFocus(Qt::TabFocusReason);
        // With the section selected, typed digits replace it instead of being added: "47" over
        // "05" gives 47.
        edit->setSelectedSection(QDateTimeEdit::MinuteSection);
        QTest::keyClicks(QApplication::focusWidget(), digits);
    }

    // Splits the bound instant in the same zone the field was given, so hours compare directly
    // with what was typed.
    veltrum::DateComponents bound() const { return newYork.components(binding->value()); }

    const Calendar newYork = Calendar(QTimeZone("America/New_York"));
    test::LanguageScope language;
    // Declared before the window and so destroyed after it: the field, a child of the window,
    // holds a plain pointer to this binding.
    std::unique_ptr<DateBinding> binding;
    QWidget window;
    ScheduleTimeField* field = nullptr;
    QPushButton* other = nullptr;
    QTimeEdit* edit = nullptr;
};

} // namespace

TEST_F(TimeFieldTest, ReturnWritesTheTypedTimeBeforeSubmitAndAcceptingLeavesNothingFocused)
{
    std::optional<veltrum::DateComponents> seen;
    // The callback takes its copy at the moment of submitting. Had the typed 47 been written
    // afterwards, the copy would still hold minute 5.
    open([&] {
        seen = bound();
        return true;
    });
    typeMinutes(QStringLiteral("47"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->hour, 9);
    EXPECT_EQ(seen->minute, 47);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_FALSE(field->isFocused());
}

TEST_F(TimeFieldTest, ARefusedValueKeepsTheFocusInTheField)
{
    int submits = 0;
    // Returning false refuses the value. Focus stays in the field, but the 30 has already been
    // written and is not rolled back.
    open([&] {
        ++submits;
        return false;
    });
    typeMinutes(QStringLiteral("30"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    EXPECT_TRUE(field->isFocused());
    EXPECT_EQ(bound().minute, 30) << "the refused value stays as typed for correction";
}

TEST_F(TimeFieldTest, WithoutCallbackReturnLeavesNothingFocused)
{
    // An empty callback counts as accepted: Return still writes the minutes and gives up the
    // focus.
    open({});
    typeMinutes(QStringLiteral("15"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(bound().minute, 15);
}

TEST_F(TimeFieldTest, ReturnElsewhereIsNotTheFieldsBusiness)
{
    int submits = 0;
    open([&] {
        ++submits;
        return true;
    });
    // The field is open and has a callback, but the focus is on the other button, so Return there
    // must not reach it.
    other->setFocus();
    QTest::keyClick(other, Qt::Key_Return);
    EXPECT_EQ(submits, 0);
}

TEST_F(TimeFieldTest, EditingTheTimeNeverChangesTheDay)
{
    open({});
    // 21:30 in New York is already the next day in UTC: the time belongs to the calendar's zone.
    binding->setValue(newYork.date(2024, 3, 14, 21, 30, 12));
    EXPECT_EQ(edit->time(), QTime(21, 30)) << "an outside change shows in the field";
    // The steps run from 21:30:12 to 21:45:12 by typing, then to 22:45:12 by stepping the hour up.
    // The 12 seconds are not shown in the field and must still come through, as must the 14th.
    typeMinutes(QStringLiteral("45"));
    edit->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    const veltrum::DateComponents c = bound();
    EXPECT_EQ(QDate(c.year, c.month, c.day), QDate(2024, 3, 14));
    EXPECT_EQ(c.hour, 22);
    EXPECT_EQ(c.minute, 45);
    EXPECT_EQ(c.second, 12);
}

TEST_F(TimeFieldTest, ClockFollowsTheApplicationsLanguage)
{
    open({});
    // An afternoon hour is needed to tell the clocks apart: 15:05 reads 3:05 PM on one and 15:05
    // on the other.
    binding->setValue(newYork.date(2024, 3, 14, 15, 5));
    EXPECT_TRUE(edit->displayFormat().contains(QStringLiteral("AP"), Qt::CaseInsensitive))
        << edit->displayFormat().toStdString();
    // Checks the two parts separately, leaving open which kind of space stands between them.
    EXPECT_TRUE(edit->text().contains(QStringLiteral("3:05"))) << edit->text().toStdString();
    EXPECT_TRUE(edit->text().contains(QStringLiteral("PM"))) << edit->text().toStdString();

    // The field is already open here, so it has to take up the new format without being rebuilt.
    language.set(AppLanguage::spanish);
    EXPECT_FALSE(edit->displayFormat().contains(QStringLiteral("AP"), Qt::CaseInsensitive));
    EXPECT_EQ(edit->text(), QStringLiteral("15:05"));
    EXPECT_EQ(bound().hour, 15) << "a change of language is no edit";

    // Qt's own pattern for Traditional Chinese carries a day period it cannot write ("B16:05").
    language.set(AppLanguage::traditionalChinese);
    EXPECT_FALSE(edit->text().contains(QLatin1Char('B'))) << edit->text().toStdString();
    EXPECT_EQ(edit->text(), QStringLiteral("15:05"));
}

// A click puts the caret into the field; the digits typed next replace the part under the click, as in
// any time field, instead of being refused because "95" is no hour.
TEST_F(TimeFieldTest, TypingAfterAClickReplacesThePartUnderIt)
{
    struct Case {
        const char* name;
        // In "9:05 AM" index 0 is the hour and index 3 the second digit of the minutes, so a click
        // need not hit the start of a part.
        int characterIndex; // in "9:05 AM"
        const char* typed;
        int hour;
        int minute;
    };
    const Case cases[] = {
        {"hour", 0, "5", 5, 5},
        {"two-digit hour", 0, "11", 11, 5},
        {"minutes", 3, "47", 9, 47},
    };
    open({});
    // The time edit draws its text in an inner line edit, which is what the click and the
    // measurements need.
    auto* line = edit->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts 9:05 back for each case, so the part that is not typed over has a known value: 5
        // over the hour gives 5:05, 47 over the minutes gives 9:47.
        binding->setValue(newYork.date(2024, 3, 14, 9, 5));
        ASSERT_EQ(edit->text().left(4), QStringLiteral("9:05"));
        // Takes the focus away first, so that the click is what brings it into the field, as in
        // the first use.
        other->setFocus();
        // The middle of the character, from the field's left edge (its text starts 2 px in).
        const QFontMetrics metrics(line->font());
        const QString text = line->text();
        // For index 3 this is the left edge, plus 2, plus the width of "9:0", plus half the width
        // of "5".
        const int x = line->contentsRect().left() + 2 + metrics.horizontalAdvance(text.left(c.characterIndex)) +
                      metrics.horizontalAdvance(text.mid(c.characterIndex, 1)) / 2;
        const QPoint at(x, line->height() / 2);
        QTest::mouseClick(line, Qt::LeftButton, {}, at);
        // Lets work that the click has queued run before the first digit arrives.
        QApplication::processEvents();
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(bound().hour, c.hour);
        EXPECT_EQ(bound().minute, c.minute);
    }
}

// The task row shows a due time with the same clock as this field, in every language.
TEST_F(TimeFieldTest, ShowsTimesAsTheRowsDo)
{
    open({});
    binding->setValue(newYork.date(2024, 3, 14, 17, 0));
    for (AppLanguage lang :
         {AppLanguage::english, AppLanguage::spanish, AppLanguage::japanese, AppLanguage::traditionalChinese}) {
        language.set(lang);
        // The expected text comes from the shared formatter, so the two must agree whatever the
        // language's clock looks like; the fixed texts below keep them from being wrong together.
        EXPECT_EQ(edit->text(), L10n::timeText(QStringLiteral("17:00"), lang)) << int(lang);
    }
    EXPECT_EQ(L10n::timeText(QStringLiteral("17:00"), AppLanguage::english).left(4), QStringLiteral("5:00"));
    EXPECT_EQ(L10n::timeText(QStringLiteral("17:00"), AppLanguage::spanish), QStringLiteral("17:00"));
    // An hour of 25 is no time of day, and the formatter hands such a text back unchanged.
    EXPECT_EQ(L10n::timeText(QStringLiteral("25:00"), AppLanguage::english), QStringLiteral("25:00"));
}
