// The global hot key's rules against a scripted X server: which grabs are made and released, what a
// failure says, which callback a press runs and when.

#include "platform/HotKey.h"
#include "FakeHotKeyBackend.h"
#include "TestLog.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Ctrl+Alt+N as stored: key code 45, Carbon control | option. On the X server: keycode 57, Control 0x04 |
// Mod1 0x08; CapsLock is 0x02 and NumLock Mod2 0x10 in the default keymap.
constexpr quint32 keyN = 45;
constexpr quint32 keyT = 17;
constexpr quint32 controlOption = 0x1000 | 0x800;
constexpr quint32 xN = 57;
constexpr quint32 xT = 28;
constexpr quint16 xControlAlt = 0x0C;

void runQueued()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct HotKeyFixture : ::testing::Test {
    HotKey::Options options() { return HotKey::Options{system.registry, &log.log()}; }

    FakeHotKeySystem system;
    TestLog log;
};

const QString alreadyInUse =
    QStringLiteral("The global shortcut is already in use. Choose another shortcut in Settings.");
const QString stillActive = QStringLiteral(" The previous shortcut is still active.");

TEST_F(HotKeyFixture, GrabsEveryLockVariantAndRunsTheCallbackOncePerPressAfterTheEvent)
{
    system.script->masks.numLock = 0x10;
    HotKey hotKey(options());
    int runs = 0;
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [&] { ++runs; }));
    EXPECT_EQ(system.script->calls,
              (QStringList{QStringLiteral("listen"), QStringLiteral("grab 57/0x0c"), QStringLiteral("grab 57/0x0e"),
                           QStringLiteral("grab 57/0x1c"), QStringLiteral("grab 57/0x1e")}));
    EXPECT_EQ(hotKey.registrationID(), 1u);
    EXPECT_EQ(hotKey.errorMessage(), std::nullopt);

    // With CapsLock and NumLock on, and with the layout group bits the server adds.
    const quint16 states[] = {xControlAlt, xControlAlt | 0x02, xControlAlt | 0x10, xControlAlt | 0x12,
                              xControlAlt | 0x2000};
    quint32 time = 100;
    for (const quint16 state : states) {
        SCOPED_TRACE(state);
        const int before = runs;
        EXPECT_TRUE(system.press(xN, state, time));
        // Never inside the delivery of the event: the callback may re-register this very hot key.
        EXPECT_EQ(runs, before);
        runQueued();
        EXPECT_EQ(runs, before + 1);
        EXPECT_EQ(hotKey.lastPressTime(), time);
        EXPECT_TRUE(system.release(xN, state, time + 50));
        time += 100;
    }
    // Another modifier held, or another key: not this combination.
    EXPECT_FALSE(system.press(xN, xControlAlt | 0x01, 900));
    EXPECT_FALSE(system.press(xT, xControlAlt, 901));
    runQueued();
    EXPECT_EQ(runs, 5);
}

TEST_F(HotKeyFixture, HeldKeyRunsTheCallbackOnce)
{
    HotKey hotKey(options());
    int runs = 0;
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [&] { ++runs; }));
    // Detectable auto-repeat: presses without releases.
    system.press(xN, xControlAlt, 10);
    system.press(xN, xControlAlt, 40);
    system.press(xN, xControlAlt, 70);
    // Plain auto-repeat: a release and a press of the same moment.
    system.release(xN, xControlAlt, 100);
    system.press(xN, xControlAlt, 100);
    // Let go with Ctrl and Alt already up.
    system.release(xN, 0, 130);
    runQueued();
    EXPECT_EQ(runs, 1);
    system.press(xN, xControlAlt, 400);
    runQueued();
    EXPECT_EQ(runs, 2);
}

