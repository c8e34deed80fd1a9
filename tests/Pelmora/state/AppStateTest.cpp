/*
 * Checks AppState apart from its editing rules: the values it starts with, the preferences it
 * reads, the signals it sends, and what it derives from the sync side. Tests prepare a
 * StateHarness, call build() and then look at the state. Anything put into the preferences has to
 * be there before build(), because construction is when they are read. Property signals arrive
 * during a write, while changed() arrives once the event loop turns, so the signal tests call
 * pump() between writing and checking.
 */
#include "StateTestSupport.h"
#include "storage/DeviceStore.h"
#include "storage/SpaceIdentity.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::TodoFile;

namespace {

using Aspect = AppState::Aspect;
using Aspects = AppState::Aspects;

ShortcutBinding binding(quint16 keyCode, quint64 modifiers, const char* key)
{
    return ShortcutBinding{keyCode, modifiers, QString::fromUtf8(key)};
}

} // namespace

// Nothing is loaded here, so these are the values a view sees between construction and the first
// load. A changed default in AppState has to be changed here too.
TEST(AppStateModel, InitialValues)
{
    StateHarness h;
    AppState& s = h.build();

    EXPECT_EQ(s.file(), TodoFile());
    EXPECT_EQ(s.file().version, 2);
    EXPECT_EQ(s.selection(), ListSelection::today());
    EXPECT_EQ(s.selectedID(), std::nullopt);
    EXPECT_FALSE(s.detailsClosed());
    EXPECT_TRUE(s.subtasksExpanded());
    EXPECT_FALSE(s.notesExpanded());
    EXPECT_EQ(s.focusAddTaskRequest(), 0);
    EXPECT_TRUE(s.tagFilters().isEmpty());
    EXPECT_TRUE(s.collapsedCompletedLists().isEmpty());
    EXPECT_EQ(s.today(), h.clock->now());
    // Loading counts as under way before load() has been called. Together with the refused editing
    // and export further down, this keeps the empty starting file from being edited or exported as
    // if it were the user's data.
    EXPECT_TRUE(s.isLoading());
    EXPECT_EQ(s.loadError(), std::nullopt);
    EXPECT_EQ(s.pendingSaveState(), PendingSaveState::idle());
    EXPECT_FALSE(s.isTerminating());
    EXPECT_FALSE(s.isImporting());
    EXPECT_FALSE(s.isSwitchingAccount());
    EXPECT_FALSE(s.isRetryingReminders());
    EXPECT_FALSE(s.isSimpleMode());
    EXPECT_EQ(s.simpleQueue().count(), 0);
    EXPECT_TRUE(s.finishingSimpleTasks().isEmpty());
    EXPECT_EQ(s.simpleNote(), std::nullopt);
    EXPECT_TRUE(s.simplePinned());
    EXPECT_TRUE(s.simpleExpanded());
    EXPECT_EQ(s.deletionNotice(), std::nullopt);
    EXPECT_TRUE(s.shortcutBindings().isEmpty());
    EXPECT_FALSE(s.showMenuBarIcon());
    EXPECT_FALSE(s.reminderBannerDismissed());
    EXPECT_FALSE(s.showsManageTags());
    EXPECT_EQ(s.accountPresentation(), std::nullopt);
    EXPECT_EQ(s.tagValueFocus(), std::nullopt);
    EXPECT_EQ(s.shortcutError(), std::nullopt);
    EXPECT_EQ(s.dropError(), std::nullopt);
    EXPECT_EQ(s.backupMessage(), std::nullopt);
    EXPECT_EQ(s.cloudSavingMessage(), std::nullopt);
    EXPECT_FALSE(s.canEdit());
    EXPECT_FALSE(s.canExportBackup());
    EXPECT_EQ(s.dataSpaceKey(), QStringLiteral("local"));

    // The data folder is the store's; its device store goes to the account client.
    EXPECT_EQ(s.dataFolder(), h.folder.file(QStringLiteral("data")));
    ASSERT_TRUE(s.deviceStore());
    EXPECT_EQ(s.deviceStore()->root(), s.dataFolder());
    EXPECT_EQ(h.account->profileStore(), s.deviceStore());
    // The device store is handed over exactly once; a second write during construction would fail
    // here even if it passed the same store.
    EXPECT_EQ(h.account->profileStoreWrites(), 1);
}

