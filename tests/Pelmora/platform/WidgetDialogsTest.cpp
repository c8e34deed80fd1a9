// The real dialogs on a real X server with a window manager: keys and clicks as the user gives them.

#include "platform/WidgetDialogs.h"

#include "TestEnvironment.h"
#include "TestGallery.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using pelmora::Alert;
using pelmora::WidgetDialogs;

namespace {

// Stores the result once the dialog is answered; until then the optional stays empty. The caller
// keeps the optional alive for as long as the task may still resume, because the coroutine writes
// through the pointer.
template <typename T> QCoro::Task<void> keep(QCoro::Task<T> task, std::optional<T>* out)
{
    *out = co_await task;
}

// The modal dialog that opened last, once it has the keyboard.
template <typename T = QWidget> T* shownModal()
{
    // The predicate refreshes this pointer on each poll, so it holds the last modal widget seen
    // even when the wait times out.
    QWidget* modal = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        modal = QApplication::activeModalWidget();
        return modal && modal->isVisible();
    }));
    if (!modal)
        return nullptr;
    // Not qWaitForWindowActive: a dialog counts as active as soon as its parent window is.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == modal; }));
    // Gives null if the dialog is of another type than asked for, so callers assert the result
    // before using it.
    return qobject_cast<T*>(modal);
}

// Keys go where the user's keys would go: to the widget with the keyboard focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    // With no focused widget the key goes to the dialog itself. The assertion below leaves only
    // this helper when it fails, not the calling test.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeModalWidget();
    ASSERT_TRUE(target);
    QTest::keyClick(target, key, modifiers);
}

// Runs the event loop until the answer arrives. On a timeout it records a failure and returns an
// empty value, so a 0 or an empty path counts as an answer only if that expectation held.
template <typename T> T answerOf(std::optional<T>& answer)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    return answer.value_or(T{});
}

// The markup in both texts is there to be shown literally. Return and Escape both stand for button
// 0, so tests that must tell them apart change the buttons.
Alert replaceAlert()
{
    Alert alert;
    alert.style = pelmora::AlertStyle::warning;
    alert.message = QStringLiteral("Replace current tasks with <b>this</b> backup?");
    alert.informativeText = QStringLiteral("<i>3</i> tasks");
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Replace tasks")};
    alert.returnButton = 0;
    alert.escapeButton = 0;
    return alert;
}

// Gives each test an active main window. The alerts are asked for without naming a parent, and the
// tests expect this window to be it, so it must be active before any dialog opens.
class WidgetDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window.setWindowTitle(QStringLiteral("Pelmora"));
        m_window.resize(500, 400);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }

    QWidget m_window;
    WidgetDialogs m_dialogs;
};

TEST_F(WidgetDialogsTest, ReturnChoosesTheCallersDefaultWhereverTheFocusIs)
{
    for (bool moveFocus : {false, true}) {
        SCOPED_TRACE(moveFocus ? "focus on the confirming button" : "focus as shown");
        // The window manager hands the focus back after the previous alert in its own time.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &m_window; }));
        std::optional<int> answer;
        // The call returns as soon as the coroutine waits for the user, leaving the test free to
        // operate the open alert. The task stays in scope until the answer is read.
        auto task = keep(m_dialogs.alert(replaceAlert()), &answer);
        auto* box = shownModal<QMessageBox>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->parentWidget(), &m_window);
        if (moveFocus) {
            // Qt normally lets Return press the focused push button. Here button 1 has the focus,
            // yet the answer must still be 0, the button the caller chose for Return.
            box->findChild<QPushButton*>(WidgetDialogs::buttonName(1))->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget()->objectName(), WidgetDialogs::buttonName(1));
        }
        press(Qt::Key_Return);
        EXPECT_EQ(answerOf(answer), 0);
    }
}

