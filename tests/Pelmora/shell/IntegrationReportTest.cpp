// Check mode's report: its exact bytes, the hot key tried once and released, and an honest refusal in a
// build without the integrations.

#include "ShellTestSupport.h"

#include "FakeHotKeyBackend.h"
#include "shell/SystemGlobalHotKey.h"

#include "shell/IntegrationReport.h"
#include "state/AppState.h"
#include "state/ShortcutAction.h"
#include "state/ShortcutBinding.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The report is expected to list the actions in this order, under the category's own id.
const NotificationCategory taskCategory{QStringLiteral("MARVOLT_TASK"),
                                        {QStringLiteral("MARVOLT_DONE"), QStringLiteral("MARVOLT_LATER")}};

// Command + Shift + Space, as the settings pane stores it.
ShortcutBinding quickAddBinding()
{
    // Bit 20 is Command and bit 17 is Shift, in the form the preferences keep. The hot key
    // receives other bits for the same keys, as the test of the registered binding checks.
    return ShortcutBinding{49, (1u << 20) | (1u << 17), QStringLiteral("Space")};
}

// Writes the binding in its encoded form under the preferences key that holds all shortcuts,
// replacing whatever was there. The tests call it before launch(), so that the check finds it.
void storeQuickAdd(Preferences& preferences, const ShortcutBinding& binding)
{
    ShortcutBindings bindings;
    bindings.insert(ShortcutActions::rawValue(ShortcutAction::quickAdd), binding);
    preferences.setData(QStringLiteral("shortcutBindings"), ShortcutBindingCoding::encode(bindings));
}

TEST(IntegrationReport, NormalRunPrintsOneSortedLineAndQuits)
{
    DelegateHarness::Options options;
    options.arguments = {QStringLiteral("--check-integrations"), QStringLiteral("--check-notifications")};
    options.bundle.insert(QStringLiteral("CFBundleIdentifier"), veltrum::JSON(QStringLiteral("local/marvolt")));
    DelegateHarness harness(options);
    harness.center->registered = {taskCategory};
    // Only the number of these reaches the report, as a pendingCount of 2; the identifiers do not.
    harness.center->pending = {QStringLiteral("local:1"), QStringLiteral("local:2")};
    harness.launch();
    // The exit status stays empty until the program asks to quit, so the event loop has to run
    // until then. A failure stops the test here, before the status is dereferenced.
    ASSERT_TRUE(pumpUntil([&] { return harness.exitStatus.has_value(); }));

    // Both check flags: one report. "/" is written as "\/" like every JSON text the program writes.
    EXPECT_EQ(harness.out,
              QByteArrayLiteral(R"({"authorizationStatus":2,"bundleID":"local\/marvolt","categories":[{"actions":)"
                                R"(["MARVOLT_DONE","MARVOLT_LATER"],"id":"MARVOLT_TASK"}],"pendingCount":2,)"
                                R"("shortcutError":"","shortcutRegistered":false})"
                                "\n"));
    // Compared whole and in order, so a repeated or additional recorded question would fail.
    EXPECT_EQ(harness.center->questions,
              (QStringList{QStringLiteral("authorizationStatus"), QStringLiteral("categories"),
                           QStringLiteral("pendingRequests")}));
    // Without a quick-add binding nothing is registered; releasing is harmless.
    EXPECT_EQ(harness.hotKey->calls, QStringList{QStringLiteral("unregister")});
    EXPECT_EQ(*harness.exitStatus, 0);
    EXPECT_TRUE(harness.err.isEmpty());
    // Check mode loads nothing and leaves no shutdown record; its start is in the log.
    EXPECT_EQ(harness.store->loadCalls(), 0);
    EXPECT_EQ(harness.log.events(QStringLiteral("app")), QStringList{QStringLiteral("app/started")});
}

