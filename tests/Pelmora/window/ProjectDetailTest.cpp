/*
 * Checks the pane that shows one project: its task counts, order buttons, name field, colour row
 * and delete button. Each test builds a PaneRig, which loads a state, selects project 0 and puts
 * its pane in a shown window next to a second field that can take the focus. Input goes in through
 * the widgets or through AppState, pumpEvents() lets the reactions run, and results are read from
 * the widgets and the stored file. Focus matters in the name tests, since field and stored name
 * may differ during an edit.
 */
#include "window/ProjectDetail.h"
#include "QtPrinters.h"
#include "WindowFixtures.h"
#include "WindowStateHarness.h"
#include "ui/Theme.h"
#include "window/DeletionBanner.h"
#include "ui/ElidedText.h"
#include "window/ProjectPalette.h"
#include "window/StateDeletionNotices.h"
#include "ui/StyledButton.h"

#include <QAccessible>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// All projects share the one colour given, and project i gets id windowId(900 + i) and order i.
// The rig's pane shows project 900, so a test for another project builds a further ProjectDetail
// on the same state.
struct PaneRig {
    explicit PaneRig(int projects = 3, const QString& color = QStringLiteral("#7048C9"))
    {
        Theme::install();
        veltrum::TodoFile file;
        for (int i = 0; i < projects; ++i)
            file.projects.append(veltrum::Project{windowId(900 + i), QStringLiteral("Project %1").arg(i), color, i});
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
        // The window has to be shown and active before a test starts, because focus and
        // isVisible() on its child widgets depend on it.
        host.show();
        host.activateWindow();
        pumpEvents();
    }
    AppState& state() { return *harness.state; }
    // Reads the state, not the widget. An empty result means project 0 is gone, which the deletion
    // test uses.
    QString storedName() const
    {
        for (const veltrum::Project& p : harness.state->file().projects) {
            if (p.id == windowId(900))
                return p.name;
        }
        return {};
    }
    QLineEdit* field() const { return pane->findChild<QLineEdit*>(QStringLiteral("projectNameField")); }
    QLabel* validation() const { return pane->findChild<QLabel*>(QStringLiteral("projectNameValidation")); }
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
    // Declared after harness and so destroyed before it: host deletes the pane as its child while
    // the state the pane refers to still exists.
    QWidget host;
    QLineEdit* other = nullptr;
    ProjectDetail* pane = nullptr;
};

} // namespace

TEST(ProjectDetail, CountsTakeEveryTaskOfTheProjectWhateverTheFilter)
{
    PaneRig rig;
    auto* counts = rig.pane->findChild<QLabel*>(QStringLiteral("projectCounts"));
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->text(), QStringLiteral("2 open · 1 done"));
    // This filter keeps just task 1, the tagged one, so tasks() shrinks to 1 while the counts must
    // still cover all three.
    rig.state().toggleTagFilter(windowId(50), windowId(5001));
    pumpEvents();
    EXPECT_EQ(rig.state().tasks().size(), 1);
    EXPECT_EQ(counts->text(), QStringLiteral("2 open · 1 done"));

    // Project 901 exists but has no tasks, so both numbers are written out as 0.
    ProjectDetail empty(rig.state(), windowId(901));
    EXPECT_EQ(empty.findChild<QLabel*>(QStringLiteral("projectCounts"))->text(), QStringLiteral("0 open · 0 done"));
}

