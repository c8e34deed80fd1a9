/*
 * Checks how AppState changes shortcuts and interface preferences, and how memory, the preferences
 * file and the application hooks stay in step. Values the state should pick up at start are
 * written before build(); hooks are installed after it, but before the call they have to observe.
 * A change that needs a hook counts only if the hook agrees, and a refusal must leave both memory
 * and storage as they were. Several tests therefore compare the state's own answer with what can
 * be read back from the preferences.
 */
#include "StateTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Name under which the quick-add binding sits in ShortcutBindings, used for presets and for
// checks.
const QString quickAddKey = QStringLiteral("quickAdd");

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Decodes the stored value without going through AppState, so storage is checked apart from
// memory. A missing value and an undecodable one both give empty bindings; tests that need the
// difference ask contains().
ShortcutBindings storedBindings(Preferences& preferences)
{
    const auto data = preferences.dataValue(QStringLiteral("shortcutBindings"));
    return data ? ShortcutBindingCoding::decode(*data).value_or(ShortcutBindings()) : ShortcutBindings();
}

// These two differ in key code and in modifiers, so they never conflict with each other.
const ShortcutBinding commandT{17, 0x100000, QStringLiteral("T")};
const ShortcutBinding optionSpace{49, 0x80000, QStringLiteral("Space")};

} // namespace

TEST(AppStateShortcuts, AConflictNamesTheFirstActionUsingTheKey)
{
    StateHarness h;
    AppState& s = h.build();
    ASSERT_TRUE(s.setShortcut(commandT, ShortcutAction::upcoming));
    ASSERT_FALSE(s.setShortcut(commandT, ShortcutAction::closeDetails));
    // Taken after a refused change, so it holds only the binding for upcoming.
    const ShortcutBindings before = s.shortcutBindings();

    // Same key code and modifiers under another name: still the same key.
    EXPECT_FALSE(s.setShortcut(ShortcutBinding{17, 0x100000, QStringLiteral("X")}, ShortcutAction::newTask));
    // The message names the action that holds the key, by its visible title, and not the action
    // that asked for it.
    EXPECT_EQ(s.shortcutError(), QStringLiteral("Shortcut already used for Show Upcoming."));
    EXPECT_EQ(s.shortcutBindings(), before);
    EXPECT_EQ(storedBindings(*h.preferences), before);

    // Other modifiers are another key.
    EXPECT_TRUE(s.setShortcut(ShortcutBinding{17, 0x120000, QStringLiteral("T")}, ShortcutAction::newTask));
    // An accepted change also clears the error left by the refused one.
    EXPECT_EQ(s.shortcutError(), std::nullopt);
}

// An action does not conflict with itself. Setting the binding it already has succeeds and goes
// through the whole path again: store, notify, log and clear the error.
TEST(AppStateShortcuts, ReassigningTheOwnBindingIsAcceptedAndStored)
{
    StateHarness h;
    AppState& s = h.build();
    ASSERT_TRUE(s.setShortcut(commandT, ShortcutAction::today));
    // Removes the stored copy behind the state's back, so only a new write can make the check
    // below pass.
    h.preferences->remove(QStringLiteral("shortcutBindings"));
    s.setShortcutError(QStringLiteral("old problem"));
    QSignalSpy bindings(&s, &AppState::shortcutBindingsChanged);

    EXPECT_TRUE(s.setShortcut(commandT, ShortcutAction::today));
    EXPECT_EQ(bindings.count(), 1); // an in-place change notifies even when equal
    EXPECT_EQ(storedBindings(*h.preferences), (ShortcutBindings{{QStringLiteral("today"), commandT}}));
    EXPECT_EQ(s.shortcutError(), std::nullopt);
    // Two entries, one from the setup call and one from the equal reassignment, which is logged
    // like any other change.
    EXPECT_EQ(
        h.log.events(QStringLiteral("preferences")),
        (QStringList{QStringLiteral("preferences/shortcut_changed"), QStringLiteral("preferences/shortcut_changed")}));

    // Passing no binding clears the action, in memory and in storage.
    EXPECT_TRUE(s.setShortcut(std::nullopt, ShortcutAction::today));
    EXPECT_TRUE(s.shortcutBindings().isEmpty());
    EXPECT_EQ(storedBindings(*h.preferences), ShortcutBindings());
}

