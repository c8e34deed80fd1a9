/*
 * Puts the schedule field, the secondary button and the popover frame into shown windows and reads
 * back the colours, fonts and sizes they report. The field tests share a fixture that pins the
 * light appearance and parks the pointer in the window's margin, so a highlight can be traced to
 * the state a test sets. Expected colours are resolved from the theme against the same window
 * rather than written as numbers. The last two tests build their own windows, because they check
 * fixed sizes against content chosen to stretch them.
 */
#include "editing/ScheduleField.h"
#include "LanguageScope.h"
#include "editing/ScheduleButtonStyle.h"
#include "editing/SchedulePopover.h"
#include "ui/ScheduleSecondaryButtonStyle.h"
#include "ui/AppearancePreference.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

class FieldTest : public ::testing::Test {
protected:
    // The field fills the window's width between its 20 px margins, x 20 to 279 of 300, so the
    // point (295, 195) lies beside it and no hover is left over from an earlier test. The move
    // waits until the window is exposed. If that wait fails, gtest skips the test body, so the
    // null button is not used.
    void SetUp() override
    {
        Theme::install();
        apply(AppearancePreference::light);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(20, 20, 20, 20);
        field = new ScheduleField(QStringLiteral("Due date"), QStringLiteral("calendar"), &window);
        layout->addWidget(field);
        layout->addStretch();
        window.resize(300, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseMove(&window, QPoint(295, 195));
        button = field->button();
    }
    // Takes back the light preference set in SetUp, so that it does not carry over into later
    // tests.
    void TearDown() override { apply(AppearancePreference::system); }

    // Resolves against the window that holds the field, so expected and reported colours are
    // worked out for the same appearance.
    QColor theme(const ThemeColor& colour) const { return colour.resolve(&window); }

    QWidget window;
    // A child of the window, which deletes it; the fixture keeps plain pointers.
    ScheduleField* field = nullptr;
    ScheduleFieldButton* button = nullptr;
};

} // namespace

