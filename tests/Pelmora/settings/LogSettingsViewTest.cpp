// The logs page on real widgets: the save panel it asks for, the button while the file is written, the
// outcome line, and an export that outlives its page. The file's own format is tested with the export.

#include "settings/LogSettingsView.h"

#include "EventPump.h"
#include "ScriptedDialogs.h"
#include "TestAppState.h"
#include "TestGallery.h"
#include "settings/SettingsNotice.h"
#include "ui/Appearance.h"
#include "ui/StyledButton.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Takes the log export through a chosen file, a failing write, a cancelled panel and the deletion
// of its page midway. Each test builds a LogsPage, scripts the save panel's answer and then
// clicks; the export is still running when the click returns, so events are pumped before the file
// or the outcome is read. The results are judged by the page's message, its notice, its button and
// the bytes on disk.
BundleInfo logsPageInfo()
{
    return BundleInfo(
        veltrum::JSON::Object{{QStringLiteral("CFBundleShortVersionString"), veltrum::JSON(QStringLiteral("3.2.0"))},
                              {QStringLiteral("CFBundleVersion"), veltrum::JSON(QStringLiteral("320"))}});
}

// A loaded state and its logs page in a window of settings size.
struct LogsPage {
    LogsPage() : t(TestAppState::Options{.fakeStore = true})
    {
        Theme::install();
        t.load(veltrum::TodoFile());
        page = new LogSettingsView(*t.state, logsPageInfo());
        page->resize(560, 420);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page));
    }
    // The page has no parent, so it is deleted here, before the state it refers to. If a test has
    // deleted it already, the QPointer is null and the delete does nothing.
    ~LogsPage() { delete page; }

    StyledButton* button() const { return page->findChild<StyledButton*>(QStringLiteral("exportLogsButton")); }
    SettingsNotice* notice() const { return page->findChild<SettingsNotice*>(QStringLiteral("logsMessage")); }
    void click() const { QTest::mouseClick(button(), Qt::LeftButton); }
    bool waitForExport() const
    {
        // Captured by value as a QPointer, so exporting() is not called on a deleted page; once
        // the page is gone the condition cannot become true.
        QPointer<LogSettingsView> watched(page);
        return pumpUntil([watched] { return watched && !watched->exporting(); });
    }
    static QByteArray contents(const QString& path)
    {
        // A file that is missing or cannot be opened reads as empty, which lets a test poll a path
        // before the export has created it.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestAppState t;
    TempDir out;
    ScriptedDialogs dialogs;
    QPointer<LogSettingsView> page;
};

} // namespace

TEST(LogSettingsView, ExportsToTheChosenFileWithTheButtonOffMeanwhile)
{
    LogsPage f;
    ASSERT_TRUE(f.button());
    EXPECT_TRUE(f.button()->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.button())->text(QAccessible::Name),
              QStringLiteral("Export logs"));
    EXPECT_FALSE(f.notice()->isVisible());

    const QString path = f.out.file(QStringLiteral("support.jsonl"));
    f.dialogs.answerSavePanel(path);
    f.click();
    ASSERT_EQ(f.dialogs.calls().size(), 1);
    const ScriptedDialogs::Call& panel = f.dialogs.calls()[0];
    EXPECT_EQ(panel.proposedName, QStringLiteral("Pelmora-diagnostics.jsonl"));
    EXPECT_EQ(panel.fileType, FileType::jsonLines());
    // Nothing is waited for between the click and these checks: the flag and the disabled button
    // must be in place as soon as the click returns.
    EXPECT_TRUE(f.page->exporting());
    EXPECT_FALSE(f.button()->isEnabled());
    f.click(); // disabled: no second panel
    EXPECT_EQ(f.dialogs.calls().size(), 1);

    ASSERT_TRUE(f.waitForExport());
    EXPECT_TRUE(f.button()->isEnabled());
    EXPECT_EQ(f.page->message(), QString()) << "a successful export says nothing";
    EXPECT_FALSE(f.notice()->isVisible());
    const QByteArray written = f.contents(path);
    // Build 320 comes from logsPageInfo(), so this also shows that the info given to the page
    // reaches the file.
    EXPECT_TRUE(written.startsWith("{\"accountConfigured\":false,\"build\":\"320\","));
    EXPECT_TRUE(written.endsWith("\n"));
}

