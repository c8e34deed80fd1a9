// Pictures of the sidebar and the New project sheet in both appearances, for looking at.

#include "TestGallery.h"
#include "WindowTestSupport.h"
#include "model/Project.h"
#include "ui/Appearance.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/Theme.h"
#include "window/NavRow.h"
#include "window/NewProjectSheet.h"
#include "window/ProjectNavRow.h"
#include "window/Sidebar.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

veltrum::TodoFile galleryFile(int projects)
{
    const QStringList names{QStringLiteral("Work"), QStringLiteral("Personal errands and a rather long name"),
                            QStringLiteral("Home")};
    veltrum::TodoFile file;
    for (int i = 0; i < projects; ++i)
        file.projects.append(makeProject(names[i], i, veltrum::Project::palette()[i]));
    file.tasks.append(makeTask(QStringLiteral("Call the bank"), std::nullopt, QStringLiteral("2025-03-05")));
    file.tasks.append(makeTask(QStringLiteral("Inbox note")));
    for (int i = 0; i < 12; ++i)
        file.tasks.append(makeTask(QStringLiteral("Task %1").arg(i),
                                   projects > 0 ? std::optional(file.projects[i % projects].id) : std::nullopt,
                                   i % 3 == 0 ? std::optional(QStringLiteral("2025-03-07")) : std::nullopt));
    file.tasks.append(makeTask(QStringLiteral("Done"), std::nullopt, std::nullopt, true));
    return file;
}

void saveBoth(QWidget* widget, const QString& name)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::shared().setWindowOverride(widget, scheme);
        pumpAll();
        const QString path = saveGallery(
            widget, name + (scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        EXPECT_FALSE(path.isEmpty()) << name.toStdString();
    }
    Appearance::shared().setWindowOverride(widget, std::nullopt);
}

} // namespace

TEST(SidebarGallery, ProjectsSelectionAndTheSheet)
{
    Theme::install();
    for (int projects : {0, 1, 3}) {
        WindowHarness harness;
        AppState& state = harness.load(galleryFile(projects));
        Sidebar sidebar(state);
        sidebar.resize(Sidebar::columnWidth, 620);
        sidebar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
        saveBoth(&sidebar, QStringLiteral("sidebar-%1-projects").arg(projects));

        if (projects == 3) {
            state.selectProject(state.sortedProjects()[1].id);
            pumpAll();
            // Keyboard focus on Inbox, a drop hovering over Home.
            keyboardFocusScope(&sidebar)->setVisible(true);
            sidebar.inboxRow()->setFocus(Qt::TabFocusReason);
            sidebar.projectRow(state.sortedProjects()[2].id)->setDropTargeted(true);
            pumpAll();
            saveBoth(&sidebar, QStringLiteral("sidebar-selected-project"));

            NewProjectSheet* sheet = sidebar.openNewProjectSheet();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
            QTest::keyClicks(sheet->nameField(), QStringLiteral("Garden"));
            saveBoth(sheet, QStringLiteral("new-project-sheet"));
            sheet->reject();
            pumpAll();
        }
    }
}
