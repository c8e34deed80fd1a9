/*
 * Turns the appearance setting into its stored text and back, and puts a chosen preference into
 * effect. Applying goes through the shared Appearance as its application-wide override, where the
 * system choice is simply the absence of an override.
 */
#include "ui/AppearancePreference.h"

#include "ui/Appearance.h"

namespace pelmora {

namespace AppearancePreferenceRaw {

QString rawValue(AppearancePreference preference)
{
    switch (preference) {
    case AppearancePreference::system:
        return QStringLiteral("system");
    case AppearancePreference::light:
        return QStringLiteral("light");
    case AppearancePreference::dark:
        return QStringLiteral("dark");
    }
    // Reached only with a value outside the three enumerators; it gets the same fallback that
    // fromStored uses.
    return QStringLiteral("system");
}

std::optional<AppearancePreference> fromRawValue(const QString& text)
{
    // Comparing against rawValue keeps the spellings in one place, but a new case must also be
    // added to allCases() or its text reads back as nothing.
    for (AppearancePreference preference : allCases()) {
        if (text == rawValue(preference))
            return preference;
    }
    return std::nullopt;
}

AppearancePreference fromStored(const std::optional<QString>& text)
{
    if (!text)
        return AppearancePreference::system;
    return fromRawValue(*text).value_or(AppearancePreference::system);
}

const QList<AppearancePreference>& allCases()
{
    static const QList<AppearancePreference> cases{AppearancePreference::system, AppearancePreference::light,
                                                   AppearancePreference::dark};
    return cases;
}

} // namespace AppearancePreferenceRaw

void apply(AppearancePreference preference)
{
    switch (preference) {
    case AppearancePreference::system:
        Appearance::shared().setApplicationOverride(std::nullopt);
        return;
    case AppearancePreference::light:
        Appearance::shared().setApplicationOverride(ColorScheme::light);
        return;
    case AppearancePreference::dark:
        Appearance::shared().setApplicationOverride(ColorScheme::dark);
        return;
    }
}

} // namespace pelmora