TEST(LogSettingsView, AFailureStaysUntilTheNextConfirmedExport)
{
    LogsPage f;
    // No room beside this name for the new copy: the write fails for any user.
    const QString blocked = f.out.write(QString(250, u'x'), "kept\n");
    f.dialogs.answerSavePanel(blocked);
    f.click();
    ASSERT_TRUE(f.waitForExport());
    EXPECT_EQ(f.page->message(), QStringLiteral("Operation failed. Try again."));
    EXPECT_TRUE(f.notice()->isVisible());
    EXPECT_EQ(f.notice()->text(), f.page->message());
    // The old content must survive. A name of 250 characters leaves 5 under the usual limit of 255
    // bytes, too few for a longer name beside it.
    EXPECT_EQ(f.contents(blocked), QByteArray("kept\n"));
    EXPECT_TRUE(f.button()->isEnabled()) << "the user can try again at once";

    // An empty answer is a cancelled panel: no export starts, so there is nothing to wait for.
    f.dialogs.answerSavePanel(std::nullopt);
    f.click();
    EXPECT_FALSE(f.page->exporting());
    EXPECT_EQ(f.page->message(), QStringLiteral("Operation failed. Try again.")) << "cancelling keeps it";

    // The held answer waits for release(), which lets the page be examined while the panel is
    // open.
    f.dialogs.answerSavePanel(f.out.file(QStringLiteral("second.jsonl"))).held();
    f.click();
    EXPECT_EQ(f.page->message(), QStringLiteral("Operation failed. Try again.")) << "the panel is still up";
    // Stays empty if the start is never signalled, which the comparison below tells apart from a
    // message that was cleared.
    std::optional<QString> messageOnStart;
    bool finished = false;
    // Connected before release() so that the start is not missed. The message is taken at that
    // moment, because at the end a clearing on confirmation would look the same as one on success.
    QObject::connect(f.page, &LogSettingsView::exportingChanged, f.page, [&](bool exporting) {
        if (exporting)
            messageOnStart = f.page->message();
        else
            finished = true;
    });
    f.dialogs.release();
    // Waits for the signal, since waitForExport() would also be satisfied by an export that has
    // not begun.
    ASSERT_TRUE(pumpUntil([&finished] { return finished; }));
    EXPECT_EQ(messageOnStart, QString()) << "confirming clears it";
    EXPECT_EQ(f.page->message(), QString());
    EXPECT_FALSE(f.notice()->isVisible());
}

TEST(LogSettingsView, TheExportFinishesAfterThePageIsGone)
{
    LogsPage f;
    const QString path = f.out.file(QStringLiteral("support.jsonl"));
    // A marker recorded before the export starts, to be looked for in the file.
    f.t.state->log().record(QStringLiteral("app"), QStringLiteral("before_closing"));
    f.dialogs.answerSavePanel(path);
    f.click();
    ASSERT_TRUE(f.page->exporting());
    delete f.page; // the settings window closed

    // With the page gone its flag and signal are out of reach, so the file itself is polled for
    // the marker.
    ASSERT_TRUE(pumpUntil([&path] { return LogsPage::contents(path).contains("\"before_closing\""); }));
}

TEST(LogSettingsViewGallery, AFailedExportInLightAndDark)
{
    LogsPage f;
    f.dialogs.answerSavePanel(f.out.write(QString(250, u'x'), "kept\n"));
    f.click();
    ASSERT_TRUE(f.waitForExport());
    QCoreApplication::processEvents(); // the notice's row is laid out
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(f.page, scheme);
        EXPECT_FALSE(
            saveGallery(f.page, QStringLiteral("settings-logs-") +
                                    (scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light")))
                .isEmpty());
    }
    // The page is still alive here; the shared Appearance must not keep an override for it after
    // the test.
    Appearance::shared().setWindowOverride(f.page, std::nullopt);
}
