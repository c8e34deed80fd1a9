/*
 * Maps each settings page to its raw name, title key and symbol through one table. Lookups by page
 * index the table directly, and fromRawValue() searches it the other way. A new page needs an enum
 * value, a table row at the same position and an entry in allCases(), which keeps a list of its
 * own.
 */
#include "settings/SettingsPage.h"

namespace pelmora::SettingsPages {

namespace {

struct SettingsPageEntry {
    SettingsPage page;
    const char* raw;
    const char* title;
    const char* symbol;
};

const SettingsPageEntry settingsPageTable[] = {
    {SettingsPage::general, "general", "General", "slider.horizontal.3"},
    {SettingsPage::account, "account", "User center", "person.crop.circle"},
    {SettingsPage::shortcuts, "shortcuts", "Keyboard shortcuts", "keyboard"},
    {SettingsPage::backup, "backup", "Data backup", "externaldrive"},
    {SettingsPage::logs, "logs", "Logs & diagnostics", "doc.text.magnifyingglass"},
    {SettingsPage::help, "help", "Help & about", "questionmark.circle"},
};

const SettingsPageEntry& settingsPageEntry(SettingsPage page)
{
    // The enum's value is the row number: logs is 4 and picks the fifth row. A row out of order
    // would give a page another one's texts.
    return settingsPageTable[static_cast<int>(page)];
}

} // namespace

QString rawValue(SettingsPage page)
{
    return QString::fromLatin1(settingsPageEntry(page).raw);
}

std::optional<SettingsPage> fromRawValue(const QString& text)
{
    for (const SettingsPageEntry& entry : settingsPageTable) {
        // The match is exact and case-sensitive: "backup" finds its page, "Backup" finds none.
        if (text == QLatin1String(entry.raw))
            return entry.page;
    }
    return std::nullopt;
}

const QList<SettingsPage>& allCases()
{
    static const QList<SettingsPage> pages = {SettingsPage::general, SettingsPage::account, SettingsPage::shortcuts,
                                              SettingsPage::backup,  SettingsPage::logs,    SettingsPage::help};
    return pages;
}

QString title(SettingsPage page)
{
    return QString::fromUtf8(settingsPageEntry(page).title);
}

QString symbol(SettingsPage page)
{
    return QString::fromLatin1(settingsPageEntry(page).symbol);
}

} // namespace pelmora::SettingsPages