TEST_F(HotKeyFixture, SameCombinationAgainReplacesTheCallbackWithoutAskingTheServer)
{
    HotKey hotKey(options());
    QStringList ran;
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [&] { ran.append(QStringLiteral("first")); }));
    // A failure first, so that the success must clear its message.
    system.script->foreign.insert(FakeHotKeyBackend::grabKey(xT, xControlAlt));
    ASSERT_FALSE(hotKey.registerKey(keyT, controlOption, [] {}));
    ASSERT_TRUE(hotKey.errorMessage());
    const QStringList callsBefore = system.script->calls;
    const std::optional<quint32> id = hotKey.registrationID();

    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [&] { ran.append(QStringLiteral("second")); }));
    EXPECT_EQ(system.script->calls, callsBefore);
    EXPECT_EQ(hotKey.registrationID(), id);
    EXPECT_EQ(hotKey.errorMessage(), std::nullopt);
    system.press(xN, xControlAlt);
    runQueued();
    EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
}

TEST_F(HotKeyFixture, FailuresSayWhyAndKeepTheOlderRegistration)
{
    struct Case {
        const char* name;
        bool older;
        int failureCode; // 0: another client holds the combination
        QString message;
    };
    const Case cases[] = {
        {"taken, nothing before", false, 0, alreadyInUse},
        {"taken, one before", true, 0, alreadyInUse + stillActive},
        {"other X error, nothing before", false, 11,
         QStringLiteral("Could not register the global shortcut (X11 error 11).")},
        {"other X error, one before", true, 11,
         QStringLiteral("Could not register the global shortcut (X11 error 11).") + stillActive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHotKeySystem fresh;
        TestLog freshLog;
        HotKey hotKey(HotKey::Options{fresh.registry, &freshLog.log()});
        QStringList ran;
        if (c.older) {
            ASSERT_TRUE(hotKey.registerKey(keyT, controlOption, [&] { ran.append(QStringLiteral("old")); }));
        }
        if (c.failureCode == 0) {
            fresh.script->foreign.insert(FakeHotKeyBackend::grabKey(xN, xControlAlt));
        } else {
            fresh.script->failAtGrab = 1;
            fresh.script->failureCode = c.failureCode;
        }
        EXPECT_FALSE(hotKey.registerKey(keyN, controlOption, [&] { ran.append(QStringLiteral("new")); }));
        EXPECT_EQ(hotKey.errorMessage(), c.message);
        EXPECT_EQ(freshLog.events(QStringLiteral("shortcuts")),
                  QStringList{QStringLiteral("shortcuts/registration_failed")});
        EXPECT_EQ(freshLog.records(QStringLiteral("shortcuts"), QStringLiteral("registration_failed")).at(0).level,
                  QStringLiteral("warn"));
        // Nothing of the failed combination stays grabbed; the older one still answers with its callback.
        for (const quint32 grab : fresh.script->grabbed)
            EXPECT_NE(grab >> 16, xN);
        if (c.older) {
            EXPECT_EQ(hotKey.keyCode(), keyT);
            EXPECT_EQ(hotKey.registrationID(), 1u);
            fresh.press(xT, xControlAlt);
            runQueued();
            EXPECT_EQ(ran, QStringList{QStringLiteral("old")});
        } else {
            EXPECT_EQ(hotKey.keyCode(), std::nullopt);
        }
    }
}

TEST_F(HotKeyFixture, FailureAfterSomeVariantsReleasesThoseAlreadyMade)
{
    HotKey hotKey(options());
    // The third grab (NumLock) is held by another client.
    system.script->foreign.insert(FakeHotKeyBackend::grabKey(xN, xControlAlt | 0x10));
    EXPECT_FALSE(hotKey.registerKey(keyN, controlOption, [] {}));
    EXPECT_EQ(hotKey.errorMessage(), alreadyInUse);
    EXPECT_EQ(system.script->calls, (QStringList{QStringLiteral("listen"), QStringLiteral("grab 57/0x0c"),
                                                 QStringLiteral("grab 57/0x0e"), QStringLiteral("grab 57/0x1c"),
                                                 QStringLiteral("ungrab 57/0x0c"), QStringLiteral("ungrab 57/0x0e")}));
    EXPECT_TRUE(system.script->grabbed.isEmpty());
}

TEST_F(HotKeyFixture, EveryAttemptTakesANewIdentifier)
{
    HotKey hotKey(options());
    system.script->foreign.insert(FakeHotKeyBackend::grabKey(xN, xControlAlt));
    EXPECT_FALSE(hotKey.registerKey(keyN, controlOption, [] {}));
    EXPECT_FALSE(hotKey.registerKey(keyN, controlOption, [] {}));
    EXPECT_EQ(hotKey.registrationID(), std::nullopt);
    ASSERT_TRUE(hotKey.registerKey(keyT, controlOption, [] {}));
    EXPECT_EQ(hotKey.registrationID(), 3u);
}

TEST_F(HotKeyFixture, ChangingTheCombinationIgnoresTheOldOne)
{
    HotKey hotKey(options());
    QStringList ran;
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [&] { ran.append(QStringLiteral("N")); }));
    // Pressed, but its turn comes only after the change.
    system.press(xN, xControlAlt, 10);
    system.script->calls.clear();
    ASSERT_TRUE(hotKey.registerKey(keyT, controlOption, [&] { ran.append(QStringLiteral("T")); }));
    // The new combination is in place before the old one goes.
    EXPECT_EQ(system.script->calls.first(), QStringLiteral("grab 28/0x0c"));
    EXPECT_EQ(system.script->calls.last(), QStringLiteral("ungrab 57/0x1e"));
    runQueued();
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_FALSE(system.press(xN, xControlAlt, 20));
    EXPECT_TRUE(system.press(xT, xControlAlt, 30));
    runQueued();
    EXPECT_EQ(ran, QStringList{QStringLiteral("T")});
}

