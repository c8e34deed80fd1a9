// The backup page over a real state whose store answers when the test says: what is enabled while loading,
// importing and during a guest transfer, the recovery card after a failed load, and the outcome notice.

#include "settings/BackupSettingsPage.h"
#include "EventPump.h"
#include "ScriptedDialogs.h"
#include "TestAppState.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsNotice.h"
#include "settings/SettingsText.h"
#include "storage/StoreError.h"
#include "ui/StyledButton.h"
#include "ui/Theme.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Handling one event may post another, so the queue is gone through five times. Used after steps
// whose effect on the page has no single condition to wait for.
void pumpBackupPage()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Three open tasks with newly generated ids, so two calls give files that share titles but no
// task.
veltrum::TodoFile backupPageFile()
{
    veltrum::TodoFile file;
    for (int i = 0; i < 3; ++i) {
        veltrum::TodoTask task;
        task.id = veltrum::Uuid::generate();
        task.title = QStringLiteral("Task %1").arg(i);
        file.tasks.append(task);
    }
    return file;
}

// Holds a page over a state whose store and sync controller are fakes. The page is not made with
// the fixture: tests call showPage() when the state is as they want it.
struct BackupFixture {
    BackupFixture() : app(stateOptions())
    {
        Theme::install();
        app.build();
    }

    // The page refers to the state, so it has to go while the state still exists. Calls that are
    // still waiting at the fakes are then given up, as no test will answer them any more.
    ~BackupFixture()
    {
        page.reset();
        app.store->abandonPending();
        app.sync->abandonHeld();
    }

    // Static because it runs in the initializer of app, before the fixture's members exist.
    static TestAppState::Options stateOptions()
    {
        TestAppState::Options options;
        options.fakeStore = true;
        options.withSync = true;
        options.withAccount = true;
        return options;
    }