// Uses a scripted hot key that either accepts the binding or fails with a given text, which must
// reach shortcutError unchanged.
TEST(IntegrationReport, QuickAddBindingIsTriedOnceAndReleased)
{
    struct Case {
        const char* name;
        std::optional<QString> failure;
        // The keys are sorted, so the shortcut fields close the line and its end is enough to
        // check them.
        QByteArray tail;
    };
    const Case cases[] = {
        {"registered", std::nullopt, R"("shortcutError":"","shortcutRegistered":true})"},
        {"taken", QStringLiteral("That shortcut is already in use."),
         R"("shortcutError":"That shortcut is already in use.","shortcutRegistered":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelegateHarness::Options options;
        options.arguments = {QStringLiteral("--check-notifications")};
        DelegateHarness harness(options);
        storeQuickAdd(*harness.preferences, quickAddBinding());
        harness.hotKey->failure = c.failure;
        // Denied is reported as 1, where the first test's harness, left at its default, gives 2.
        harness.center->status = NotificationCenterQueries::denied;
        harness.launch();
        ASSERT_TRUE(pumpUntil([&] { return harness.exitStatus.has_value(); }));
        EXPECT_TRUE(harness.out.startsWith(R"({"authorizationStatus":1,)")) << harness.out.constData();
        EXPECT_TRUE(harness.out.endsWith(c.tail + '\n')) << harness.out.constData();
        // The release follows a failed registration as well as a successful one, so both cases
        // expect the same two calls.
        EXPECT_EQ(harness.hotKey->calls, (QStringList{QStringLiteral("register"), QStringLiteral("unregister")}));
        EXPECT_FALSE(harness.hotKey->registered);
        EXPECT_EQ(harness.hotKey->keyCode, 49);
        // The stored bits 20 and 17 arrive here as 0x100 and 0x200, together 0x300, while key code
        // 49 passes through unchanged.
        EXPECT_EQ(harness.hotKey->modifiers, 0x100u | 0x200u);
    }
}

TEST(IntegrationReport, BuildWithoutIntegrationsSaysSoAndEndsWithTwo)
{
    DelegateHarness::Options options;
    options.arguments = {QStringLiteral("--check-integrations")};
    // Leaves out the integrations, so there is nothing to report on.
    options.neighbours = false;
    DelegateHarness harness(options);
    harness.launch();
    ASSERT_TRUE(pumpUntil([&] { return harness.exitStatus.has_value(); }));
    // Status 2 sets this apart from a finished report, which ends with 0 even when the shortcut
    // could not be registered. The message goes to the error stream and standard output stays
    // empty, so a reader of the report never meets text that is not JSON.
    EXPECT_EQ(*harness.exitStatus, 2);
    EXPECT_TRUE(harness.out.isEmpty());
    EXPECT_EQ(harness.err, QByteArrayLiteral("Pelmora: integration check unavailable in this build\n"));
    EXPECT_EQ(harness.log.events(QStringLiteral("app")), QStringList{QStringLiteral("app/started")});
}

} // namespace

namespace {

// Puts the real SystemGlobalHotKey behind the report, with a scripted X11 backend beneath it. That
// covers the way from a stored binding to a key grab, and the error texts a user would read.
TEST(IntegrationReport, ShortcutFieldsComeFromTheRealHotKey)
{
    // Control + Option + N as the settings pane stores it; keycode 57 on the X server.
    const ShortcutBinding controlOptionN{45, ShortcutBinding::controlFlag | ShortcutBinding::optionFlag,
                                         QStringLiteral("N")};
    struct Case {
        const char* name;
        ShortcutBinding binding;
        // Another client holds the combination.
        bool taken;
        // The program's own registry (the offscreen platform: no X11 connection) instead of a scripted one.
        bool programRegistry;
        QByteArray tail;
    };
    // Two cases differ only in whether another client holds the keys. The other two fail earlier:
    // one for its modifiers, one because there is no display to ask.
    const Case cases[] = {
        {"registered", controlOptionN, false, false, R"("shortcutError":"","shortcutRegistered":true})"},
        {"taken", controlOptionN, true, false,
         R"("shortcutError":"The global shortcut is already in use. Choose another shortcut in Settings.",)"
         R"("shortcutRegistered":false})"},
        // A hand-edited file with Shift + A: never grabbed.
        {"bare key", ShortcutBinding{0, ShortcutBinding::shiftFlag, QStringLiteral("A")}, false, false,
         R"("shortcutError":"Choose a shortcut with Ctrl, Alt or Super.","shortcutRegistered":false})"},
        {"no display", controlOptionN, false, true,
         R"("shortcutError":"Could not listen for the global shortcut (X11 error -1).","shortcutRegistered":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelegateHarness::Options options;
        options.arguments = {QStringLiteral("--check-integrations")};
        DelegateHarness harness(options);
        storeQuickAdd(*harness.preferences, c.binding);
        // Made anew for each case, so the recorded calls and grabs belong to that case alone.
        FakeHotKeySystem system;
        // The mask is Control (0x04) plus Alt (0x08) in X11 terms, which makes 0x0C, the same
        // combination that controlOptionN asks for.
        if (c.taken)
            system.script->foreign.insert(FakeHotKeyBackend::grabKey(57, 0x0C));
        // Set before launch(), as the program makes its hot key through it. The captures are
        // references, which hold because the launch and the wait end within this pass of the loop.
        harness.makeHotKey = [&] {
            return std::make_shared<SystemGlobalHotKey>(
                HotKey::Options{c.programRegistry ? nullptr : system.registry, &harness.log.log()});
        };
        harness.launch();
        ASSERT_TRUE(pumpUntil([&] { return harness.exitStatus.has_value(); }));
        EXPECT_TRUE(harness.out.endsWith(c.tail + '\n')) << harness.out.constData();
        // A shortcut that cannot be registered is a finding of the report, not a failure of the
        // check.
        EXPECT_EQ(*harness.exitStatus, 0);
        // Tried once and let go again.
        EXPECT_TRUE(system.script->grabbed.isEmpty());
        // The taken case belongs here too: the grab is recorded although it is refused. Stored key
        // 45 has become key code 57 on the way.
        if (!c.programRegistry && c.binding == controlOptionN) {
            EXPECT_TRUE(system.script->calls.contains(QStringLiteral("grab 57/0x0c")));
        }
        // Shift alone is turned down before the backend is asked, so not even an attempt is
        // recorded.
        if (c.binding != controlOptionN) {
            EXPECT_TRUE(system.script->calls.isEmpty());
        }
    }
}

} // namespace
