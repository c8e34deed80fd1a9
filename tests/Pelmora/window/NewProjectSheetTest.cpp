/*
 * Drives the sheet for a new project with real mouse and key events against an AppState held by
 * the harness. Each fixture test calls open() first, which sets up the state, shows a Sidebar and
 * clicks its button, so the sheet under test is the one the sidebar made. The accessors look
 * widgets up in that sheet by object name, and results are read back from state().file(). The last
 * test skips the fixture and works on a bare ProjectPalette.
 */
#include "window/NewProjectSheet.h"
#include "WindowTestSupport.h"
#include "model/Project.h"
#include "state/AppState.h"
#include "ui/Theme.h"
#include "window/PlainSymbolButton.h"
#include "window/ProjectPalette.h"
#include "window/Sidebar.h"
#include "ui/StyledButton.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::Project;

namespace {

struct NewProjectSheetTest : ::testing::Test {
    // Must run before the accessors, since sidebar and sheet are null until then. With loaded set
    // to false the harness only builds its state and file is ignored, which gives a state that
    // refuses edits. The helpers return void because the ASSERT macros need that.
    void open(const veltrum::TodoFile& file, bool loaded = true)
    {
        Theme::install();
        if (loaded)
            harness.load(file);
        else
            harness.build();
        sidebar = std::make_unique<Sidebar>(*harness.state);
        sidebar->resize(Sidebar::columnWidth, 700);
        sidebar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
        clickNewProject();
    }

    // Assigns sheet anew at each click, so field() and create() search the sheet now open and not
    // one closed earlier.
    void clickNewProject()
    {
        QTest::mouseClick(sidebar->newProjectButton(), Qt::LeftButton);
        sheet = sidebar->newProjectSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }

    // The sidebar was built on a reference to harness.state, so it goes first, while the harness
    // is still alive.
    void TearDown() override { sidebar.reset(); }

    AppState& state() { return *harness.state; }
    QLineEdit* field() { return sheet->findChild<QLineEdit*>(QStringLiteral("projectNameField")); }
    StyledButton* create() { return sheet->findChild<StyledButton*>(QStringLiteral("createProjectButton")); }

    WindowHarness harness;
    std::unique_ptr<Sidebar> sidebar;
    // Becomes null by itself when the sheet is destroyed, which lets tests compare it with nullptr
    // after a close.
    QPointer<NewProjectSheet> sheet;
};

// Names run P0, P1 and so on, with the index as order. Colours follow the palette and wrap after
// eight: i = 8 would take palette()[0] again.
veltrum::TodoFile withProjects(int count)
{
    veltrum::TodoFile file;
    for (int i = 0; i < count; ++i)
        file.projects.append(makeProject(QStringLiteral("P%1").arg(i), i, Project::palette()[i % 8]));
    return file;
}

} // namespace

TEST_F(NewProjectSheetTest, OpensWindowModalWithAnEmptyNameTheNextColourAndTheKeyboardInTheField)
{
    open(withProjects(3));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), NewProjectSheet::sheetWidth);
    ASSERT_NE(field(), nullptr);
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Project name"));
    EXPECT_EQ(QApplication::focusWidget(), field());
    // The three loaded projects hold colours 0 to 2, so the sheet proposes index 3.
    EXPECT_EQ(sheet->color(), Project::palette()[3]);
    EXPECT_EQ(create()->text(), QStringLiteral("Create project"));
}

