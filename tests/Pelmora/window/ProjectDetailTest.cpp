#include "window/ProjectDetail.h"
#include "QtPrinters.h"
#include "WindowFixtures.h"
#include "WindowStateHarness.h"
#include "ui/Theme.h"
#include "window/StyledButton.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

struct PaneRig {
    explicit PaneRig(int projects = 3)
    {
        Theme::install();
        veltrum::TodoFile file;
        for (int i = 0; i < projects; ++i)
            file.projects.append(
                veltrum::Project{windowId(900 + i), QStringLiteral("Project %1").arg(i), QStringLiteral("#7048C9"), i});
        file.tags = {makeTag(50, QStringLiteral("Area"), {QStringLiteral("Home")})};
        // Project 0: two open tasks (one tagged) and one done.
        for (int id : {1, 2, 3}) {
            veltrum::TodoTask t = makeTask(id, QStringLiteral("T%1").arg(id));
            t.projectId = windowId(900);
            t.done = id == 3;
            if (id == 1)
                t.tags.append(veltrum::TaskTag{windowId(50), windowId(5001)});
            file.tasks.append(t);
        }
        harness.load(file);
        harness.state->selectProject(windowId(900));
        pumpEvents();
        host.resize(320, 700);
        other = new QLineEdit(&host);
        other->setObjectName(QStringLiteral("elsewhere"));
        other->setGeometry(0, 0, 100, 20);
        pane = new ProjectDetail(*harness.state, windowId(900), &host);
        pane->setGeometry(0, 30, 320, 660);
        host.show();
        host.activateWindow();
        pumpEvents();
    }
    AppState& state() { return *harness.state; }
    QString storedName() const
    {
        for (const veltrum::Project& p : harness.state->file().projects) {
            if (p.id == windowId(900))
                return p.name;
        }
        return {};
    }
    QLineEdit* field() const { return pane->findChild<QLineEdit*>(QStringLiteral("project-name-field")); }
    QLabel* validation() const { return pane->findChild<QLabel*>(QStringLiteral("project-name-validation")); }
    void focusField()
    {
        QTest::mouseClick(field(), Qt::LeftButton);
        pumpEvents();
    }
    void focusElsewhere()
    {
        other->setFocus();
        pumpEvents();
    }

    WindowStateHarness harness;
    QWidget host;
    QLineEdit* other = nullptr;
    ProjectDetail* pane = nullptr;
};

} // namespace

TEST(ProjectDetail, CountsTakeEveryTaskOfTheProjectWhateverTheFilter)
{
    PaneRig rig;
    auto* counts = rig.pane->findChild<QLabel*>(QStringLiteral("project-counts"));
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->text(), QStringLiteral("2 open · 1 done"));
    rig.state().toggleTagFilter(windowId(50), windowId(5001));
    pumpEvents();
    EXPECT_EQ(rig.state().tasks().size(), 1);
    EXPECT_EQ(counts->text(), QStringLiteral("2 open · 1 done"));

    ProjectDetail empty(rig.state(), windowId(901));
    EXPECT_EQ(empty.findChild<QLabel*>(QStringLiteral("project-counts"))->text(), QStringLiteral("0 open · 0 done"));
}

TEST(ProjectDetail, OrderButtonsFollowTheSidebarOrder)
{
    const struct {
        int projects;
        int shown;
        bool up;
        bool down;
    } cases[] = {{3, 0, false, true}, {3, 1, true, true}, {3, 2, true, false}, {1, 0, false, false}};
    for (const auto& c : cases) {
        PaneRig rig(c.projects);
        ProjectDetail pane(rig.state(), windowId(900 + c.shown));
        EXPECT_EQ(pane.moveUpButton()->isEnabled(), c.up) << c.projects << "/" << c.shown;
        EXPECT_EQ(pane.moveDownButton()->isEnabled(), c.down) << c.projects << "/" << c.shown;
    }
    PaneRig rig;
    QTest::mouseClick(rig.pane->moveDownButton(), Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(rig.state().sortedProjects()[1].id, windowId(900));
    EXPECT_TRUE(rig.pane->moveUpButton()->isEnabled());
}

TEST(ProjectDetail, BlankNameShowsTheLineKeepsTheStoredNameAndRevertsOnFocusOut)
{
    PaneRig rig;
    EXPECT_EQ(rig.field()->text(), QStringLiteral("Project 0"));
    EXPECT_FALSE(rig.validation()->isVisible());
    rig.focusField();
    rig.field()->selectAll();
    QTest::keyClick(rig.field(), Qt::Key_Backspace);
    pumpEvents();
    EXPECT_TRUE(rig.validation()->isVisible());
    EXPECT_EQ(rig.validation()->text(), QStringLiteral("Enter a project name."));
    EXPECT_EQ(rig.storedName(), QStringLiteral("Project 0")) << "a blank name is refused";

    QTest::keyClick(rig.field(), Qt::Key_Return);
    pumpEvents();
    EXPECT_TRUE(rig.field()->hasFocus()) << "a refused Return keeps the focus";
    EXPECT_TRUE(rig.validation()->isVisible());

    rig.focusElsewhere();
    EXPECT_EQ(rig.field()->text(), QStringLiteral("Project 0"));
    EXPECT_FALSE(rig.validation()->isVisible());
}

TEST(ProjectDetail, TypedNamesAreStoredTrimmedAtOnceAndTheFieldFollowsOnFocusOut)
{
    PaneRig rig;
    rig.focusField();
    rig.field()->selectAll();
    QTest::keyClicks(rig.field(), QStringLiteral("  Work  "));
    pumpEvents();
    EXPECT_EQ(rig.storedName(), QStringLiteral("Work"));
    EXPECT_EQ(rig.field()->text(), QStringLiteral("  Work  "));

    // Return commits and ends editing.
    QTest::keyClick(rig.field(), Qt::Key_Return);
    pumpEvents();
    EXPECT_FALSE(rig.field()->hasFocus());
    EXPECT_EQ(rig.field()->text(), QStringLiteral("Work"));
}

TEST(ProjectDetail, RenamesMadeElsewhereReachTheFieldOnlyWithoutFocus)
{
    PaneRig rig;
    rig.state().renameProject(windowId(900), QStringLiteral("Renamed"));
    pumpEvents();
    EXPECT_EQ(rig.field()->text(), QStringLiteral("Renamed"));

    rig.focusField();
    QTest::keyClick(rig.field(), Qt::Key_End);
    QTest::keyClicks(rig.field(), QStringLiteral(" typed"));
    rig.state().renameProject(windowId(900), QStringLiteral("From sync"));
    pumpEvents();
    EXPECT_EQ(rig.field()->text(), QStringLiteral("Renamed typed"));
    rig.focusElsewhere();
    // Focus out stores what was typed once more and shows the stored name.
    EXPECT_EQ(rig.storedName(), QStringLiteral("Renamed typed"));
    EXPECT_EQ(rig.field()->text(), QStringLiteral("Renamed typed"));
}

TEST(ProjectDetail, DrawsNothingOnceTheProjectIsGone)
{
    PaneRig rig;
    ProjectDetail gone(rig.state(), windowId(999));
    EXPECT_FALSE(gone.showsProject());
    EXPECT_TRUE(rig.pane->showsProject());
}