TEST(ProjectDetail, OrderButtonsFollowTheSidebarOrder)
{
    const struct {
        int projects;
        int shown;
        bool up;
        bool down;
    } cases[] = {{3, 0, false, true}, {3, 1, true, true}, {3, 2, true, false}, {1, 0, false, false}};
    // The first position has no up, the last no down, and a lone project has neither. The rig's
    // own pane stays on project 900; the extra pane shows the position under test.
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

    // The blank text was never stored, so leaving the field brings back the stored name and hides
    // the line.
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
    // The name is stored while typing, without the outer spaces. The field keeps them during the
    // edit; if it were trimmed at each key, the space in a name of two words would vanish as soon
    // as it was typed.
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
    // The click may leave the cursor anywhere in the text; End makes sure the typing is appended.
    QTest::keyClick(rig.field(), Qt::Key_End);
    QTest::keyClicks(rig.field(), QStringLiteral(" typed"));
    // After this the state holds "From sync" while the field still shows the typed text. Leaving
    // the field writes that text back, so the local edit replaces the name set from elsewhere.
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

TEST(ProjectDetail, TheProjectsColourIsMarkedAndOnlyAnotherPaletteColourRecolours)
{
    PaneRig rig;
    const QList<PaletteSwatch*>& swatches = rig.pane->colorRow()->swatches();
    ASSERT_EQ(swatches.size(), 8);
    // Returns the position of every marked swatch, so comparing with a list of one also proves
    // that no other is marked.
    const auto marked = [&] {
        QList<int> positions;
        for (int i = 0; i < swatches.size(); ++i) {
            if (swatches[i]->isSelected())
                positions.append(i);
        }
        return positions;
    };
    EXPECT_EQ(marked(), QList<int>{0});
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(swatches[0])->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(swatches[1])->state().selected);

    // The marked colour again changes nothing: no edit, so no save is scheduled.
    ASSERT_TRUE(rig.state().pendingSaveState().isIdle());
    // Without the idle check above, a save left pending by the setup could be mistaken for one
    // caused by this click.
    QTest::mouseClick(swatches[0], Qt::LeftButton, {}, swatches[0]->rect().center());
    pumpEvents();
    EXPECT_TRUE(rig.state().pendingSaveState().isIdle());

    QTest::mouseClick(swatches[4], Qt::LeftButton, {}, swatches[4]->rect().center());
    pumpEvents();
    EXPECT_EQ(rig.state().file().projects[0].color, QStringLiteral("#2F5BBF"));
    EXPECT_EQ(marked(), QList<int>{4});
}

TEST(ProjectDetail, AColourOutsideThePaletteMarksNoSwatch)
{
    // Stored by another device or an old file: case and value as they are.
    for (const QString& color : {QStringLiteral("#7048c9"), QStringLiteral("#123456"), QStringLiteral("purple")}) {
        // The first value differs from the first swatch's #7048C9 by case alone, so the match is
        // on the exact text; the last is not even a hex value.
        PaneRig rig(1, color);
        for (PaletteSwatch* swatch : rig.pane->colorRow()->swatches())
            EXPECT_FALSE(swatch->isSelected()) << color.toStdString();
    }
}

TEST(ProjectDetail, DeleteActsAtOnceAndTheBannerUndoesIt)
{
    PaneRig rig;
    AppState* state = &rig.state();
    auto* notices = new StateDeletionNotices(state);
    auto* banner = new DeletionBanner(notices, DeletionBanner::standardDisplayDuration, rig.harness.timers, &rig.host);
    // The banner needs notices in its constructor, so the parent is set afterwards. From here host
    // owns banner and banner owns notices.
    notices->setParent(banner);
    banner->setGeometry(0, 0, 320, 120);
    pumpEvents();

    auto* remove = rig.pane->findChild<QAbstractButton*>(QStringLiteral("deleteProject"));
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
    pumpEvents();
    EXPECT_TRUE(rig.storedName().isEmpty()) << "deleted without a question";
    EXPECT_FALSE(rig.pane->showsProject());
    for (const veltrum::TodoTask& task : rig.state().file().tasks)
        EXPECT_EQ(task.projectId, std::nullopt) << "the tasks stay, without a project";
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message()->text(), QStringLiteral("Deleted project “Project 0”."));

    auto* undo = banner->findChild<StyledButton*>(QStringLiteral("undoDeletion"));
    ASSERT_NE(undo, nullptr);
    QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
    pumpEvents();
    EXPECT_EQ(rig.storedName(), QStringLiteral("Project 0"));
    // The same pane picks the project up again, and the counts show that the tasks got their
    // project back.
    EXPECT_TRUE(rig.pane->showsProject());
    EXPECT_EQ(rig.pane->countsLine()->text(), QStringLiteral("2 open · 1 done"));
}
