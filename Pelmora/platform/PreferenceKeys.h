#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelmora {

// One entry of the preferences file: its key, the JSON type its value is kept as (T: bool, double, qint64,
// QString, QStringList or QByteArray) and what a missing or mistyped value reads as.
template <typename T> struct PreferenceKey {
    using Value = T;
    QString name;
    T fallback = T();
};

// Every key the program reads or writes in the preferences file. Nothing else spells a key: a reader and
// its writer meet here, with one type between them.
namespace PreferenceKeys {

// Interface
inline const PreferenceKey<QString> appLanguage{QStringLiteral("appLanguage")};
// "system", "light" or "dark"; anything else follows the desktop.
inline const PreferenceKey<QString> appAppearance{QStringLiteral("appAppearance"), QStringLiteral("system")};
inline const PreferenceKey<bool> showMenuBarIcon{QStringLiteral("showMenuBarIcon"), false};
inline const PreferenceKey<double> simpleModeOpacity{QStringLiteral("simpleModeOpacity"), 0.6};
// The task lists whose completed section is folded, by list key.
inline const PreferenceKey<QStringList> collapsedCompletedLists{QStringLiteral("collapsedCompletedLists")};
// The main window's content width without the drawer, in logical pixels; 0 or absent means the default.
inline const PreferenceKey<double> mainWindowBaseWidth{QStringLiteral("mainWindowBaseWidth"), 0.0};
// What a double-click on a window's top strip does: "Minimize", "None", anything else zooms.
inline const PreferenceKey<QString> actionOnDoubleClick{QStringLiteral("AppleActionOnDoubleClick")};

// Shortcuts: the bindings as encoded JSON bytes, and the single preset of earlier versions.
inline const PreferenceKey<QByteArray> shortcutBindings{QStringLiteral("shortcutBindings")};
inline const PreferenceKey<QString> quickShortcut{QStringLiteral("quickShortcut")};

// Notices: the reminder problem line's dismissal (with the very text dismissed) and the offline data notice.
inline const PreferenceKey<bool> reminderBannerDismissed{QStringLiteral("reminderBannerDismissed"), false};
inline const PreferenceKey<QString> reminderBannerDismissedMessage{QStringLiteral("reminderBannerDismissedMessage")};
inline const PreferenceKey<bool> offlineDataNoticeAcknowledged{QStringLiteral("offlineDataNoticeAcknowledged"),
                                                               false};

} // namespace PreferenceKeys

} // namespace pelmora