TEST(AppStateModel, ConstructionWritesNothing)
{
    StateHarness h;
    // The path is taken before build(), so that the check afterwards can tell whether construction
    // created the file.
    const QString preferencesFile = h.preferences->filePath();
    h.build();
    EXPECT_FALSE(QFile::exists(preferencesFile));

    // Stored values, including a legacy preset that is migrated in memory, stay exactly as they were.
    h.preferences->setStringList(QStringLiteral("collapsedCompletedLists"), {QStringLiteral("today")});
    // This old setting is turned into a binding when the state is built. The test needs it because
    // a migration is the step most likely to write its result back.
    h.preferences->setString(QStringLiteral("quickShortcut"), QStringLiteral("Option + Space"));
    QFile file(preferencesFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // The second build reads the values just stored. The binding found next proves that the
    // migration ran, so the unchanged bytes below are not merely the result of nothing having
    // happened.
    AppState& s = h.build();
    EXPECT_TRUE(s.shortcutBindings().contains(QStringLiteral("quickAdd")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // Neither of the two builds may start a load; that is left to an explicit call.
    EXPECT_EQ(h.store->loadCalls(), 0);
}

TEST(AppStateModel, ReadsInterfacePreferences)
{
    const QString quickAdd = QStringLiteral("quickAdd");
    // The members stand in another order than in ShortcutBinding, so reading must go by name. The
    // modifiers are decimal here, and 1048576 equals the 0x100000 expected in the row that uses
    // this map.
    const QByteArray validMap = R"({"today":{"modifiers":1048576,"key":"T","keyCode":17}})";
    struct Row {
        const char* name;
        // Runs before the state is built and puts the row's values into fresh preferences. The
        // remaining fields are what the state must report afterwards.
        std::function<void(Preferences&)> store;
        ShortcutBindings bindings;
        QSet<QString> collapsed;
        bool showMenuBarIcon;
        bool reminderBannerDismissed;
    };
    const Row rows[] = {
        {"nothing stored", [](Preferences&) {}, {}, {}, false, false},
        {"plain values",
         [](Preferences& p) {
             p.setStringList(QStringLiteral("collapsedCompletedLists"),
                             {QStringLiteral("today"), QStringLiteral("project:X")});
             p.setBool(QStringLiteral("showMenuBarIcon"), true);
             p.setBool(QStringLiteral("reminderBannerDismissed"), true);
         },
         {},
         {QStringLiteral("today"), QStringLiteral("project:X")},
         true,
         true},
        {"values of the wrong type read as absent",
         [](Preferences& p) {
             // Each value has a type other than the one read: text for a list, text for a flag,
             // and a number for a flag. None is converted, so "true" and 1 both leave the default
             // false.
             p.setString(QStringLiteral("collapsedCompletedLists"), QStringLiteral("today"));
             p.setString(QStringLiteral("showMenuBarIcon"), QStringLiteral("true"));
             p.setInteger(QStringLiteral("reminderBannerDismissed"), 1);
         },
         {},
         {},
         false,
         false},
        {"members in any order",
         [&](Preferences& p) { p.setData(QStringLiteral("shortcutBindings"), validMap); },
         {{QStringLiteral("today"), binding(17, 0x100000, "T")}},
         {},
         false,
         false},
        {"a binding without a member gives no bindings and no migration",
         [](Preferences& p) {
             // The "key" member is missing, which makes the whole map unusable. The stored data
             // still counts as present, so the valid preset beside it is not migrated and the
             // result is empty.
             p.setData(QStringLiteral("shortcutBindings"), R"({"today":{"keyCode":17,"modifiers":1048576}})");
             p.setString(QStringLiteral("quickShortcut"), QStringLiteral("Option + Space"));
         },
         {},
         {},
         false,
         false},
        {"corrupt bindings with a valid preset give none",
         [](Preferences& p) {
             // Even data that is not JSON blocks the migration. What matters is that data is
             // stored under the key, not that it can be read.
             p.setData(QStringLiteral("shortcutBindings"), "{not json");
             p.setString(QStringLiteral("quickShortcut"), QStringLiteral("Control + Option + Space"));
         },
         {},
         {},
         false,
         false},
        {"bindings stored as text read as absent, so the preset migrates",
         [](Preferences& p) {
             // Here the key holds text instead of data, which reads as absent. That is the
             // difference from the two rows above, and it is why the preset takes effect.
             p.setString(QStringLiteral("shortcutBindings"), QStringLiteral("{}"));
             p.setString(QStringLiteral("quickShortcut"), QStringLiteral("Option + Space"));
         },
         {{quickAdd, binding(49, 0x80000, "Space")}},
         {},
         false,
         false},
        {"preset Option + Space",
         [](Preferences& p) { p.setString(QStringLiteral("quickShortcut"), QStringLiteral("Option + Space")); },
         {{quickAdd, binding(49, 0x80000, "Space")}},
         {},
         false,
         false},
        {"preset Control + Option + Space",
         [](Preferences& p) {
             // Option alone gives 0x80000 in the row before. Control adds 0x40000, so the expected
             // modifiers are 0xC0000.
             p.setString(QStringLiteral("quickShortcut"), QStringLiteral("Control + Option + Space"));
         },
         {{quickAdd, binding(49, 0xC0000, "Space")}},
         {},
         false,
         false},
        {"preset Command + Shift + Space",
         [](Preferences& p) {
             p.setString(QStringLiteral("quickShortcut"), QStringLiteral("Command + Shift + Space"));
         },
         {{quickAdd, binding(49, 0x120000, "Space")}},
         {},
         false,
         false},
        {"a preset in other letter case migrates nothing",
         [](Preferences& p) { p.setString(QStringLiteral("quickShortcut"), QStringLiteral("option + Space")); },
         {},
         {},
         false,
         false},
        {"a preset with other spacing migrates nothing",
         [](Preferences& p) { p.setString(QStringLiteral("quickShortcut"), QStringLiteral("Option+Space")); },
         {},
         {},
         false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new harness for each row keeps the preferences of one row from reaching the next.
        StateHarness h;
        row.store(*h.preferences);
        AppState& s = h.build();
        EXPECT_EQ(s.shortcutBindings(), row.bindings);
        EXPECT_EQ(s.collapsedCompletedLists(), row.collapsed);
        EXPECT_EQ(s.showMenuBarIcon(), row.showMenuBarIcon);
        EXPECT_EQ(s.reminderBannerDismissed(), row.reminderBannerDismissed);
    }
}

TEST(AppStateObservation, AnEqualWriteNotifiesNobody)
{
    StateHarness h;
    AppState& s = h.build();
    // The spies are attached after build(), so signals sent during construction are not counted.
    QSignalSpy closed(&s, &AppState::detailsClosedChanged);
    QSignalSpy error(&s, &AppState::dropErrorChanged);
    QSignalSpy coalesced(&s, &AppState::changed);

    // Both writes repeat the initial values. The pump() after them gives a coalesced signal the
    // chance to arrive; without it, a count of zero would prove nothing.
    s.setDetailsClosed(false);
    s.setDropError(std::nullopt);
    pump();
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(error.count(), 0);
    EXPECT_EQ(coalesced.count(), 0);

    // The first write changes the value and sends the signal. The second finds the same text and
    // must stay silent, so the count is 1 and not 2.
    s.setDropError(QStringLiteral("Could not move the task."));
    s.setDropError(QStringLiteral("Could not move the task."));
    EXPECT_EQ(error.count(), 1);
}

TEST(AppStateObservation, WritesOfOneTurnGiveOneCoalescedSignal)
{
    StateHarness h;
    AppState& s = h.build();
    QSignalSpy coalesced(&s, &AppState::changed);
    QSignalSpy closed(&s, &AppState::detailsClosedChanged);

    // Each of the three writes belongs to a different aspect: selection, sheets and messages. The
    // single signal must carry the union of them.
    s.setDetailsClosed(true);
    s.setShowsManageTags(true);
    s.setDropError(QStringLiteral("x"));
    // Property signals come inside the write; the coalesced one never does.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(coalesced.count(), 0);

    pump();
    ASSERT_EQ(coalesced.count(), 1);
    // The first call to first() picks the emission and the second picks its argument. Comparing
    // the whole set also catches aspects that were reported without a change.
    EXPECT_EQ(coalesced.first().first().value<Aspects>(),
              Aspects(Aspect::selection | Aspect::sheets | Aspect::messages));

    // The next turn starts afresh.
    s.setNotesExpanded(true);
    pump();
    ASSERT_EQ(coalesced.count(), 2);
    // Only the aspect of the latest write may appear. Sheets or messages here would mean that the
    // collected aspects were not cleared after the first signal.
    EXPECT_EQ(coalesced.last().first().value<Aspects>(), Aspects(Aspect::selection));
}

TEST(AppStateObservation, GuestTransferFlagGatesEditingThroughALoad)
{
    StateHarness::Options options;
    options.withSync = true;
    StateHarness h(options);
    AppState& s = h.build();
    h.loadWith(TodoFile::starter());
    // The load must open sync exactly once, and editing has to be possible first, so that the
    // refusal below can be put down to the flag.
    EXPECT_EQ(h.sync->openCalls(), 1);
    EXPECT_TRUE(s.canEdit());
    EXPECT_TRUE(s.canExportBackup());

    QSignalSpy coalesced(&s, &AppState::changed);
    h.sync->setBlocksEditsForGuestMigration(true);
    // The flag takes effect at once, before the event loop turns. It blocks editing but leaves the
    // backup export available.
    EXPECT_FALSE(s.canEdit());
    EXPECT_TRUE(s.canExportBackup());
    pump();
    ASSERT_EQ(coalesced.count(), 1);
    // Tests for the one flag rather than the exact set, so other aspects reported in the same
    // signal do not fail the test.
    EXPECT_TRUE(coalesced.first().first().value<Aspects>().testFlag(Aspect::lifecycle));

    h.sync->setBlocksEditsForGuestMigration(false);
    EXPECT_TRUE(s.canEdit());
}

TEST(AppStateModel, DataSpaceKeyFollowsTheBoundSpace)
{
    StateHarness::Options options;
    options.withSync = true;
    StateHarness h(options);
    AppState& s = h.build();
    EXPECT_EQ(s.dataSpaceKey(), QStringLiteral("local"));
    // An account id without an origin does not name a space yet, so the key stays "local" until
    // both are set.
    h.sync->setActiveID(QStringLiteral("acc1"));
    EXPECT_EQ(s.dataSpaceKey(), QStringLiteral("local"));
    h.sync->setActiveOrigin(QStringLiteral("https://api.example.com"));
    EXPECT_EQ(s.dataSpaceKey(),
              veltrum::SpaceIdentity::account(QStringLiteral("acc1"), QStringLiteral("https://api.example.com")).key());
    // An id that cannot form an account space gives "unavailable" although the origin is still
    // set. It must not fall back to "local", which would pass the account's state off as the local
    // space.
    h.sync->setActiveID(QStringLiteral("-bad"));
    EXPECT_EQ(s.dataSpaceKey(), QStringLiteral("unavailable"));
}
