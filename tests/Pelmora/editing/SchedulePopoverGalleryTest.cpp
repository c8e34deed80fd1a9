// Pictures of the schedule controls for looking at: the fields in each state, and a popover holding the month
// grid and the time field in English, Chinese and Thai, light and dark. Written to the gallery folder (see
// TestGallery.h) by the tests labelled "gallery"; the width check beside them is an ordinary test.

#include "LanguageScope.h"
#include "TestGallery.h"
#include "editing/DateBinding.h"
#include "editing/ScheduleDatePicker.h"
#include "editing/ScheduleField.h"
#include "editing/SchedulePopover.h"
#include "ui/ScheduleSecondaryButtonStyle.h"
#include "editing/ScheduleTimeField.h"
#include "platform/L10n.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"
#include "ui/AccentButtonStyle.h"

#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::Calendar;

namespace {

// Gives the word for the scheme that ends the picture's file name, so light and dark are written
// to different files.
const char* schemeName(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? "dark" : "light";
}

// The reminder's popover as the editor fills it, in the current language: the month grid, the time field and
// the footer's buttons, shown from an anchor.
struct FilledSchedulePopover {
    // Texts are translated while the popover is built, so the language must be set before
    // constructing this; both tests do so at the top of their loop. The draft is set up in the
    // initializer list because the body hands its address to the date picker and the time field.
    // The popover is already popped up on return, but callers still have to wait until it is
    // exposed.
    FilledSchedulePopover(const Calendar& zone, const std::shared_ptr<veltrum::ManualClock>& clock)
        : draft(zone.date(2024, 3, 21, 15, 30))
    {
        anchor.resize(320, 60);
        anchor.show();
        auto* content = new QWidget;
        auto* contentLayout = new QVBoxLayout(content);
        // Content and footer bring no margins of their own, so the space around them is left to
        // the popover's frame.
        contentLayout->setContentsMargins(0, 0, 0, 0);
        contentLayout->setSpacing(10);
        contentLayout->addWidget(new ScheduleDatePicker(&draft, zone.date(2024, 3, 14, 15, 0), zone, clock));
        contentLayout->addWidget(new ScheduleTimeField(&draft, zone));
        auto* footer = new QWidget;
        auto* footerLayout = new QHBoxLayout(footer);
        footerLayout->setContentsMargins(0, 0, 0, 0);
        footerLayout->addWidget(
            new StyledButton(ScheduleSecondaryButtonStyle::shared(), L10n::tr(QStringLiteral("Clear"))));
        // The stretch takes the spare width and keeps the two buttons at opposite ends of the
        // footer.
        footerLayout->addStretch();
        footerLayout->addWidget(new StyledButton(AccentButtonStyle::shared(), L10n::tr(QStringLiteral("Done"))));
        popover = std::make_unique<SchedulePopover>(L10n::tr(QStringLiteral("Reminder")), QStringLiteral("bell"),
                                                    content, footer, &anchor);
        popover->popup();
    }

    // The order of these members matters. They are destroyed from last to first, so the popover
    // goes while the draft its controls point to and the anchor it was opened from still exist.
    QWidget anchor;
    DateBinding draft;
    std::unique_ptr<SchedulePopover> popover;
};

const AppLanguage popoverLanguages[] = {AppLanguage::english, AppLanguage::simplifiedChinese, AppLanguage::thai};

} // namespace

// Longer words and other scripts wrap or cut inside the popover; its width stays.
TEST(SchedulePopoverLanguages, GridAndTimeKeepTheFixedWidth)
{
    test::LanguageScope language;
    Theme::install();
    const Calendar newYork(QTimeZone("America/New_York"));
    // The clock stands at 14 March 2024, 10:00 in New York, so what the month grid shows does not
    // depend on the day the test runs.
    const auto clock = std::make_shared<veltrum::ManualClock>(newYork.date(2024, 3, 14, 10, 0));
    for (AppLanguage lang : popoverLanguages) {
        language.set(lang);
        FilledSchedulePopover filled(newYork, clock);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(filled.popover.get()));
        // The language is added to the message because the loop uses the same check for each one,
        // and the width alone would not tell which failed.
        EXPECT_EQ(filled.popover->width(), SchedulePopover::fixedWidth) << AppLanguageRaw::rawValue(lang).toStdString();
        filled.popover->close();
    }
}