TEST_F(HotKeyFixture, UnregisterReleasesEverythingAndDropsAQueuedPress)
{
    HotKey hotKey(options());
    int runs = 0;
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [&] { ++runs; }));
    system.press(xN, xControlAlt);
    hotKey.unregister();
    runQueued();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(system.script->grabbed.isEmpty());
    EXPECT_EQ(hotKey.registrationID(), std::nullopt);
    EXPECT_EQ(hotKey.errorMessage(), std::nullopt);
    hotKey.unregister();

    // The next registration listens with a new handler.
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [&] { ++runs; }));
    system.press(xN, xControlAlt, 5);
    runQueued();
    EXPECT_EQ(runs, 1);
}

TEST_F(HotKeyFixture, TwoHotKeysOfTheProcess)
{
    HotKey first(options());
    HotKey second(options());
    EXPECT_NE(first.signature(), second.signature());
    EXPECT_EQ(second.signature(), first.signature() + 1);

    QStringList ran;
    ASSERT_TRUE(first.registerKey(keyN, controlOption, [&] { ran.append(QStringLiteral("first")); }));
    // The X server would let the same client grab it again; the process says no, and asks nothing.
    const QStringList callsBefore = system.script->calls;
    EXPECT_FALSE(second.registerKey(keyN, controlOption, [&] { ran.append(QStringLiteral("second")); }));
    EXPECT_EQ(second.errorMessage(), alreadyInUse);
    EXPECT_EQ(system.script->calls, callsBefore);
    ASSERT_TRUE(second.registerKey(keyT, controlOption, [&] { ran.append(QStringLiteral("second")); }));

    system.press(xN, xControlAlt, 1);
    system.press(xT, xControlAlt, 2);
    runQueued();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    // Each handler takes only its own signature's events and passes the others on.
    EXPECT_EQ(system.registry->dispatch(HotKeyEvent{HotKeyEvent::pressed, HotKeyID{first.signature() + 7, 1}, 3}),
              HotKeyRegistry::eventNotHandled);
    EXPECT_EQ(system.registry->dispatch(HotKeyEvent{HotKeyEvent::released, HotKeyID{first.signature(), 1}, 3}),
              HotKeyRegistry::eventNotHandled);
    EXPECT_EQ(system.registry->dispatch(HotKeyEvent{HotKeyEvent::pressed, HotKeyID{first.signature(), 1}, 3}), 0);
    runQueued();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("first")}));

    // The refused second owner letting go releases nothing of the first's.
    second.unregister();
    EXPECT_TRUE(system.script->grabbed.contains(FakeHotKeyBackend::grabKey(xN, xControlAlt)));
    EXPECT_FALSE(system.script->grabbed.contains(FakeHotKeyBackend::grabKey(xT, xControlAlt)));
    ran.clear();
    system.release(xN, xControlAlt, 4);
    system.press(xN, xControlAlt, 5);
    runQueued();
    EXPECT_EQ(ran, QStringList{QStringLiteral("first")});
}

