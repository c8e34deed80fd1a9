/*
 * Tests the light, dark or system preference in two steps: turning stored text into a preference,
 * and applying that preference to the shared Appearance object. The second test works on
 * application-wide state, so its steps depend on their order.
 */
#include "ui/AppearancePreference.h"
#include "ui/Appearance.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelmora;

// fromRawValue is strict and gives nothing for a text it does not know, while fromStored turns the
// same failure into system. A wrong case or a leading space counts as unknown, so "DARK" does not
// mean dark.
TEST(AppearancePreference, RawValuesAreExactAndStoredTextsDefaultToSystem)
{
    using namespace AppearancePreferenceRaw;
    ASSERT_EQ(allCases().size(), 3);
    for (AppearancePreference preference : allCases())
        EXPECT_EQ(fromRawValue(rawValue(preference)), preference);
    EXPECT_EQ(rawValue(AppearancePreference::dark), QStringLiteral("dark"));
    EXPECT_EQ(fromRawValue(QStringLiteral("Dark")), std::nullopt);
    EXPECT_EQ(fromRawValue(QString()), std::nullopt);

    struct Case {
        std::optional<QString> stored;
        AppearancePreference expected;
    };
    const Case cases[] = {
        {std::nullopt, AppearancePreference::system},
        {QStringLiteral("light"), AppearancePreference::light},
        {QStringLiteral("dark"), AppearancePreference::dark},
        {QStringLiteral("system"), AppearancePreference::system},
        {QStringLiteral("DARK"), AppearancePreference::system},
        {QStringLiteral(" dark"), AppearancePreference::system},
        {QString(), AppearancePreference::system},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromStored(c.stored), c.expected) << c.stored.value_or(QStringLiteral("<missing>")).toStdString();
}

TEST(AppearancePreference, ApplySetsOrClearsTheApplicationAppearance)
{
    Appearance& appearance = Appearance::shared();
    // The desktop is set to dark first, so that light can only come from the override.
    appearance.setSystemScheme(ColorScheme::dark);
    apply(AppearancePreference::light);
    EXPECT_EQ(appearance.effective(), ColorScheme::light);
    EXPECT_EQ(appearance.applicationOverride(), ColorScheme::light);

    // The spy starts while light is showing. Applying dark changes what is shown and counts once;
    // applying system removes the override, but the desktop is dark as well, so no second signal
    // follows.
    QSignalSpy changed(&appearance, &Appearance::changed);
    apply(AppearancePreference::dark);
    EXPECT_EQ(appearance.effective(), ColorScheme::dark);
    apply(AppearancePreference::system);
    EXPECT_EQ(appearance.applicationOverride(), std::nullopt);
    EXPECT_EQ(appearance.effective(), ColorScheme::dark) << "follows the desktop again";
    EXPECT_EQ(changed.count(), 1) << "only a change of what windows show is announced";

    appearance.setSystemScheme(ColorScheme::light);
    EXPECT_EQ(appearance.effective(), ColorScheme::light);
}
