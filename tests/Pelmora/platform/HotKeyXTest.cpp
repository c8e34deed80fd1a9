// The global hot key on a real X server: key presses made by xdotool reach the grab whichever window is in
// front, once per press; a grab another client holds is reported as taken.

#include "TestLog.h"
#include "platform/HotKey.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// Ctrl+Alt+N: key code 45 with Carbon control | option; X keycode 57 with Control | Mod1.
constexpr quint32 keyN = 45;
constexpr quint32 controlOption = 0x1000 | 0x800;
const QString xKeycodeN = QStringLiteral("57");
constexpr int xControlAlt = 0x0C;
constexpr int xNumLock = 0x10;

void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(30'000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
}

// Lets the X server's events reach the program for a moment, so that a second callback would show.
void settle()
{
    QTest::qWait(300);
}

// Another X client holding one grab until it is stopped.
class GrabHolder {
public:
    GrabHolder(const QString& keycode, int modifiers)
    {
        m_process.start(QStringLiteral(PELMORA_GRAB_HOLDER), {keycode, QString::number(modifiers)});
        m_started = m_process.waitForStarted(30'000);
        if (m_started && m_process.waitForReadyRead(30'000))
            m_answer = m_process.readLine().trimmed();
    }
    ~GrabHolder() { stop(); }

    void stop()
    {
        if (!m_started)
            return;
        m_process.closeWriteChannel();
        m_process.waitForFinished(30'000);
        m_started = false;
    }

    const QByteArray& answer() const { return m_answer; }

private:
    QProcess m_process;
    bool m_started = false;
    QByteArray m_answer;
};

struct HotKeyOnX : ::testing::Test {
    void TearDown() override
    {
        // Leave the lock keys as they were for the next test.
        for (const char* lock : {"Num_Lock", "Caps_Lock"})
            if (locked.contains(QString::fromLatin1(lock)))
                xdotool({QStringLiteral("key"), QString::fromLatin1(lock)});
    }

    void toggleLock(const QString& key)
    {
        xdotool({QStringLiteral("key"), key});
        locked.append(key);
    }

    pelmora::test::TestLog log;
    QStringList locked;
};

const QString alreadyInUse =
    QStringLiteral("The global shortcut is already in use. Choose another shortcut in Settings.");

TEST_F(HotKeyOnX, EachPressRunsTheCallbackOnceWhateverTheLockKeys)
{
    HotKey hotKey(HotKey::Options{nullptr, &log.log()});
    int runs = 0;
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [&] { ++runs; })) << hotKey.errorMessage()->toStdString();

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 10'000));
    settle();
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(hotKey.lastPressTime());
    EXPECT_GT(*hotKey.lastPressTime(), 0u);

    toggleLock(QStringLiteral("Num_Lock"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 10'000));

    toggleLock(QStringLiteral("Caps_Lock"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 3; }, 10'000));

    // Both on, then CapsLock alone.
    xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
    locked.removeOne(QStringLiteral("Num_Lock"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 4; }, 10'000));
    settle();
    EXPECT_EQ(runs, 4);

    // Without Alt it is not the combination.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")});
    settle();
    EXPECT_EQ(runs, 4);
}

TEST_F(HotKeyOnX, HeldKeyRunsTheCallbackOnce)
{
    HotKey hotKey(HotKey::Options{nullptr, &log.log()});
    int runs = 0;
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [&] { ++runs; }));
    // Longer than the server's auto-repeat delay (660 ms by default), so the key repeats while held.
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+n"), QStringLiteral("sleep"), QStringLiteral("1.2"),
             QStringLiteral("keyup"), QStringLiteral("ctrl+alt+n")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs >= 1; }, 10'000));
    settle();
    EXPECT_EQ(runs, 1);

    // The next press is a press again.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 10'000));
}

TEST_F(HotKeyOnX, CombinationAnotherProgramHoldsIsAlreadyInUse)
{
    HotKey hotKey(HotKey::Options{nullptr, &log.log()});
    {
        GrabHolder other(xKeycodeN, xControlAlt);
        ASSERT_EQ(other.answer(), "held");
        EXPECT_FALSE(hotKey.registerKey(keyN, controlOption, [] {}));
        EXPECT_EQ(hotKey.errorMessage(), alreadyInUse);
    }
    // Once it lets go, the combination is free.
    int runs = 0;
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [&] { ++runs; }));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 10'000));
    hotKey.unregister();

    // Held only with NumLock on: the grabs already made are let go again, so another program can take them.
    {
        GrabHolder other(xKeycodeN, xControlAlt | xNumLock);
        ASSERT_EQ(other.answer(), "held");
        EXPECT_FALSE(hotKey.registerKey(keyN, controlOption, [] {}));
        EXPECT_EQ(hotKey.errorMessage(), alreadyInUse);
        GrabHolder plain(xKeycodeN, xControlAlt);
        EXPECT_EQ(plain.answer(), "held");
    }
    // And a held combination is refused to others.
    ASSERT_TRUE(hotKey.registerKey(keyN, controlOption, [] {}));
    GrabHolder late(xKeycodeN, xControlAlt);
    EXPECT_EQ(late.answer(), "refused 10");
}

TEST_F(HotKeyOnX, SecondHolderInTheProcessIsRefusedAndTheFirstKeepsWorking)
{
    HotKey first(HotKey::Options{nullptr, &log.log()});
    HotKey second(HotKey::Options{nullptr, &log.log()});
    QStringList ran;
    ASSERT_TRUE(first.registerKey(keyN, controlOption, [&] { ran.append(QStringLiteral("first")); }));
    EXPECT_FALSE(second.registerKey(keyN, controlOption, [&] { ran.append(QStringLiteral("second")); }));
    EXPECT_EQ(second.errorMessage(), alreadyInUse);
    // The refused one letting go must not release the first's grab.
    second.unregister();

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.isEmpty(); }, 10'000));
    settle();
    EXPECT_EQ(ran, QStringList{QStringLiteral("first")});
    GrabHolder other(xKeycodeN, xControlAlt);
    EXPECT_EQ(other.answer(), "refused 10");
}

} // namespace