TEST_F(NewProjectSheetTest, BlankNameKeepsCreateDisabledAndReturnLeavesTheSheetOpen)
{
    open(withProjects(1));
    EXPECT_FALSE(create()->isEnabled());
    // Spaces alone count as blank, yet they stay in the field as typed.
    QTest::keyClicks(field(), QStringLiteral("   "));
    EXPECT_FALSE(create()->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    pumpAll();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(state().file().projects.size(), 1);
    EXPECT_EQ(field()->text(), QStringLiteral("   "));
}

TEST_F(NewProjectSheetTest, ReturnCreatesTheTrimmedProjectSelectsItAndCloses)
{
    open(withProjects(1));
    QTest::keyClicks(field(), QStringLiteral("  Garden  "));
    EXPECT_TRUE(create()->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    pumpAll();
    // Closing may destroy the sheet or just hide it; the null test comes first so that a destroyed
    // sheet is not dereferenced.
    EXPECT_TRUE(sheet == nullptr || !sheet->isVisible());
    ASSERT_EQ(state().file().projects.size(), 2);
    // The new project is expected at the end of the list, after P0. P0 holds colour 0, so this one
    // gets colour 1.
    const Project& garden = state().file().projects.last();
    EXPECT_EQ(garden.name, QStringLiteral("Garden"));
    EXPECT_EQ(garden.color, Project::palette()[1]);
    EXPECT_EQ(state().selection(), ListSelection::project(garden.id));
    EXPECT_EQ(sidebar->newProjectSheet(), nullptr);
}

TEST_F(NewProjectSheetTest, WithEightProjectsTheFirstColourIsPreselectedAndAnotherSwatchWins)
{
    open(withProjects(8));
    // All eight colours are in use here, and the proposal is index 0 again.
    EXPECT_EQ(sheet->color(), Project::palette()[0]);
    auto* palette = sheet->findChild<ProjectPalette*>(QStringLiteral("projectPalette"));
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->swatches()[0]->isSelected());

    PaletteSwatch* teal = palette->swatches()[2];
    QTest::mouseClick(teal, Qt::LeftButton, {}, teal->rect().center());
    EXPECT_EQ(sheet->color(), Project::palette()[2]);
    EXPECT_TRUE(teal->isSelected());
    EXPECT_FALSE(palette->swatches()[0]->isSelected());

    QTest::keyClicks(field(), QStringLiteral("Ninth"));
    QTest::mouseClick(create(), Qt::LeftButton);
    pumpAll();
    ASSERT_EQ(state().file().projects.size(), 9);
    // Index 2 is the clicked swatch; the proposal would have stored index 0.
    EXPECT_EQ(state().file().projects.last().color, Project::palette()[2]);
}

TEST_F(NewProjectSheetTest, CancelCreatesNothingAndReopeningStartsEmpty)
{
    open(withProjects(2));
    QTest::keyClicks(field(), QStringLiteral("Draft"));
    auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    pumpAll();
    EXPECT_EQ(state().file().projects.size(), 2);
    EXPECT_EQ(sidebar->newProjectSheet(), nullptr);

    clickNewProject();
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), field());
}

TEST_F(NewProjectSheetTest, RefusedWhileEditingIsImpossibleStaysOpenWithoutAMessage)
{
    open(veltrum::TodoFile{}, /*loaded=*/false);
    ASSERT_FALSE(state().canEdit());
    QTest::keyClicks(field(), QStringLiteral("Garden"));
    // The name is valid, so it is the state's refusal that keeps the sheet open, and the typed
    // name must survive it.
    QTest::mouseClick(create(), Qt::LeftButton);
    pumpAll();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(field()->text(), QStringLiteral("Garden"));
    EXPECT_TRUE(state().file().projects.isEmpty());
}

TEST(ProjectPalette, SwatchesAreNamedInPaletteOrderAndOnlyTheExactColourIsMarked)
{
    ProjectPalette palette;
    const QStringList expected{QStringLiteral("Purple"), QStringLiteral("Orange"), QStringLiteral("Teal"),
                               QStringLiteral("Red"),    QStringLiteral("Blue"),   QStringLiteral("Pink"),
                               QStringLiteral("Green"),  QStringLiteral("Gray")};
    ASSERT_EQ(palette.swatches().size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(palette.swatches()[i]->color(), Project::palette()[i]);
        EXPECT_EQ(palette.swatches()[i]->accessibleName(), expected[i]);
    }

    // This string is palette()[5], Pink; swatch 4 is checked as a neighbour that must stay
    // unmarked.
    palette.setSelection(QStringLiteral("#B4307A"));
    QAccessibleInterface* pink = QAccessible::queryAccessibleInterface(palette.swatches()[5]);
    EXPECT_TRUE(pink->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(palette.swatches()[4])->state().selected);

    // Case matters, and a colour outside the palette marks nothing.
    for (const QString& unmarked : {QStringLiteral("#b4307a"), QStringLiteral("#123456")}) {
        palette.setSelection(unmarked);
        for (PaletteSwatch* swatch : palette.swatches())
            EXPECT_FALSE(swatch->isSelected()) << unmarked.toStdString();
    }

    QStringList chosen;
    QObject::connect(&palette, &ProjectPalette::chosen, [&chosen](const QString& color) { chosen.append(color); });
    palette.show();
    PaletteSwatch* red = palette.swatches()[3];
    QTest::mouseClick(red, Qt::LeftButton, {}, red->rect().center());
    // The corner of the square lies outside the circle.
    QTest::mouseClick(red, Qt::LeftButton, {}, QPoint(1, 1));
    // Two clicks but one entry: the centre click reports the colour of Red, the corner click
    // reports nothing.
    EXPECT_EQ(chosen, QStringList{Project::palette()[3]});
}
