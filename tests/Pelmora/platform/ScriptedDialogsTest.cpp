#include "ScriptedDialogs.h"

#include "RecordingDesktop.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using pelmora::Alert;
using pelmora::Dialogs;
using pelmora::test::ScriptedDialogs;

namespace {

// Awaits the task and stores its result, so an empty optional means "not answered yet". The
// pointer is written when the coroutine resumes, so its target must outlive the task. For panels T
// is itself optional: the outer level says whether an answer came, the inner one whether a path
// was chosen.
template <typename T> QCoro::Task<void> keep(QCoro::Task<T> task, std::optional<T>* out)
{
    *out = co_await task;
}

// Return stands for button 0, Cancel, so an answer of 1 in these tests can only come from the
// script, not from the default.
Alert restoreAlert()
{
    Alert alert;
    alert.message = QStringLiteral("Restore this backup?");
    alert.informativeText = QStringLiteral("3 tasks · 1 projects.");
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Restore")};
    alert.returnButton = 0;
    return alert;
}

TEST(ScriptedDialogs, AnswersExpectedCallsInOrderAndRecordsTheirTexts)
{
    ScriptedDialogs dialogs;
    // Constructing the object is enough to install it as the standard dialogs; code under test
    // needs no reference to it.
    EXPECT_EQ(&Dialogs::standard(), &dialogs);
    dialogs.answerSavePanel(QStringLiteral("/tmp/out.json")).answerAlert(1).answerOpenPanel(std::nullopt);

    std::optional<std::optional<QString>> saved;
    std::optional<int> chosen;
    std::optional<std::optional<QString>> opened;
    auto a = keep(Dialogs::standard().savePanel(QStringLiteral("Export"), QStringLiteral("b.json")), &saved);
    auto b = keep(Dialogs::standard().alert(restoreAlert()), &chosen);
    auto c = keep(Dialogs::standard().openPanel(QStringLiteral("Import")), &opened);
    // Lets resumptions already queued in the event loop run before the answers are read.
    QCoreApplication::processEvents();

    ASSERT_TRUE(saved && opened);
    EXPECT_EQ(*saved, QStringLiteral("/tmp/out.json"));
    EXPECT_EQ(chosen, 1);
    // The outer optional is filled and the inner one empty: the panel was answered, but without a
    // file.
    EXPECT_EQ(*opened, std::nullopt);
    ASSERT_EQ(dialogs.calls().size(), 3);
    EXPECT_EQ(dialogs.calls()[0].texts(),
              QStringList({QStringLiteral("save panel"), QStringLiteral("Export"), QStringLiteral("b.json")}));
    EXPECT_EQ(dialogs.calls()[0].fileType, pelmora::FileType::json()) << "JSON unless the caller names another type";
    EXPECT_EQ(dialogs.calls()[1].alert, restoreAlert());
    EXPECT_EQ(dialogs.pendingExpectations(), 0);

    // Answers may also be queued after earlier calls were served; this one becomes the fourth
    // record, at index 3.
    dialogs.answerSavePanel(QStringLiteral("/tmp/out.jsonl"));
    std::optional<std::optional<QString>> lines;
    auto d = keep(Dialogs::standard().savePanel(QStringLiteral("Export"), QStringLiteral("d.jsonl"),
                                                pelmora::FileType::jsonLines()),
                  &lines);
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.calls().size(), 4);
    EXPECT_EQ(dialogs.calls()[3].fileType, pelmora::FileType::jsonLines());
}

TEST(ScriptedDialogs, AHeldAnswerWaitsForRelease)
{
    ScriptedDialogs dialogs;
    dialogs.answerAlert(1).held();
    std::optional<int> chosen;
    auto task = keep(dialogs.alert(restoreAlert()), &chosen);
    QCoreApplication::processEvents();
    // Running events is not enough to answer a held call; it stays counted until release.
    EXPECT_FALSE(chosen);
    EXPECT_EQ(dialogs.heldCount(), 1);
    dialogs.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }));
    EXPECT_EQ(chosen, 1);
}

TEST(ScriptedDialogs, ACallersDialogIsWorkedBeforeItsResult)
{
    ScriptedDialogs dialogs;
    QDialog sheet;
    sheet.setWindowTitle(QStringLiteral("New project"));
    auto* name = new QLineEdit(&sheet);
    // The callback works on the open dialog, as a user would, before the accepted result reaches
    // the awaiting caller.
    dialogs.answerDialog(QDialog::Accepted,
                         [](QDialog* d) { d->findChild<QLineEdit*>()->setText(QStringLiteral("Garden")); });
    std::optional<int> result;
    auto task = keep(dialogs.showDialog(&sheet), &result);
    QCoreApplication::processEvents();
    EXPECT_EQ(result, int(QDialog::Accepted));
    EXPECT_EQ(name->text(), QStringLiteral("Garden"));
    EXPECT_EQ(dialogs.calls()[0].title, QStringLiteral("New project"));
}

TEST(ScriptedDialogs, AnUnexpectedCallFailsNamingItsTexts)
{
    // The macro passes only if its block produces exactly one non-fatal failure containing the
    // text. The dialogs are created inside the block so that failures reported on their
    // destruction count too.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDialogs dialogs;
            std::optional<int> chosen;
            auto task = keep(dialogs.alert(restoreAlert()), &chosen);
            EXPECT_EQ(chosen, -1); // answered as if dismissed
        },
        "unexpected alert | Restore this backup?");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDialogs dialogs;
            dialogs.answerSavePanel(QStringLiteral("/x.json"));
            std::optional<std::optional<QString>> opened;
            auto task = keep(dialogs.openPanel(QStringLiteral("Import")), &opened);
        },
        "expected save panel, got open panel | Import");
    // The temporary dies at the end of the statement with its answer unused, and that is when the
    // failure is raised.
    EXPECT_NONFATAL_FAILURE({ ScriptedDialogs().answerAlert(0); }, "expected alert was never shown");
}

TEST(RecordingDesktop, RecordsURLsAndClipboardTexts)
{
    pelmora::test::RecordingUrlOpener opener;
    pelmora::test::RecordingClipboard clipboard;
    EXPECT_TRUE(pelmora::UrlOpener::standard().open(QUrl(QStringLiteral("https://example.org/terms"))));
    opener.succeeds = false;
    EXPECT_FALSE(pelmora::UrlOpener::standard().open(QUrl(QStringLiteral("file:///x.html"))));
    pelmora::Clipboard::standard().setText(QStringLiteral("Pelmora 0.1.0"));
    // The refused URL is recorded as well: the flag changes the returned result, not the
    // recording.
    EXPECT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(clipboard.written, QStringList({QStringLiteral("Pelmora 0.1.0")}));
    EXPECT_EQ(pelmora::Clipboard::standard().text(), QStringLiteral("Pelmora 0.1.0"));
}

} // namespace
