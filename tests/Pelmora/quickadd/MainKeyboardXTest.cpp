// Real key presses on an X server reach the program's main window through the key's scan code: a bound
// combination switches the list, also while the add field is typed into; an unbound one types into it.

#include "KeyboardFixture.h"
#include "QtPrinters.h"
#include "quickadd/MainKeyboard.h"
#include "shell/MainWindowHost.h"
#include "shell/ShellNeighbours.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTextEdit>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;

namespace {

void xdotoolKey(const QString& keys)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    ASSERT_TRUE(process.waitForFinished(30'000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
}

// Notes the scan code of each key press that reaches a window object, where the handler reads it.
class ScanCodes : public QObject {
public:
    ScanCodes() { qApp->installEventFilter(this); }
    QList<quint32> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType())
            seen.append(static_cast<QKeyEvent*>(event)->nativeScanCode());
        return false;
    }
};

} // namespace

TEST(MainKeyboardOnX, ARealKeyPressSwitchesTheList)
{
    KeyboardState data(R"({"today":{"keyCode":17,"modifiers":262144,"key":"T"},)"
                       R"("upcoming":{"keyCode":32,"modifiers":262144,"key":"U"}})");
    MainWindowHost host(false, true);
    auto* content = qobject_cast<MainWindow*>(programNeighbours().makeMainContent(*data.state, {}));
    ASSERT_NE(content, nullptr);
    host.setContent(content);
    host.resize(1000, 640);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ASSERT_EQ(content->findChildren<MainKeyboard*>().size(), 1);
    AppState& state = *data.state;
    ASSERT_EQ(state.selection(), ListSelection::inbox());

    ScanCodes scanCodes;
    xdotoolKey(QStringLiteral("ctrl+t"));
    EXPECT_TRUE(pumpUntil([&] { return state.selection() == ListSelection::today(); }, 10'000));
    // The key was found by its scan code (evdev 20 + 8 for T), not by the fallback for synthetic events.
    EXPECT_TRUE(scanCodes.seen.contains(28u)) << scanCodes.seen.size();

    // In the add field: the bound keys still switch, and the unbound letters are typed.
    QWidget* editor = content->findChild<QWidget*>(QStringLiteral("addTaskEditor"));
    ASSERT_NE(editor, nullptr);
    editor->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == editor; }, 5'000));
    xdotoolKey(QStringLiteral("ctrl+u"));
    EXPECT_TRUE(pumpUntil([&] { return state.selection() == ListSelection::upcoming(); }, 10'000));
    // Shift makes another combination, which the handler leaves alone.
    xdotoolKey(QStringLiteral("ctrl+shift+t"));
    xdotoolKey(QStringLiteral("x"));
    const auto text = [&] {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            return line->text();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
            return plain->toPlainText();
        if (auto* rich = qobject_cast<QTextEdit*>(editor))
            return rich->toPlainText();
        return QString();
    };
    EXPECT_TRUE(pumpUntil([&] { return text() == QLatin1String("x"); }, 10'000)) << text().toStdString();
    EXPECT_EQ(state.selection(), ListSelection::upcoming());
}
