// The backup import with the real dialogs on a real X server: keys as the user gives them.

#include "ListsFixture.h"
#include "LoadedState.h"
#include "StateTestSupport.h"
#include "TestGallery.h"

#include "platform/WidgetDialogs.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The modal dialog that opened last, once it has the keyboard.
template <typename T> T* shownModal()
{
    QWidget* modal = nullptr;
    // EXPECT is used because ASSERT works only in functions that return void; callers test the
    // returned pointer instead.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        modal = QApplication::activeModalWidget();
        // The type is checked because the file panel may still be the active modal while the alert
        // is awaited. The window must also be active, since the test reads the application's focus
        // widget right after this.
        return qobject_cast<T*>(modal) && modal->isVisible() && QApplication::activeWindow() == modal;
    }));
    return qobject_cast<T*>(modal);
}

} // namespace

TEST(AppStateBackupAlert, ReturnCancelsTheReplacement)
{
    Theme::install();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pelmora"));
    window.resize(520, 420);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    LoadedState l(ListsFixture().file);
    // The deletion leaves something to undo and 7 of the fixture's 8 tasks. The backup drops the
    // last task instead, so both sides of the alert count 7 although they hold different tasks.
    l.s.deleteTask(l.s.file().tasks.first().id);
    const veltrum::TodoFile before = l.s.file();
    veltrum::TodoFile backup = ListsFixture().file;
    backup.tasks.removeLast();
    const QString path = l.h.folder.write(QStringLiteral("backup.json"), backup.encode());
    WidgetDialogs dialogs;
    Dialogs::setStandard(&dialogs);

    l.s.importBackup();
    auto* panel = shownModal<QFileDialog>();
    ASSERT_TRUE(panel);
    // The panel opens with the focus in its name field, so the full path can be typed there as a
    // user would type it.
    auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(name);
    QTest::keyClicks(name, path);
    QTest::keyClick(name, Qt::Key_Return);

    auto* alert = shownModal<QMessageBox>();
    ASSERT_TRUE(alert);
    auto* cancel = alert->findChild<QPushButton*>(WidgetDialogs::buttonName(0));
    auto* replace = alert->findChild<QPushButton*>(WidgetDialogs::buttonName(1));
    ASSERT_TRUE(cancel && replace);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(replace->text(), QStringLiteral("Replace tasks"));
    EXPECT_EQ(alert->defaultButton(), cancel);
    EXPECT_EQ(alert->text(), QStringLiteral("Replace current tasks with this backup?"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("This replaces 7 tasks and 2 projects with 7 tasks and 2 projects. The current saved "
                             "data will be kept as tasks.backup.json."));
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(alert, scheme);
        EXPECT_FALSE(saveGallery(alert, scheme == ColorScheme::dark ? QStringLiteral("backup-replace-alert-dark")
                                                                    : QStringLiteral("backup-replace-alert-light"))
                         .isEmpty());
    }
    Appearance::shared().setWindowOverride(alert, std::nullopt);

    // Return on the alert, wherever the focus is, cancels; the confirming button must be clicked.
    replace->setFocus(Qt::TabFocusReason);
    // In a dialog Qt normally lets the focused push button take Return, so this key would confirm
    // the replacement if the alert did not turn it into Cancel.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    pump();
    // The copy was taken after the deletion, so equality means that the import replaced nothing
    // and the deleted task did not come back either.
    EXPECT_EQ(l.s.file(), before);
    EXPECT_TRUE(l.s.canUndoDeletion());
    EXPECT_EQ(l.s.backupMessage(), std::nullopt);
    EXPECT_FALSE(l.s.isImporting());
    Dialogs::setStandard(nullptr);
}