// Quick add needs the consent of applyQuickShortcut. Without a hook the change is refused, just as
// when the hook answers false.
TEST(AppStateShortcuts, QuickAddGoesThroughTheHotKeyHook)
{
    struct Row {
        const char* name;
        std::optional<bool> hookAnswer; // nothing: no hook installed
        bool accepted;
    };
    const Row rows[] = {{"no hook", std::nullopt, false}, {"hook refuses", false, false}, {"hook accepts", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new harness for each row, so an accepted binding cannot leak into the next case.
        StateHarness h;
        AppState& s = h.build();
        QList<std::optional<ShortcutBinding>> calls;
        if (row.hookAnswer) {
            const bool answer = *row.hookAnswer;
            s.hooks().applyQuickShortcut = [&calls, answer](const std::optional<ShortcutBinding>& b) {
                calls.append(b);
                return answer;
            };
        }
        EXPECT_EQ(s.setShortcut(optionSpace, ShortcutAction::quickAdd), row.accepted);
        // Memory and storage follow the answer together: a refused binding must not show up in
        // either.
        EXPECT_EQ(s.shortcutBindings().contains(quickAddKey), row.accepted);
        EXPECT_EQ(h.preferences->contains(QStringLiteral("shortcutBindings")), row.accepted);
        // An installed hook is asked exactly once, whatever it answers.
        EXPECT_EQ(calls.size(), row.hookAnswer ? 1 : 0);
    }
}

TEST(AppStateShortcuts, AConflictNeverReachesTheHookAndClearingPassesNone)
{
    StateHarness h;
    AppState& s = h.build();
    QList<std::optional<ShortcutBinding>> calls;
    s.hooks().applyQuickShortcut = [&calls](const std::optional<ShortcutBinding>& b) {
        calls.append(b);
        return true;
    };
    // The inbox shortcut does not involve the hook; the empty call list below covers this change
    // as well as the refused one.
    ASSERT_TRUE(s.setShortcut(optionSpace, ShortcutAction::inbox));
    EXPECT_FALSE(s.setShortcut(optionSpace, ShortcutAction::quickAdd));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(s.shortcutError(), QStringLiteral("Shortcut already used for Show Inbox."));

    ASSERT_TRUE(s.setShortcut(commandT, ShortcutAction::quickAdd));
    EXPECT_TRUE(s.setShortcut(std::nullopt, ShortcutAction::quickAdd));
    // One call sets commandT and one clears it. The conflict above added none.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.last(), std::nullopt);
    EXPECT_FALSE(s.shortcutBindings().contains(quickAddKey));
}

// An old preset is translated into a quick-add binding in memory, while the old key stays stored
// until a change is accepted. That change then writes the complete new set and drops the old key.
TEST(AppStateShortcuts, TheLegacyPresetLivesUntilTheFirstAcceptedChange)
{
    StateHarness h;
    // Set before build(), because the binding is expected as soon as the state exists.
    h.preferences->setString(QStringLiteral("quickShortcut"), QStringLiteral("Control + Option + Space"));
    AppState& s = h.build();
    const ShortcutBinding migrated{49, 0xC0000, QStringLiteral("Space")};
    EXPECT_EQ(s.shortcutBindings(), (ShortcutBindings{{quickAddKey, migrated}}));

    // A refused change keeps it.
    EXPECT_FALSE(s.setShortcut(migrated, ShortcutAction::today));
    // The migrated binding already blocks its key for other actions although it has not been
    // stored in the new form.
    EXPECT_TRUE(h.preferences->contains(QStringLiteral("quickShortcut")));
    EXPECT_FALSE(h.preferences->contains(QStringLiteral("shortcutBindings")));

    EXPECT_TRUE(s.setShortcut(commandT, ShortcutAction::today));
    EXPECT_FALSE(h.preferences->contains(QStringLiteral("quickShortcut")));
    // The set holds the migrated quick-add binding beside the new one; storing only the changed
    // action would lose it along with the old key.
    EXPECT_EQ(storedBindings(*h.preferences),
              (ShortcutBindings{{quickAddKey, migrated}, {QStringLiteral("today"), commandT}}));
}

TEST(AppStateShortcuts, UnknownStoredMembersAreCarriedAlong)
{
    StateHarness h;
    // The modifiers 1048576 equal 0x100000, as in commandT, but key code 3 is not 17, so the
    // change below meets no conflict.
    h.preferences->setData(QStringLiteral("shortcutBindings"),
                           R"({"laterAction":{"keyCode":3,"modifiers":1048576,"key":"F"}})");
    AppState& s = h.build();
    ASSERT_TRUE(s.setShortcut(commandT, ShortcutAction::today));
    // A change rewrites the stored value as a whole, so an entry dropped while reading would be
    // gone here.
    EXPECT_TRUE(storedBindings(*h.preferences).contains(QStringLiteral("laterAction")));
}

// Fills ten keys and resets. Five are removed, two are written back as plain defaults, and three
// that the reset does not own keep their values.
TEST(AppStateInterfacePreferences, ResetLeavesExactlyTheKeysItDoesNotOwn)
{
    StateHarness h;
    Preferences& p = *h.preferences;
    p.setData(QStringLiteral("shortcutBindings"), ShortcutBindingCoding::encode({{quickAddKey, optionSpace}}));
    p.setString(QStringLiteral("quickShortcut"), QStringLiteral("Option + Space"));
    p.setBool(QStringLiteral("showMenuBarIcon"), true);
    p.setString(QStringLiteral("appLanguage"), QStringLiteral("ja"));
    p.setString(QStringLiteral("appAppearance"), QStringLiteral("dark"));
    p.setDouble(QStringLiteral("simpleModeOpacity"), 0.8);
    p.setStringList(QStringLiteral("collapsedCompletedLists"), {QStringLiteral("today")});
    p.setBool(QStringLiteral("reminderBannerDismissed"), true);
    p.setBool(QStringLiteral("offlineDataNoticeAcknowledged"), true);
    p.setDouble(QStringLiteral("mainWindowBaseWidth"), 920);
    AppState& s = h.build();
    s.setShortcutError(QStringLiteral("problem"));

    QList<std::optional<ShortcutBinding>> released;
    QList<bool> menuBar;
    int appearance = 0;
    s.hooks().applyQuickShortcut = [&](const std::optional<ShortcutBinding>& b) {
        released.append(b);
        return true;
    };
    s.hooks().applyMenuBarVisibility = [&](bool visible) { menuBar.append(visible); };
    s.hooks().followSystemAppearance = [&] { ++appearance; };

    EXPECT_TRUE(s.resetInterfacePreferences());
    // The quick-add key is released by a single hook call that passes no binding.
    EXPECT_EQ(released, QList<std::optional<ShortcutBinding>>{std::nullopt});
    EXPECT_EQ(menuBar, QList<bool>{false});
    EXPECT_EQ(appearance, 1);
    EXPECT_TRUE(s.shortcutBindings().isEmpty());
    EXPECT_TRUE(s.collapsedCompletedLists().isEmpty());
    EXPECT_FALSE(s.showMenuBarIcon());
    EXPECT_EQ(s.shortcutError(), std::nullopt);
    EXPECT_TRUE(s.reminderBannerDismissed());

    // A second object on the same path, so the checks see what reached the file and not values
    // held in memory.
    Preferences reread(p.filePath());
    QStringList keys;
    for (const QString& key :
         {QStringLiteral("shortcutBindings"), QStringLiteral("quickShortcut"), QStringLiteral("showMenuBarIcon"),
          QStringLiteral("appLanguage"), QStringLiteral("appAppearance"), QStringLiteral("simpleModeOpacity"),
          QStringLiteral("collapsedCompletedLists"), QStringLiteral("reminderBannerDismissed"),
          QStringLiteral("offlineDataNoticeAcknowledged"), QStringLiteral("mainWindowBaseWidth")}) {
        if (reread.contains(key))
            keys.append(key);
    }
    // The order follows the candidate list above. The menu bar icon and the collapsed lists remain
    // because the reset stores false and an empty list for them instead of removing the keys.
    EXPECT_EQ(keys,
              (QStringList{QStringLiteral("showMenuBarIcon"), QStringLiteral("collapsedCompletedLists"),
                           QStringLiteral("reminderBannerDismissed"), QStringLiteral("offlineDataNoticeAcknowledged"),
                           QStringLiteral("mainWindowBaseWidth")}));
    EXPECT_EQ(reread.boolValue(QStringLiteral("showMenuBarIcon")), false);
    EXPECT_EQ(reread.stringListValue(QStringLiteral("collapsedCompletedLists")), QStringList());
    EXPECT_EQ(h.log.events(QStringLiteral("preferences")).last(), QStringLiteral("preferences/reset"));
}

// Releasing the quick-add key can fail, either because the hook refuses or because no hook exists
// to release it. The reset must then leave everything alone, the language and the menu bar icon
// included.
TEST(AppStateInterfacePreferences, AFailedResetChangesNothing)
{
    struct Row {
        const char* name;
        bool installHook;
    };
    for (const Row& row : {Row{"the hook refuses", true}, Row{"no hook but a quick-add binding", false}}) {
        SCOPED_TRACE(row.name);
        StateHarness h;
        h.preferences->setData(QStringLiteral("shortcutBindings"),
                               ShortcutBindingCoding::encode({{quickAddKey, optionSpace}}));
        h.preferences->setBool(QStringLiteral("showMenuBarIcon"), true);
        h.preferences->setString(QStringLiteral("appLanguage"), QStringLiteral("ja"));
        AppState& s = h.build();
        int appearance = 0;
        s.hooks().followSystemAppearance = [&] { ++appearance; };
        if (row.installHook)
            s.hooks().applyQuickShortcut = [](const std::optional<ShortcutBinding>&) { return false; };
        // Read after build() and compared byte for byte, so even a rewrite with other content in
        // an unrelated key would show.
        const QByteArray before = fileBytes(h.preferences->filePath());

        EXPECT_FALSE(s.resetInterfacePreferences());
        EXPECT_EQ(fileBytes(h.preferences->filePath()), before);
        EXPECT_EQ(s.shortcutBindings().size(), 1);
        EXPECT_TRUE(s.showMenuBarIcon());
        // The appearance hook must not run either, or the application would be left half reset.
        EXPECT_EQ(appearance, 0);
        const auto failures = h.log.records(QStringLiteral("preferences"), QStringLiteral("reset_failed"));
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures.first().level, veltrum::LogLevel::warn);
    }
    // Without a hook and without a quick-add binding there is nothing to release.
    StateHarness h;
    EXPECT_TRUE(h.build().resetInterfacePreferences());
}

// Setting the value already held sends no change signal but still stores it and calls the hook,
// which brings a lost preference or an outdated icon back in line.
TEST(AppStateInterfacePreferences, AnEqualMenuBarWriteStillStoresAndApplies)
{
    StateHarness h;
    h.preferences->setBool(QStringLiteral("showMenuBarIcon"), true);
    AppState& s = h.build();
    QList<bool> applied;
    s.hooks().applyMenuBarVisibility = [&](bool visible) { applied.append(visible); };
    // Removed after build(): memory still says true while storage has nothing, so only a write
    // restores it.
    h.preferences->remove(QStringLiteral("showMenuBarIcon"));
    QSignalSpy notify(&s, &AppState::showMenuBarIconChanged);

    s.setShowMenuBarIcon(true);
    EXPECT_EQ(notify.count(), 0);
    EXPECT_EQ(applied, QList<bool>{true});
    EXPECT_EQ(h.preferences->boolValue(QStringLiteral("showMenuBarIcon")), true);

    s.setShowMenuBarIcon(false);
    // Now the value really changes from true to false, which gives the first signal and the second
    // hook call.
    EXPECT_EQ(notify.count(), 1);
    EXPECT_EQ(applied, (QList<bool>{true, false}));
}
