#include "state/AppState.h"

#include "platform/Preferences.h"

namespace pelmora {

namespace {

namespace Keys {
const QString collapsedCompletedLists = QStringLiteral("collapsedCompletedLists");
const QString reminderBannerDismissed = QStringLiteral("reminderBannerDismissed");
const QString showMenuBarIcon = QStringLiteral("showMenuBarIcon");
const QString shortcutBindings = QStringLiteral("shortcutBindings");
const QString quickShortcut = QStringLiteral("quickShortcut");
} // namespace Keys

// Modifier flags of the original platform's key events.
constexpr quint64 shiftFlag = 0x20000;
constexpr quint64 controlFlag = 0x40000;
constexpr quint64 optionFlag = 0x80000;
constexpr quint64 commandFlag = 0x100000;

// The single quick-add preset of earlier versions, as its binding. Exact text only.
std::optional<ShortcutBinding> legacyQuickShortcut(const QString& preset)
{
    std::optional<quint64> modifiers;
    if (preset == QLatin1String("Option + Space"))
        modifiers = optionFlag;
    else if (preset == QLatin1String("Control + Option + Space"))
        modifiers = controlFlag | optionFlag;
    else if (preset == QLatin1String("Command + Shift + Space"))
        modifiers = shiftFlag | commandFlag;
    if (!modifiers)
        return std::nullopt;
    return ShortcutBinding{49, *modifiers, QStringLiteral("Space")};
}

} // namespace

void AppState::readInterfacePreferences()
{
    // Values are stored directly: nothing is written and no hook is called while reading.
    const QStringList collapsed = m_preferences->stringListValue(Keys::collapsedCompletedLists).value_or(QStringList());
    m_collapsedCompletedLists = QSet<QString>(collapsed.cbegin(), collapsed.cend());
    m_reminderBannerDismissed = m_preferences->boolValue(Keys::reminderBannerDismissed).value_or(false);
    m_showMenuBarIcon = m_preferences->boolValue(Keys::showMenuBarIcon).value_or(false);

    const std::optional<QByteArray> data = m_preferences->dataValue(Keys::shortcutBindings);
    if (data) {
        // Undecodable data means no bindings, and the legacy key is not consulted either.
        m_shortcutBindings = ShortcutBindingCoding::decode(*data).value_or(ShortcutBindings());
        return;
    }
    m_shortcutBindings.clear();
    // Migrated again on every launch until an accepted change writes the map and removes the old key.
    if (const std::optional<QString> preset = m_preferences->stringValue(Keys::quickShortcut)) {
        if (const std::optional<ShortcutBinding> binding = legacyQuickShortcut(*preset))
            m_shortcutBindings.insert(ShortcutActions::rawValue(ShortcutAction::quickAdd), *binding);
    }
}

void AppState::setCollapsedCompletedLists(const QSet<QString>& keys)
{
    assign(m_collapsedCompletedLists, keys, Aspect::filters, &AppState::collapsedCompletedListsChanged);
}

void AppState::setShowMenuBarIcon(bool show)
{
    assign(m_showMenuBarIcon, show, Aspect::preferences, &AppState::showMenuBarIconChanged);
}

} // namespace pelmora