TEST(ScheduleGallery, FieldsInEachState)
{
    test::LanguageScope language;
    Theme::install();
    QWidget sheet;
    // Lets the sheet paint its own background from the palette, which is replaced for each scheme
    // below.
    sheet.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    // Returns the new field so that a caller can put it into a further state, such as presented or
    // disabled.
    auto add = [&](const QString& title, const QString& symbol, const QString& value, bool isSet) {
        auto* field = new ScheduleField(title, symbol, &sheet);
        field->setValue(value, isSet);
        layout->addWidget(field);
        return field;
    };
    add(QStringLiteral("Due date"), QStringLiteral("calendar"), QStringLiteral("No date"), false);
    add(QStringLiteral("Due date"), QStringLiteral("calendar"), QStringLiteral("Tomorrow, 9:00 AM"), true);
    add(QStringLiteral("Reminder"), QStringLiteral("bell"), QStringLiteral("Thu, Mar 14, 3:30 PM"), true)
        ->setPresented(true);
    // Presented and disabled together: the selected look has to remain recognisable under the
    // faint drawing.
    auto* disabled =
        add(QStringLiteral("Reminder"), QStringLiteral("bell"), QStringLiteral("Presented, disabled"), true);
    disabled->setPresented(true);
    disabled->setEnabled(false);
    // Too long for two lines at this width, so the picture shows how a value is cut.
    add(QStringLiteral("Repeat"), QStringLiteral("calendar.badge.clock"),
        QStringLiteral("Every second Tuesday of the month at a quarter past nine in the morning, unless it falls on a "
                       "public holiday"),
        true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new StyledButton(ScheduleSecondaryButtonStyle::shared(), QStringLiteral("Cancel"), &sheet));
    auto* off = new StyledButton(ScheduleSecondaryButtonStyle::shared(), QStringLiteral("Disabled"), &sheet);
    off->setEnabled(false);
    buttons->addWidget(off);
    buttons->addStretch();
    layout->addLayout(buttons);
    // The width of 320 less two margins of 24 leaves 272 px for each field; the height follows
    // from the rows added above, so this comes after the last of them.
    sheet.resize(320, sheet.sizeHint().height());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // One shown sheet serves both pictures. The scheme is given as the window's override and as
    // its palette before each picture is taken, and its name ends the file name:
    // schedule-fields-light, then schedule-fields-dark.
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(&sheet, scheme);
        sheet.setPalette(Theme::palette(scheme));
        EXPECT_FALSE(
            test::saveGallery(&sheet, QStringLiteral("schedule-fields-%1").arg(QLatin1String(schemeName(scheme))))
                .isEmpty());
    }
    // The override is held by a shared object that outlives the sheet, so it is cleared while the
    // sheet still exists.
    Appearance::shared().setWindowOverride(&sheet, std::nullopt);
}

TEST(ScheduleGallery, PopoverWithGridAndTimeInThreeLanguages)
{
    test::LanguageScope language;
    Theme::install();
    const Calendar newYork(QTimeZone("America/New_York"));
    const auto clock = std::make_shared<veltrum::ManualClock>(newYork.date(2024, 3, 14, 10, 0));
    // Three languages in two schemes make six pictures. The popover is built anew for each
    // language but only recoloured for each scheme.
    for (AppLanguage lang : popoverLanguages) {
        language.set(lang);
        FilledSchedulePopover filled(newYork, clock);
        SchedulePopover& popover = *filled.popover;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            // The override is set on the anchor's window while the palette goes to the popover
            // itself, which is the widget pictured.
            Appearance::shared().setWindowOverride(&filled.anchor, scheme);
            popover.setPalette(Theme::palette(scheme));
            // Both parts are filled in by one call to arg, so a percent sign in the first could
            // not be taken for the second's place.
            const QString name = QStringLiteral("schedule-popover-%1-%2")
                                     .arg(AppLanguageRaw::rawValue(lang), QLatin1String(schemeName(scheme)));
            EXPECT_FALSE(test::saveGallery(&popover, name).isEmpty());
        }
        // Cleared before the loop's end destroys the anchor, for the same reason as with the sheet
        // of fields.
        Appearance::shared().setWindowOverride(&filled.anchor, std::nullopt);
        popover.close();
    }
}
