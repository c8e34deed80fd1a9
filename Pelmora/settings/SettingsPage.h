#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace pelmora {

// The pages of the settings window, in the order of its page list.
enum class SettingsPage { general, account, shortcuts, backup, logs, help };

namespace SettingsPages {
// "general", "account", "shortcuts", "backup", "logs", "help"
QString rawValue(SettingsPage page);
std::optional<SettingsPage> fromRawValue(const QString& text);
const QList<SettingsPage>& allCases();
// The English key of the page's title in the list.
QString title(SettingsPage page);
// The symbol beside the title.
QString symbol(SettingsPage page);
} // namespace SettingsPages

} // namespace pelmora