TEST_F(FieldTest, SetAndUnsetValuesTakeTheirColoursAndWeights)
{
    struct Case {
        bool isSet;
        QColor symbol;
        QColor value;
        QFont::Weight weight;
    };
    const Case cases[] = {
        {false, theme(Theme::muted()), theme(Theme::muted()), QFont::Normal},
        {true, theme(Theme::accentInk()), theme(Theme::ink()), QFont::Medium},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isSet);
        field->setValue(QStringLiteral("Tomorrow"), c.isSet);
        EXPECT_EQ(button->symbolColor(), c.symbol);
        EXPECT_EQ(button->valueColor(), c.value);
        EXPECT_EQ(button->valueFont().weight(), c.weight);
        EXPECT_EQ(button->valueFont().pixelSize(), 13);
        // The chevron is muted in both cases: unlike symbol and value, it does not follow isSet.
        EXPECT_EQ(button->chevronColor(), theme(Theme::muted()));
    }
    EXPECT_EQ(field->caption()->text(), QStringLiteral("Due date"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Due date"));
    EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Tomorrow"));
    EXPECT_GE(button->height(), ScheduleFieldButton::minimumHeight);
}

TEST_F(FieldTest, PresentedLooksSelectedWithoutHoverAndKeepsItsValueColours)
{
    field->setValue(QStringLiteral("No date"), false);
    // No highlight is recognised by its zero alpha, since a fully transparent colour may carry any
    // red, green and blue.
    EXPECT_EQ(button->look().highlight.alpha(), 0);
    EXPECT_EQ(button->look().border, theme(Theme::border()));

    field->setPresented(true);
    // Shows that the highlight below comes from being presented and not from the pointer, which
    // SetUp left in the margin.
    EXPECT_FALSE(button->isHovering());
    EXPECT_EQ(button->look().highlight, theme(Theme::hover()));
    EXPECT_EQ(button->look().border, theme(Theme::accentInk()));
    EXPECT_EQ(button->look().label, theme(Theme::accentInk()));
    EXPECT_EQ(button->valueColor(), theme(Theme::muted())) << "the value keeps the colour of its own state";
}

TEST_F(FieldTest, HoverAndPressShowTheHighlightButOnlyHoverTheBorder)
{
    QTest::mouseMove(button, button->rect().center());
    EXPECT_TRUE(button->isHovering());
    EXPECT_EQ(button->look().highlight, theme(Theme::hover()));
    EXPECT_EQ(button->look().border, theme(Theme::accentInk()));
    // The pointer has to leave before the press is tried, or hover would still colour the border
    // and hide what pressing does alone.
    QTest::mouseMove(&window, QPoint(295, 195));

    // setDown gives the pressed state without a mouse event, so the button is down but not
    // hovered.
    button->setDown(true);
    EXPECT_EQ(button->look().highlight, theme(Theme::hover()));
    EXPECT_EQ(button->look().border, theme(Theme::border())) << "pressing changes the fill, never the border";
    button->setDown(false);
}

TEST_F(FieldTest, DisabledDrawsFaintlyAndKeepsOnlyTheSelectedLook)
{
    field->setEnabled(false);
    // A disabled button ignores being down: no highlight appears and the border stays plain.
    button->setDown(true);
    EXPECT_DOUBLE_EQ(button->look().opacity, ScheduleButtonStyle::disabledOpacity);
    EXPECT_EQ(button->look().highlight.alpha(), 0);
    EXPECT_EQ(button->look().border, theme(Theme::border()));
    button->setDown(false);

    // Being presented still wins over being disabled: highlight and accent border return, while
    // the opacity stays at the disabled value.
    field->setPresented(true);
    EXPECT_DOUBLE_EQ(button->look().opacity, ScheduleButtonStyle::disabledOpacity);
    EXPECT_EQ(button->look().highlight, theme(Theme::hover()));
    EXPECT_EQ(button->look().border, theme(Theme::accentInk()));
}

TEST_F(FieldTest, ALongValueIsCutAfterTwoLines)
{
    field->setValue(QStringLiteral("Every second Tuesday of the month at a quarter past nine in the morning, "
                                   "unless it falls on a public holiday"),
                    true);
    // Carries out the pending layout at once, so the line count and height are read for the new
    // text without waiting for the event loop.
    window.layout()->activate();
    EXPECT_EQ(button->displayedLineCount(), 2);
    EXPECT_TRUE(button->displayedValue().endsWith(QChar(0x2026))) << button->displayedValue().toStdString();
    EXPECT_GE(button->height(), ScheduleFieldButton::minimumHeight);

    // A short value after a long one shows that the cut text and its line count are worked out
    // afresh.
    field->setValue(QStringLiteral("Today"), true);
    EXPECT_EQ(button->displayedLineCount(), 1);
    EXPECT_EQ(button->displayedValue(), QStringLiteral("Today"));
}

TEST(ScheduleSecondaryButton, IsExactly34HighAndLooksTheSameDisabled)
{
    Theme::install();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    StyledButton* buttons[] = {
        new StyledButton(ScheduleSecondaryButtonStyle::shared(), QStringLiteral("Go"), &window),
        new StyledButton(ScheduleSecondaryButtonStyle::shared(), QStringLiteral("Cancel the whole thing"), &window),
    };
    // The second button inherits a 30 px font, which would make it taller if the style took the
    // widget's font. Height and font size must still match the first button's.
    QFont large = buttons[1]->font();
    large.setPixelSize(30);
    buttons[1]->setFont(large);
    for (StyledButton* button : buttons)
        layout->addWidget(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (StyledButton* button : buttons) {
        EXPECT_EQ(button->height(), ScheduleSecondaryButtonStyle::height);
        EXPECT_EQ(button->look().font.pixelSize(), 13) << "the style's own size, not the inherited one";
    }

    StyledButton* button = buttons[0];
    // The enabled picture is taken first and later compared pixel by pixel with the disabled one,
    // so any fading would show.
    const QImage enabled = button->grab().toImage();
    EXPECT_EQ(button->look().fill, Theme::field().resolve(button));
    button->setEnabled(false);
    EXPECT_EQ(button->grab().toImage(), enabled);
    button->setEnabled(true);
    button->setDown(true);
    EXPECT_EQ(button->look().fill, Theme::track().resolve(button));
    EXPECT_EQ(button->look().border, Theme::border().resolve(button));
}

TEST(SchedulePopoverFrame, Is320WideWhateverItsContent)
{
    test::LanguageScope language;
    Theme::install();
    QWidget anchor;
    anchor.resize(200, 40);
    anchor.show();
    // A short text and one of 200 wide letters, which a label does not wrap by itself, try to
    // shrink and to stretch the frame.
    for (const QString& text : {QStringLiteral("Small"), QString(200, QLatin1Char('W'))}) {
        auto* content = new QLabel(text);
        auto* footer = new QLabel(QStringLiteral("Footer"));
        SchedulePopover popover(QStringLiteral("Due date"), QStringLiteral("calendar"), content, footer, &anchor);
        popover.popup();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        EXPECT_EQ(popover.width(), SchedulePopover::fixedWidth);
        EXPECT_LE(content->width(), SchedulePopover::fixedWidth - 2 * SchedulePopover::margin);
        EXPECT_EQ(content->x(), SchedulePopover::margin);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with a height
        // of 200 and a margin of 10, the footer's last row would be 189.
        EXPECT_EQ(footer->geometry().bottom(), popover.height() - SchedulePopover::margin - 1);
        EXPECT_EQ(popover.locale().language(), QLocale::English);
        EXPECT_NE(popover.focusVisibility(), nullptr);
        popover.close();
    }
}