    // Waits until the window is on screen, since the tests check visibility and send mouse events.
    // A failed assertion returns from this helper only.
    void showPage()
    {
        page = std::make_unique<BackupSettingsPage>(*app.state, nullptr);
        page->resize(560, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    // Sends a real mouse event to the middle of the button, so a disabled button would not react,
    // as it would not for a user.
    void click(QAbstractButton* button)
    {
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        pumpBackupPage();
    }

    // Searches only the card's content, so buttons elsewhere on the page are left out, and keeps
    // the order in which they are found.
    QStringList recoveryButtons() const
    {
        QStringList texts;
        for (StyledButton* button : page->recoveryCard()->content()->findChildren<StyledButton*>())
            texts.append(button->text());
        return texts;
    }

    TestAppState app;
    std::unique_ptr<BackupSettingsPage> page;
};

} // namespace

TEST(BackupSettingsPage, ExportAndImportWaitForTheLoadAndImportWaitsForAGuestTransfer)
{
    BackupFixture f;
    f.showPage();
    // The load stops at the fake store, which leaves the state loading until completeLoad() is
    // called.
    QCoro::Task<void> loading = f.app.state->load();
    pumpBackupPage();
    ASSERT_EQ(f.app.store->pendingLoads(), 1);
    EXPECT_FALSE(f.page->exportButton()->isEnabled());
    EXPECT_FALSE(f.page->importButton()->isEnabled());

    f.app.store->completeLoad(backupPageFile());
    ASSERT_TRUE(pumpUntil([&] { return !f.app.state->isLoading(); }));
    pumpBackupPage();
    EXPECT_TRUE(f.page->exportButton()->isEnabled());
    EXPECT_TRUE(f.page->importButton()->isEnabled());

    f.app.sync->setBlocksEditsForGuestMigration(true);
    pumpBackupPage();
    // A guest transfer holds back the import only; the export remains available throughout.
    EXPECT_TRUE(f.page->exportButton()->isEnabled());
    EXPECT_FALSE(f.page->importButton()->isEnabled());
    f.app.sync->setBlocksEditsForGuestMigration(false);
    pumpBackupPage();
    EXPECT_TRUE(f.page->importButton()->isEnabled());
}

TEST(BackupSettingsPage, BothToolsWaitWhileABackupIsImported)
{
    BackupFixture f;
    f.app.load(backupPageFile());
    // Switched off after the load and before the import, so the import has to wait at its save
    // until completeSave() and the page can be looked at meanwhile.
    f.app.store->setAutomaticSaves(false);
    f.showPage();
    const QString backup = f.app.folder.write(QStringLiteral("backup.json"), backupPageFile().encode());
    ScriptedDialogs dialogs;
    // The answers have to be in place before the click, because the dialogs that use them open as
    // its result.
    dialogs.answerOpenPanel(backup).answerAlert(1);
    f.click(f.page->importButton());
    ASSERT_TRUE(pumpUntil([&] { return f.app.state->isImporting(); }));
    pumpBackupPage();
    EXPECT_FALSE(f.page->exportButton()->isEnabled());
    EXPECT_FALSE(f.page->importButton()->isEnabled());

    // The import is known to be waiting at the store only when its save is pending; completing a
    // save earlier would find nothing to complete.
    ASSERT_TRUE(pumpUntil([&] { return f.app.store->pendingSaves() == 1; }));
    f.app.store->completeSave();
    ASSERT_TRUE(pumpUntil([&] { return !f.app.state->isImporting(); }));
    pumpBackupPage();
    EXPECT_TRUE(f.page->exportButton()->isEnabled());
    EXPECT_TRUE(f.page->importButton()->isEnabled());
}

TEST(BackupSettingsPage, AFailedLoadOffersRecoveryUntilARetrySucceeds)
{
    BackupFixture f;
    f.showPage();
    EXPECT_FALSE(f.page->recoveryCard()->isVisible());
    QCoro::Task<void> loading = f.app.state->load();
    pumpBackupPage();
    // The load ends with an error instead of a file. The card depends on the state's loadError, so
    // the test waits for that before it looks at the page.
    f.app.store->failLoad(std::make_exception_ptr(veltrum::StoreError::changedOnDisk()));
    ASSERT_TRUE(pumpUntil([&] { return f.app.state->loadError().has_value(); }));
    pumpBackupPage();
    ASSERT_TRUE(f.page->recoveryCard()->isVisible());
    EXPECT_EQ(f.page->recoveryCard()->titleLabel()->text(), QStringLiteral("Data recovery"));
    EXPECT_EQ(f.recoveryButtons(),
              (QStringList{"Export original data", "Restore rolling backup", "Choose recovery backup", "Retry"}));
    for (StyledButton* button : f.page->recoveryCard()->content()->findChildren<StyledButton*>())
        EXPECT_TRUE(button->isEnabled()) << qPrintable(button->text());

    // Counted before the click, so the check afterwards proves that Retry starts exactly one
    // further load.
    const int loadsBefore = f.app.store->loadCalls();
    f.click(f.page->recoveryCard()->content()->findChild<StyledButton*>(QStringLiteral("retryLoadButton")));
    ASSERT_TRUE(pumpUntil([&] { return f.app.store->pendingLoads() == 1; }));
    EXPECT_EQ(f.app.store->loadCalls(), loadsBefore + 1);
    f.app.store->completeLoad(backupPageFile());
    // The card may go only when the retry has succeeded and the error is cleared, not as soon as
    // the button is pressed.
    ASSERT_TRUE(pumpUntil([&] { return !f.app.state->loadError().has_value(); }));
    pumpBackupPage();
    EXPECT_FALSE(f.page->recoveryCard()->isVisible());
}

TEST(BackupSettingsPage, AnExportsOutcomeShowsAsSelectableHintText)
{
    BackupFixture f;
    f.app.load(backupPageFile());
    f.showPage();
    EXPECT_FALSE(f.page->outcomeNotice()->isVisible());

    const QString destination = f.app.folder.file(QStringLiteral("Pelmora backup.json"));
    ScriptedDialogs dialogs;
    dialogs.answerSavePanel(destination);
    f.click(f.page->exportButton());
    ASSERT_TRUE(pumpUntil([&] { return f.app.state->backupMessage().has_value(); }));
    pumpBackupPage();
    SettingsNotice* notice = f.page->outcomeNotice();
    ASSERT_TRUE(notice->isVisible());
    // The notice names the file without its folder; the 3 is the number of tasks in
    // backupPageFile().
    EXPECT_EQ(notice->text(), QStringLiteral("Exported 3 tasks to Pelmora backup.json."));
    EXPECT_FALSE(notice->isError());
    EXPECT_EQ(notice->symbol(), QStringLiteral("info.circle"));
    EXPECT_TRUE(notice->textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // With plain text, characters in a file name that look like markup are shown as they are and
    // not interpreted.
    EXPECT_EQ(notice->textLabel()->textFormat(), Qt::PlainText);
}
