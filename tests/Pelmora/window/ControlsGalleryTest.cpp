// Pictures of the shared controls for looking at: the accent and icon buttons in each state and the deletion
// banner with a short and a long notice, light and dark. Written to the gallery folder (see TestGallery.h).

#include "LanguageScope.h"
#include "StateNotices.h"
#include "TestGallery.h"
#include "ui/Appearance.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/AccentButtonStyle.h"
#include "window/DeletionBanner.h"
#include "ui/DrawerIconStyle.h"
#include "ui/StyledButton.h"

#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;

// Lays the controls out in a grid: captions in column 0 and the five states in columns 1 to 5,
// with the two banners below across the full width. The states are set on the finished window and
// then saved once for each scheme.
TEST(ControlsGallery, ButtonsAndBannerInLightAndDark)
{
    test::LanguageScope language;
    Theme::install();
    // Declared before the sheet, so it is destroyed after the banners, which hold a pointer to it.
    test::StateNotices notices;

    QWidget sheet;
    sheet.setAutoFillBackground(true);
    auto* grid = new QGridLayout(&sheet);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    int row = 0;
    // Refers to the running row, not a copy of it, so it has to be called after the row has been
    // advanced.
    auto caption = [&](const QString& text) {
        auto* label = new QLabel(text, &sheet);
        label->setFont(TextStyles::font(TextStyle::caption));
        Theme::setColor(label, QPalette::WindowText, Theme::muted());
        grid->addWidget(label, row, 0);
    };
    // The positions matter: the code further down uses indices 1 to 4 to put the buttons into
    // these states.
    const char* states[] = {"idle", "hover", "pressed", "focused", "disabled"};
    QList<StyledButton*> accents;
    QList<StyledButton*> icons;
    for (int column = 0; column < 5; ++column) {
        auto* label = new QLabel(QString::fromLatin1(states[column]), &sheet);
        label->setFont(TextStyles::font(TextStyle::caption));
        grid->addWidget(label, row, column + 1, Qt::AlignHCenter);
    }
    ++row;
    caption(QStringLiteral("Accent"));
    for (int column = 0; column < 5; ++column) {
        auto* accent = new StyledButton(AccentButtonStyle::shared(), QStringLiteral("Add"), &sheet);
        themeButtonFocus(accent, AccentButtonStyle::cornerRadius);
        grid->addWidget(accent, row, column + 1, Qt::AlignHCenter);
        accents.append(accent);
    }
    ++row;
    caption(QStringLiteral("Icon"));
    for (int column = 0; column < 5; ++column) {
        auto* icon = new StyledButton(DrawerIconStyle::shared(), &sheet);
        icon->setSymbol(QStringLiteral("trash"), 14);
        icon->setFixedSize(32, 34);
        themeButtonFocus(icon, DrawerIconStyle::cornerRadius);
        grid->addWidget(icon, row, column + 1, Qt::AlignHCenter);
        icons.append(icon);
    }
    ++row;
    // The manual timer source is never advanced in this test, so the notice cannot run out while
    // pictures are taken. The second banner gets a source of its own for the same reason.
    auto* banner = new DeletionBanner(&notices, DeletionBanner::standardDisplayDuration,
                                      std::make_shared<veltrum::ManualTimerSource>(), &sheet);
    banner->setFixedWidth(520);
    grid->addWidget(banner, row++, 0, 1, 6);
    auto* longBanner = new DeletionBanner(&notices, DeletionBanner::standardDisplayDuration,
                                          std::make_shared<veltrum::ManualTimerSource>(), &sheet);
    longBanner->setFixedWidth(360);
    grid->addWidget(longBanner, row++, 0, 1, 6);
    // The row is now 5, one past the last banner. The empty row takes the spare height and keeps
    // the controls together at the top.
    grid->setRowStretch(row, 1);

    KeyboardFocusVisibility* scope = keyboardFocusScope(&sheet);
    sheet.resize(600, 460);
    sheet.show();
    sheet.activateWindow();
    // The focused state needs an active window, so this wait comes before any state is set.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));

    // Both banners show the same notice at different widths: one line, and two lines cut in the middle.
    notices.deleted(QStringLiteral(
        "Ask the landlord about the heating in the back bedroom and the loose tile on the kitchen floor"));
    ASSERT_TRUE(banner->isVisible());
    ASSERT_TRUE(longBanner->isVisible());

    // The accent style has no hover look; only one control can have the pointer or the focus.
    QTest::mouseMove(icons[1], icons[1]->rect().center());
    // setDown gives the pressed look without a mouse press, so nothing is clicked and the pointer
    // can stay on the hovered icon.
    accents[2]->setDown(true);
    icons[2]->setDown(true);
    accents[4]->setEnabled(false);
    icons[4]->setEnabled(false);
    accents[3]->setFocus(Qt::TabFocusReason);
    scope->setVisible(true);

    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(&sheet, scheme);
        // The sheet fills its background from its palette, so the palette is set to the same
        // scheme as the override before each picture.
        sheet.setPalette(Theme::palette(scheme));
        const QString name =
            scheme == ColorScheme::dark ? QStringLiteral("controls-dark") : QStringLiteral("controls-light");
        EXPECT_FALSE(test::saveGallery(&sheet, name).isEmpty());
    }
    Appearance::shared().setWindowOverride(&sheet, std::nullopt);
}
