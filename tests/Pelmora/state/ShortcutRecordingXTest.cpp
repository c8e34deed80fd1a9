// Bindings made from real key presses on an X server: the key found by its scan code and named by what
// it types without modifiers in the layout the server has active.

#include "state/ShortcutBinding.h"

#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using pelmora::ShortcutBinding;

namespace {

void runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(30'000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
}

// A window that turns every key press that is not a modifier key into a binding, or none.
class Recorder : public QWidget {
public:
    QList<std::optional<ShortcutBinding>> made;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return;
        default:
            made.append(ShortcutBinding::fromKeyEvent(*event));
        }
    }
};

struct RecordingOnX : ::testing::Test {
    void SetUp() override
    {
        recorder.resize(300, 200);
        recorder.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&recorder));
    }
    void TearDown() override
    {
        if (layoutChanged)
            runTool(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
    }

    std::optional<ShortcutBinding> press(const QString& keys)
    {
        recorder.made.clear();
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
        if (!QTest::qWaitFor([&] { return !recorder.made.isEmpty(); }, 10'000))
            ADD_FAILURE() << "no key press reached the window: " << keys.toStdString();
        return recorder.made.value(0);
    }

    Recorder recorder;
    bool layoutChanged = false;
};

constexpr quint64 shift = ShortcutBinding::shiftFlag, control = ShortcutBinding::controlFlag,
                  option = ShortcutBinding::optionFlag, command = ShortcutBinding::commandFlag;

TEST_F(RecordingOnX, KeysOfTheUsLayout)
{
    struct Case {
        const char* keys;
        std::optional<ShortcutBinding> binding;
    };
    const Case cases[] = {
        // Qt reports "!"; the key types "1" without modifiers.
        {"ctrl+shift+1", ShortcutBinding{18, control | shift, QStringLiteral("1")}},
        // With NumLock off the keypad's first level is KP_End; the key still names its digit.
        {"ctrl+KP_End", ShortcutBinding{83, control, QStringLiteral("1")}},
        {"super+q", ShortcutBinding{12, command, QStringLiteral("Q")}},
        {"alt+KP_Enter", ShortcutBinding{76, option, QStringLiteral("Return")}},
        {"ctrl+alt+space", ShortcutBinding{49, control | option, QStringLiteral("Space")}},
        {"ctrl+super+Up", ShortcutBinding{126, control | command, QStringLiteral("↑")}},
        {"super+shift+slash", std::nullopt},
        // (Alt+Tab belongs to the window manager.)
        {"ctrl+Tab", std::nullopt},
        {"ctrl+F5", std::nullopt},
        {"shift+a", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(press(QString::fromLatin1(c.keys)), c.binding);
    }
}

TEST_F(RecordingOnX, NameComesFromTheActiveLayout)
{
    // On a German layout the key in the Y position types "z": the binding keeps the position's code and the
    // layout's letter.
    runTool(QStringLiteral("setxkbmap"), {QStringLiteral("de")});
    layoutChanged = true;
    // xdotool finds the key that types "z" in the new layout: the one with the Y position.
    EXPECT_EQ(press(QStringLiteral("ctrl+z")), (ShortcutBinding{16, control, QStringLiteral("Z")}));
}

} // namespace