TEST_F(WidgetDialogsTest, AClickOnAButtonChoosesItAndEscapeCancels)
{
    std::optional<int> clicked;
    auto first = keep(m_dialogs.alert(replaceAlert()), &clicked);
    auto* box = shownModal<QMessageBox>();
    ASSERT_TRUE(box);
    QTest::mouseClick(box->findChild<QPushButton*>(WidgetDialogs::buttonName(1)), Qt::LeftButton);
    EXPECT_EQ(answerOf(clicked), 1);

    // With the buttons swapped, Escape means 1 and Return means 0, so the expected 1 cannot come
    // from the default button.
    Alert alert = replaceAlert();
    alert.buttons = {QStringLiteral("Restore"), QStringLiteral("Cancel")};
    alert.returnButton = 0;
    alert.escapeButton = 1;
    std::optional<int> escaped;
    auto second = keep(m_dialogs.alert(alert), &escaped);
    ASSERT_TRUE(shownModal<QMessageBox>());
    press(Qt::Key_Escape);
    EXPECT_EQ(answerOf(escaped), 1);
}

TEST_F(WidgetDialogsTest, TextsAreShownAsTheyAre)
{
    Alert alert = replaceAlert();
    alert.staysOnTop = true;
    std::optional<int> answer;
    auto task = keep(m_dialogs.alert(alert), &answer);
    auto* box = shownModal<QMessageBox>();
    ASSERT_TRUE(box);
    // These are the object names Qt gives the two labels inside a message box.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_TRUE(label) << name;
        // Under Qt's automatic format the tags in the texts would be taken as markup and vanish
        // from view.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text(), alert.message);
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    pelmora::test::saveGallery(box, QStringLiteral("dialogs-alert"));
    press(Qt::Key_Escape);
    EXPECT_EQ(answerOf(answer), 0);
}

TEST_F(WidgetDialogsTest, ATypedNameInTheSavePanelAnswersAJSONPath)
{
    pelmora::test::TempDir folder;
    std::optional<std::optional<QString>> answer;
    auto task = keep(m_dialogs.savePanel(QStringLiteral("Export Pelmora backup"),
                                         folder.file(QStringLiteral("Pelmora-backup-2026-03-07.json"))),
                     &answer);
    auto* panel = shownModal<QFileDialog>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Export Pelmora backup"));
    EXPECT_EQ(panel->nameFilters(), QStringList({QStringLiteral("JSON (*.json)")}));
    // The panel is expected to open with the focus in its name field, which shows the file name
    // without the folder.
    auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Pelmora-backup-2026-03-07.json"));
    pelmora::test::saveGallery(panel, QStringLiteral("dialogs-save-panel"));
    // Selecting the proposed name first makes the typed text replace it instead of being added to
    // it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("my tasks"));
    press(Qt::Key_Return);
    // The typed name has no extension; the file type adds it, so "my tasks" becomes "my
    // tasks.json" in the proposed folder.
    EXPECT_EQ(answerOf(answer), folder.file(QStringLiteral("my tasks.json")));

    // Escape is no answer at all.
    std::optional<std::optional<QString>> cancelled;
    auto second =
        keep(m_dialogs.savePanel(QStringLiteral("Export"), folder.file(QStringLiteral("x.json"))), &cancelled);
    ASSERT_TRUE(shownModal<QFileDialog>());
    press(Qt::Key_Escape);
    // The outer optional was filled, as the wait inside checks; the inner one is empty because no
    // file was chosen.
    EXPECT_EQ(answerOf(cancelled), std::nullopt);
}

TEST_F(WidgetDialogsTest, ASavePanelForAnotherTypeFiltersAndCompletesTheNameWithIt)
{
    pelmora::test::TempDir folder;
    std::optional<std::optional<QString>> answer;
    auto task = keep(m_dialogs.savePanel(QStringLiteral("Export logs"),
                                         folder.file(QStringLiteral("Pelmora-diagnostics.jsonl")),
                                         pelmora::FileType::jsonLines()),
                     &answer);
    auto* panel = shownModal<QFileDialog>();
    ASSERT_TRUE(panel);
    // The file type passed to the call drives both the filter here and the extension completed
    // below: "support" becomes "support.jsonl".
    EXPECT_EQ(panel->nameFilters(), QStringList({QStringLiteral("JSON Lines (*.jsonl)")}));
    auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(name);
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("support"));
    press(Qt::Key_Return);
    EXPECT_EQ(answerOf(answer), folder.file(QStringLiteral("support.jsonl")));
}