TEST_F(HotKeyFixture, BareKeyIsRefusedWithoutGrabbingAnything)
{
    HotKey hotKey(options());
    for (const quint32 modifiers : {0u, 0x200u}) {
        SCOPED_TRACE(modifiers);
        EXPECT_FALSE(hotKey.registerKey(keyN, modifiers, [] {}));
        EXPECT_EQ(hotKey.errorMessage(), QStringLiteral("Choose a shortcut with Ctrl, Alt or Super."));
    }
    EXPECT_TRUE(system.script->calls.isEmpty());

    // An active shortcut stays, and the message says so.
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [] {}));
    EXPECT_FALSE(hotKey.registerKey(keyT, 0x200, [] {}));
    EXPECT_EQ(hotKey.errorMessage(), QStringLiteral("Choose a shortcut with Ctrl, Alt or Super.") + stillActive);
    EXPECT_EQ(hotKey.keyCode(), keyN);
}

TEST_F(HotKeyFixture, WithoutADisplayNothingCanListen)
{
    system.script->listenFailure = HotKeyRegistry::noDisplay;
    HotKey hotKey(options());
    EXPECT_FALSE(hotKey.registerKey(keyN, controlOption, [] {}));
    EXPECT_EQ(hotKey.errorMessage(), QStringLiteral("Could not listen for the global shortcut (X11 error -1)."));
    EXPECT_EQ(log.events(QStringLiteral("shortcuts")), QStringList{QStringLiteral("shortcuts/handler_failed")});
    EXPECT_EQ(log.records(QStringLiteral("shortcuts"), QStringLiteral("handler_failed")).at(0).level,
              QStringLiteral("error"));
    EXPECT_EQ(system.script->calls, QStringList{QStringLiteral("listen")});
    // No attempt reached the server, so no identifier was used.
    system.script->listenFailure = 0;
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [] {}));
    EXPECT_EQ(hotKey.registrationID(), 1u);
}

TEST_F(HotKeyFixture, KeysWithoutAnXKeycodeAndOtherKeymaps)
{
    HotKey hotKey(options());
    // A key code the table does not know cannot be grabbed.
    EXPECT_FALSE(hotKey.registerKey(0x5D, controlOption, [] {}));
    EXPECT_EQ(hotKey.errorMessage(), QStringLiteral("Could not register the global shortcut (X11 error -9879)."));

    // A keymap with NumLock on Mod3, Super on Mod5 and no second lock: the grabs follow it.
    FakeHotKeySystem other;
    other.script->masks = HotKeyBackend::ModifierMasks{0x08, 0x80, 0x20};
    HotKey remapped(HotKey::Options{other.registry, &log.log()});
    ASSERT_TRUE(remapped.registerKey(keyN, 0x100 | 0x200, [] {}));
    EXPECT_EQ(other.script->grabbed,
              (QSet<quint32>{FakeHotKeyBackend::grabKey(xN, 0x81), FakeHotKeyBackend::grabKey(xN, 0x83),
                             FakeHotKeyBackend::grabKey(xN, 0xA1), FakeHotKeyBackend::grabKey(xN, 0xA3)}));
    FakeHotKeySystem noNumLock;
    noNumLock.script->masks.numLock = 0;
    HotKey twoGrabs(HotKey::Options{noNumLock.registry, &log.log()});
    ASSERT_TRUE(twoGrabs.registerKey(keyN, controlOption, [] {}));
    EXPECT_EQ(noNumLock.script->grabbed.size(), 2);
}

TEST_F(HotKeyFixture, DestructionReleasesTheGrabs)
{
    {
        HotKey hotKey(options());
        ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [] {}));
        EXPECT_EQ(system.script->grabbed.size(), 4);
    }
    EXPECT_TRUE(system.script->grabbed.isEmpty());
    EXPECT_FALSE(system.press(xN, xControlAlt));
}

} // namespace
