#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace pelmora {

// The appearance setting stored under "appAppearance".
enum class AppearancePreference { system, light, dark };

namespace AppearancePreferenceRaw {
QString rawValue(AppearancePreference preference);
// Exact, case-sensitive match of "system", "light" or "dark".
std::optional<AppearancePreference> fromRawValue(const QString& text);
// The preference a stored text stands for: a missing text, or one that is none of the raw values, is
// `system`.
AppearancePreference fromStored(const std::optional<QString>& text);
const QList<AppearancePreference>& allCases();
} // namespace AppearancePreferenceRaw

// Makes the whole application follow the preference at once: light or dark for every window, or, for
// `system`, the desktop's colour scheme.
void apply(AppearancePreference preference);

} // namespace pelmora