TEST_F(WidgetDialogsTest, TheOpenPanelAnswersAnExistingFile)
{
    pelmora::test::TempDir folder;
    const QString backup = folder.write(QStringLiteral("backup.json"), "{}");
    std::optional<std::optional<QString>> answer;
    auto task = keep(m_dialogs.openPanel(QStringLiteral("Import Pelmora backup")), &answer);
    auto* panel = shownModal<QFileDialog>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(name);
    // The whole path is typed, so the result does not depend on the folder in which the panel
    // happens to open.
    QTest::keyClicks(name, backup);
    press(Qt::Key_Return);
    EXPECT_EQ(answerOf(answer), backup);
}

// Asks through an alert; after the answer it touches itself only if it still exists.
class Caller : public QObject {
public:
    QCoro::Task<void> confirm(pelmora::Dialogs& dialogs)
    {
        // This guarded pointer lives in the coroutine's own frame, so it can still be read after
        // the object is gone, when it has turned null.
        const QPointer<Caller> self(this);
        const int answer = co_await dialogs.alert(replaceAlert());
        // Counted before the check, and in a static member, so it is valid even when the object no
        // longer exists.
        ++finishedCalls;
        if (!self)
            co_return;
        m_answer = answer;
        ++resumedIntoCaller;
    }
    static inline int finishedCalls = 0;
    static inline int resumedIntoCaller = 0;

private:
    int m_answer = -1;
};

TEST_F(WidgetDialogsTest, ACallerDeletedWhileItsAlertIsOpenIsNotResumed)
{
    // The counters are shared by all instances, so they start from zero here.
    Caller::finishedCalls = Caller::resumedIntoCaller = 0;
    auto* caller = new Caller;
    auto task = caller->confirm(m_dialogs);
    ASSERT_TRUE(shownModal<QMessageBox>());
    delete caller;
    // Deleting the caller leaves its alert open, so a key press is still needed to answer it and
    // let the coroutine finish.
    press(Qt::Key_Return);
    // Waiting for the finished call first gives the zero below its meaning: the coroutine did run
    // on, but stopped at its check.
    ASSERT_TRUE(QTest::qWaitFor([] { return Caller::finishedCalls == 1; }));
    EXPECT_EQ(Caller::resumedIntoCaller, 0);
}

TEST_F(WidgetDialogsTest, AClosedOrDeletedParentAnswersCancel)
{
    // Return still stands for button 0, so an answer of 1 shows that closing the window counts as
    // Escape and not as the default.
    Alert alert = replaceAlert();
    alert.buttons = {QStringLiteral("Restore"), QStringLiteral("Cancel")};
    alert.escapeButton = 1;
    std::optional<int> closed;
    auto first = keep(m_dialogs.alert(alert), &closed);
    ASSERT_TRUE(shownModal<QMessageBox>());
    m_window.close();
    EXPECT_EQ(answerOf(closed), 1);

    // A window that goes away takes its dialogs with it; the answer is still given, once.
    auto* sheetWindow = new QWidget;
    sheetWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheetWindow));
    // The sheet is a child of the window, so deleting the window destroys it too, without the
    // sheet ever being accepted or rejected.
    auto* sheet = new QDialog(sheetWindow);
    std::optional<int> result;
    auto second = keep(m_dialogs.showDialog(sheet), &result);
    ASSERT_TRUE(shownModal<QDialog>());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    delete sheetWindow;
    EXPECT_EQ(answerOf(result), int(QDialog::Rejected));
}

TEST_F(WidgetDialogsTest, ACallersDialogAnswersItsResult)
{
    QDialog sheet(&m_window);
    std::optional<int> result;
    auto task = keep(m_dialogs.showDialog(&sheet), &result);
    ASSERT_EQ(shownModal<QDialog>(), &sheet);
    // The value 7 is neither Accepted nor Rejected, which shows that the dialog's own result code
    // is passed on unchanged.
    sheet.done(7);
    EXPECT_EQ(answerOf(result), 7);
    // The sheet is a local of this test, so it must only be hidden after its answer, not deleted
    // by the dialogs.
    EXPECT_FALSE(sheet.isVisible());
}

} // namespace
