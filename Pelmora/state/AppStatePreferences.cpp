#include "state/AppState.h"

#include "log/LogRecord.h"
#include "platform/L10n.h"
#include "platform/Preferences.h"

#include <algorithm>

namespace pelmora {

namespace LogLevel = veltrum::LogLevel;

namespace Keys = PreferenceKeys;

namespace {

const QString preferencesModule = QStringLiteral("preferences");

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
    const QStringList collapsed = m_preferences->read(Keys::collapsedCompletedLists);
    m_collapsedCompletedLists = QSet<QString>(collapsed.cbegin(), collapsed.cend());
    m_reminderBannerDismissed = m_preferences->read(Keys::reminderBannerDismissed);
    m_showMenuBarIcon = m_preferences->read(Keys::showMenuBarIcon);

    const std::optional<QByteArray> data = m_preferences->stored(Keys::shortcutBindings);
    if (data) {
        // Undecodable data means no bindings, and the legacy key is not consulted either.
        m_shortcutBindings = ShortcutBindingCoding::decode(*data).value_or(ShortcutBindings());
        return;
    }
    m_shortcutBindings.clear();
    // Migrated again on every launch until an accepted change writes the map and removes the old key.
    if (const std::optional<QString> preset = m_preferences->stored(Keys::quickShortcut)) {
        if (const std::optional<ShortcutBinding> binding = legacyQuickShortcut(*preset))
            m_shortcutBindings.insert(ShortcutActions::rawValue(ShortcutAction::quickAdd), *binding);
    }
}

void AppState::setCollapsedCompletedLists(const QSet<QString>& keys)
{
    assign(m_collapsedCompletedLists, keys, Aspect::filters, &AppState::collapsedCompletedListsChanged);
    // Also after an equal write.
    storeCollapsedCompletedLists();
}

void AppState::storeCollapsedCompletedLists()
{
    QStringList keys(m_collapsedCompletedLists.cbegin(), m_collapsedCompletedLists.cend());
    std::sort(keys.begin(), keys.end());
    m_preferences->write(Keys::collapsedCompletedLists, keys);
}

bool AppState::reminderProblemDismissed(const QString& message) const
{
    return m_reminderBannerDismissed && m_preferences->stored(Keys::reminderBannerDismissedMessage) == message;
}

void AppState::dismissReminderProblem(const std::optional<QString>& message)
{
    // The text is stored before the flag changes, so whoever follows the flag reads both together.
    m_preferences->write(Keys::reminderBannerDismissed, true);
    if (message)
        m_preferences->write(Keys::reminderBannerDismissedMessage, *message);
    if (m_reminderBannerDismissed)
        notifyWritten(Aspect::preferences, &AppState::reminderBannerDismissedChanged);
    else
        setReminderBannerDismissed(true);
}

void AppState::keepReminderDismissalFor(const QString& message)
{
    if (!m_reminderBannerDismissed || reminderProblemDismissed(message))
        return;
    m_preferences->write(Keys::reminderBannerDismissed, false);
    m_preferences->remove(Keys::reminderBannerDismissedMessage);
    setReminderBannerDismissed(false);
}

void AppState::setShowMenuBarIcon(bool show)
{
    assign(m_showMenuBarIcon, show, Aspect::preferences, &AppState::showMenuBarIconChanged);
    // Also after an equal write.
    m_preferences->write(Keys::showMenuBarIcon, show);
    if (m_hooks.applyMenuBarVisibility)
        m_hooks.applyMenuBarVisibility(show);
}

bool AppState::setShortcut(const std::optional<ShortcutBinding>& binding, ShortcutAction action)
{
    if (binding) {
        for (ShortcutAction other : ShortcutActions::allCases()) {
            if (other == action)
                continue;
            const auto stored = m_shortcutBindings.constFind(ShortcutActions::rawValue(other));
            // The key name is not compared: two names for one key are still one key.
            if (stored != m_shortcutBindings.cend() && stored->keyCode == binding->keyCode &&
                stored->modifiers == binding->modifiers) {
                setShortcutError(L10n::format(L10n::tr(QStringLiteral("Shortcut already used for %@.")),
                                              ShortcutActions::title(other)));
                return false;
            }
        }
    }
    if (action == ShortcutAction::quickAdd) {
        // The hook registers the global key and reports its own failure in shortcutError.
        if (!m_hooks.applyQuickShortcut || !m_hooks.applyQuickShortcut(binding))
            return false;
    }

    ShortcutBindings bindings = m_shortcutBindings;
    if (binding)
        bindings.insert(ShortcutActions::rawValue(action), *binding);
    else
        bindings.remove(ShortcutActions::rawValue(action));
    // An in-place change of the map: always notified.
    m_shortcutBindings = bindings;
    notifyWritten(Aspect::preferences, &AppState::shortcutBindingsChanged);

    // Our own encoder cannot fail on these values, so the map is always written.
    m_preferences->write(Keys::shortcutBindings, ShortcutBindingCoding::encode(m_shortcutBindings));
    m_preferences->remove(Keys::quickShortcut);
    setShortcutError(std::nullopt);
    m_log->record(preferencesModule, QStringLiteral("shortcut_changed"), LogLevel::info);
    return true;
}

bool AppState::resetInterfacePreferences()
{
    const bool released = m_hooks.applyQuickShortcut
                              ? m_hooks.applyQuickShortcut(std::nullopt)
                              : !m_shortcutBindings.contains(ShortcutActions::rawValue(ShortcutAction::quickAdd));
    if (!released) {
        m_log->record(preferencesModule, QStringLiteral("reset_failed"), LogLevel::warn);
        return false;
    }

    setShortcutBindings(ShortcutBindings());
    m_preferences->remove(Keys::shortcutBindings);
    m_preferences->remove(Keys::quickShortcut);
    m_preferences->remove(Keys::showMenuBarIcon);
    m_preferences->remove(Keys::appLanguage);
    m_preferences->remove(Keys::appAppearance);
    m_preferences->remove(Keys::simpleModeOpacity);
    setCollapsedCompletedLists(QSet<QString>());
    setShowMenuBarIcon(false);
    setShortcutError(std::nullopt);
    if (m_hooks.followSystemAppearance)
        m_hooks.followSystemAppearance();
    m_log->record(preferencesModule, QStringLiteral("reset"), LogLevel::info);
    return true;
}

void AppState::acknowledgeOfflineDataNoticeIfNeeded()
{
    if (m_preferences->read(Keys::offlineDataNoticeAcknowledged))
        return;
    // Without the notice nothing is stored, so it is offered again after the next added task.
    if (!m_hooks.presentOfflineDataNotice || m_offlineNoticeOpen)
        return;
    m_offlineNoticeOpen = true;
    // Not awaited: the add that offered it has already finished.
    presentOfflineDataNotice(QPointer<AppState>(this));
}

QCoro::Task<void> AppState::presentOfflineDataNotice(QPointer<AppState> self)
{
    const std::function<QCoro::Task<bool>()> present = self->m_hooks.presentOfflineDataNotice;
    bool acknowledged = false;
    try {
        acknowledged = co_await present();
    } catch (...) {
        // A notice that failed to show was not acknowledged.
    }
    if (!self)
        co_return;
    self->m_offlineNoticeOpen = false;
    if (acknowledged)
        self->m_preferences->write(Keys::offlineDataNoticeAcknowledged, true);
}

} // namespace pelmora
