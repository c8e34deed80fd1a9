/*
 * Drives the tag management sheet with simulated clicks and keys, and compares what its widgets
 * show with the tags stored in the state and the deletions reported to its callback. The fixture
 * puts the same three tags and three tasks into the state before each test, and showSheet() then
 * builds a sheet over that state. Widgets are found by object name, some of which end in the
 * upper-case id of a tag or value. Changes that reach the sheet through queued work are looked for
 * after pump() or settle(), while edits to the state can be read back at once.
 */
#include "tags/ManageTags.h"

#include "TagStateFixture.h"
#include "TestGallery.h"
#include "model/Project.h"
#include "tags/TagManagementCard.h"
#include "tags/TagNameField.h"
#include "tags/TagValueChip.h"
#include "ui/Appearance.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/Theme.h"
#include "window/DeletionBanner.h"
#include "ui/ElidedText.h"
#include "ui/Popover.h"
#include "window/StateDeletionNotices.h"
#include "ui/StyledButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Tag;
using veltrum::TaskTag;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Counts pieces, not characters: a base letter with a combining accent, repeated 33 times, gives
// 66 UTF-16 units but 33 perceived characters.
QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Area (Home, Work, Errands), Energy (Low, High) and Empty; one open and one done task carry Area, one of
// them Energy as well, and a third task carries nothing.
class ManageTagsTest : public TagStateFixture {
protected:
    void SetUp() override
    {
        area = makeTag(QStringLiteral("Area"), QStringLiteral("#2F5BBF"), 0,
                       {QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Errands")});
        energy = makeTag(QStringLiteral("Energy"), QStringLiteral("#B4307A"), 1,
                         {QStringLiteral("Low"), QStringLiteral("High")});
        empty = makeTag(QStringLiteral("Empty"), QStringLiteral("#1F8A7A"), 2, {});
        // Each TaskTag pairs a tag's id with the id of one of its values: Plan carries Area/Work
        // and Energy/Low, Done carries Area/Home. Later counts depend on this: deleting Work takes
        // Area from Plan but not from Done.
        TodoTask open = makeTask(QStringLiteral("Plan"),
                                 {TaskTag{area.id, area.values[1].id}, TaskTag{energy.id, energy.values[0].id}});
        TodoTask done = makeTask(QStringLiteral("Done"), {TaskTag{area.id, area.values[0].id}});
        done.done = true;
        done.doneAt = done.createdAt;
        TodoFile file;
        // Listed out of their order numbers 0, 1, 2, so cards shown in file order would fail the
        // order test.
        file.tags = {energy, empty, area};
        file.tasks = {open, done, makeTask(QStringLiteral("Bare"))};
        // The qualified name is needed because the local task called open hides the inherited
        // method.
        TagStateFixture::open(file);
    }

    ManageTags* showSheet()
    {
        // The callback just records what the sheet asks to delete. The state stays as it was, so
        // the card and chip remain usable after a click on a delete button.
        sheet = std::make_unique<ManageTags>(state.get(), [this](const Uuid& tag, const std::optional<Uuid>& value) {
            deletions.append({tag, value});
        });
        activate(sheet.get());
        pump();
        return sheet.get();
    }

    template <typename T = QWidget> T* child(QWidget* in, const QString& name) const
    {
        // The search goes through all descendants. A missing widget is reported by name and null
        // is still returned, because a fatal assertion cannot be used in a function that returns a
        // value.
        T* found = in->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    TagManagementCard* card(const Tag& tag) const { return sheet->card(tag.id); }
    QString countText(const Tag& tag) const { return child<QLabel>(card(tag), QStringLiteral("taskCount"))->text(); }
    QAbstractButton* moveUp(const Tag& tag) const
    {
        return child<QAbstractButton>(card(tag), QStringLiteral("moveTagUp"));
    }
    // The index refers to the values of the tag passed in, normally the fixture's own copy.
    // Because the lookup goes by id, chip(area, 2) still finds the same value after it was
    // renamed.
    TagValueChip* chip(const Tag& tag, int value) const
    {
        return child<TagValueChip>(card(tag), QStringLiteral("valueChip-") + tag.values[value].id.upper());
    }
    // A click where a chip shows its name, or its delete button, whether or not the controls exist yet.
    static void clickName(TagValueChip* chip)
    {
        QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(10, chip->height() / 2));
    }
    static void clickDelete(TagValueChip* chip)
    {
        // Measured from the right edge, so the point follows the chip's width: a chip 100 px wide
        // is clicked at x = 84.
        QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(chip->width() - 7 - 9, chip->height() / 2));
    }
    QLineEdit* newTagField() const { return child<QLineEdit>(sheet.get(), QStringLiteral("newTagField")); }
    bool showsMessage() const { return child(sheet.get(), QStringLiteral("newTagMessage"))->isVisible(); }
    void typeNewTag(const QString& text)
    {
        click(newTagField());
        // Emptied before typing, so the text replaces an earlier draft. With an empty argument the
        // call just focuses and empties the field.
        newTagField()->clear();
        QTest::keyClicks(newTagField(), text);
    }
    // The distance from the focused card's value editor bottom to the viewport's bottom edge.
    int editorGap(const Tag& tag) const { return editorGap(tag.id); }
    int editorGap(const Uuid& id) const
    {
        QWidget* editor = sheet->card(id)->valueEditor();
        QWidget* viewport = sheet->tagList()->viewport();
        // Zero means the two bottom edges meet, a positive result that the editor ends above the
        // viewport's edge, a negative one that it is cut off. With a viewport 300 px high and the
        // editor's bottom at y = 280, the gap is 20.
        return viewport->height() - editor->mapTo(viewport, QPoint(0, editor->height())).y();
    }
    void settle()
    {
        // Work handled in one round can queue more, such as a layout or focus change after a
        // rebuilt card, so several rounds are run instead of a single pump().
        for (int i = 0; i < 5; ++i) {
            pump();
            QTest::qWait(0);
        }
    }

    // Copies from before any edit. They supply ids and original names, while stored() gives the
    // tag as the state has it now.
    Tag area, energy, empty;
    // A member of the derived class, so it is destroyed before the members inherited from the
    // fixture's base.
    std::unique_ptr<ManageTags> sheet;
    // An entry without a value stands for the deletion of the whole tag.
    QList<std::pair<Uuid, std::optional<Uuid>>> deletions;
};

TEST_F(ManageTagsTest, CardsFollowTheDisplayOrderAndMoveUpKeepsTheCards)
{
    showSheet();
    EXPECT_EQ(sheet->cards(), (QList<TagManagementCard*>{card(area), card(energy), card(empty)}));
    // The first card has nothing above it to change places with, so its button is disabled.
    EXPECT_FALSE(moveUp(area)->isEnabled());
    EXPECT_TRUE(moveUp(energy)->isEnabled());
    // Remembered before the move: comparing this pointer afterwards shows that the card was moved
    // and not built again.
    TagManagementCard* energyCard = card(energy);

    click(moveUp(energy));
    pump();
    EXPECT_EQ(sheet->cards(), (QList<TagManagementCard*>{energyCard, card(area), card(empty)}))
        << "the same card, moved";
    // The two cards have changed places, and with them the one that can go no further up.
    EXPECT_FALSE(moveUp(energy)->isEnabled());
    EXPECT_TRUE(moveUp(area)->isEnabled());
    EXPECT_FALSE(child(sheet.get(), QStringLiteral("noTags"))->isVisible());
}

TEST_F(ManageTagsTest, CountsEachTaskOnceOpenOrDoneInTheRightPluralForm)
{
    showSheet();
    // Plan is open and Done is finished, and both count towards Area; the task Bare counts towards
    // no tag.
    EXPECT_EQ(countText(area), QStringLiteral("2 tasks"));
    EXPECT_EQ(countText(energy), QStringLiteral("1 task"));
    EXPECT_EQ(countText(empty), QStringLiteral("0 tasks"));

    TodoFile twice;
    twice.tasks = {
        makeTask(QStringLiteral("x"), {TaskTag{area.id, area.values[0].id}, TaskTag{area.id, area.values[1].id}})};
    // One task holds both Home and Work, yet Area gets 1 and not 2, because tasks are counted and
    // not their values. The function works on a bare file, so this case needs no sheet.
    EXPECT_EQ(TagManagementCard::taskCounts(twice).value(area.id), 1);
}

TEST_F(ManageTagsTest, SwatchesMarkOnlyTheExactColourAndAClickRecolours)
{
    const QStringList& palette = veltrum::Project::palette();
    struct Case {
        const char* what;
        QString stored;
        int checked; // 1-based, 0 for none
    };
    // A swatch is marked on an exact match of the stored text. The second case flips the letter
    // case of the same palette entry, whichever case the palette uses, and expects no mark at all.
    const QList<Case> cases = {
        {"palette entry", palette[2], 3},
        {"other letter case", palette[2].toLower() == palette[2] ? palette[2].toUpper() : palette[2].toLower(), 0},
        {"not a colour", QStringLiteral("##123456"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of the current file, in which the colour picked in the previous pass is
        // overwritten with this case's text.
        TodoFile file = state->file();
        for (Tag& tag : file.tags) {
            if (tag.id == area.id)
                tag.color = c.stored;
        }
        open(file);
        showSheet();
        click(child<QAbstractButton>(card(area), QStringLiteral("changeColor")));
        Popover* popover = card(area)->colorPopover();
        ASSERT_NE(popover, nullptr);
        EXPECT_TRUE(card(area)->pickingColor());
        for (int i = 1; i <= palette.size(); ++i) {
            auto* swatch = child<QAbstractButton>(popover, QStringLiteral("swatch-%1").arg(i));
            EXPECT_EQ(swatch->accessibleName(), QStringLiteral("Change color %1").arg(i));
            // The checkmark is the only white in a swatch.
            const QImage image = swatch->grab().toImage();
            // Both loops stop at the first white pixel found.
            bool white = false;
            for (int y = 0; y < image.height() && !white; ++y) {
                for (int x = 0; x < image.width() && !white; ++x)
                    white = image.pixelColor(x, y) == QColor(Qt::white);
            }
            // With palette[2] stored, i == 3 is the one swatch that must contain white; a checked
            // value of 0 matches no i, so no swatch may.
            EXPECT_EQ(white, i == c.checked) << i;
        }
        // Swatch names count from 1, so swatch-5 stores palette[4]. Picking a colour also closes
        // the popover.
        click(child<QAbstractButton>(popover, QStringLiteral("swatch-5")));
        EXPECT_FALSE(card(area)->pickingColor());
        EXPECT_EQ(stored(area.id)->color, palette[4]);
        // Destroyed before the next pass opens its file, so each case meets a new sheet with no
        // popover open.
        sheet.reset();
    }
}

TEST_F(ManageTagsTest, ARefusedValueKeepsTextAndMessageUntilAnAddSucceeds)
{
    showSheet();
    QLineEdit* add = card(area)->addField();
    QWidget* message = child(card(area), QStringLiteral("addValueMessage"));
    click(add);
    // Three refusals: a blank name, one that equals Home except for letter case, and one of 33
    // characters, one more than the 32 that are accepted.
    for (const QString& refused : {QStringLiteral("   "), QStringLiteral("hOME"), repeated(QStringLiteral("x"), 33)}) {
        add->clear();
        QTest::keyClicks(add, refused);
        QTest::keyClick(add, Qt::Key_Return);
        EXPECT_TRUE(message->isVisible());
        // The refused text is kept exactly as typed, blanks included, so it can be corrected.
        EXPECT_EQ(add->text(), refused);
    }
    add->clear();
    // The surrounding blanks are trimmed when the value is stored, as the check for "Garden" below
    // shows.
    QTest::keyClicks(add, QStringLiteral("  Garden "));
    EXPECT_TRUE(message->isVisible()) << "editing does not hide the message";
    QTest::keyClick(add, Qt::Key_Return);
    EXPECT_FALSE(message->isVisible());
    EXPECT_TRUE(add->text().isEmpty());
    EXPECT_TRUE(add->hasFocus()) << "ready for the next value";
    EXPECT_EQ(stored(area.id)->values.last().name, QStringLiteral("Garden"));
    // The state has the new value straight away; its chip is looked for after the queued change
    // signal has run.
    pump();
    EXPECT_NE(card(area)->findChild<QWidget*>(QStringLiteral("valueChip-") + stored(area.id)->values.last().id.upper()),
              nullptr);
}

TEST_F(ManageTagsTest, RenamingAValueInItsChipAndDeletingTakeOneClick)
{
    showSheet();
    // The local variable hides the method of the same name, hence the explicit this.
    TagValueChip* chip = this->chip(area, 2);
    clickName(chip);
    auto* input = child<QLineEdit>(chip, QStringLiteral("nameInput"));
    EXPECT_TRUE(input->hasFocus()) << "the first click on a chip lands in its name";
    // The click put the cursor somewhere inside the name; End makes sure the typed text is
    // appended.
    QTest::keyClick(input, Qt::Key_End);
    QTest::keyClicks(input, QStringLiteral(" run"));
    // No Return was pressed: the rename is stored while typing.
    EXPECT_EQ(stored(area.id)->values[2].name, QStringLiteral("Errands run"));

    auto* deleteButton = child<QAbstractButton>(card(area), QStringLiteral("deleteTag-") + area.id.upper());
    EXPECT_EQ(deleteButton->accessibleName(), QStringLiteral("Delete tag"));
    click(deleteButton);
    auto* deleteValue = child<QAbstractButton>(chip, QStringLiteral("deleteValue"));
    // The button's accessible name already carries the renamed value, although no events were
    // pumped in between.
    EXPECT_EQ(deleteValue->accessibleName(), QStringLiteral("Delete value: Errands run"));
    click(deleteValue);
    // Deletions arrive in click order, first the whole tag and then its third value. Both clicks
    // were possible because the callback removes nothing.
    EXPECT_EQ(deletions,
              (QList<std::pair<Uuid, std::optional<Uuid>>>{{area.id, std::nullopt}, {area.id, area.values[2].id}}));

    // The tag's name field renames on each keystroke; the delete button keeps its name.
    auto* name = child<QLineEdit>(child(card(area), QStringLiteral("tagNameField")), QStringLiteral("nameInput"));
    click(name);
    QTest::keyClicks(name, QStringLiteral("s"));
    pump();
    EXPECT_EQ(stored(area.id)->name, QStringLiteral("Areas"));
    // Comparing pointers shows that the rename updated the existing card and did not replace its
    // button.
    EXPECT_EQ(card(area)->findChild<QAbstractButton*>(QStringLiteral("deleteTag-") + area.id.upper()), deleteButton);
}

// Deleting through the program's own path: the state's deletion, announced in the sheet's banner with Undo.
TEST_F(ManageTagsTest, DeletingTakesOneClickAndUndoBringsBackAFreshCard)
{
    AppState* target = state.get();
    // Unlike the sheet from showSheet(), this one carries deletions out in the state, so cards and
    // chips really disappear.
    sheet = std::make_unique<ManageTags>(
        target, [target](const Uuid& tag, const std::optional<Uuid>& value) { target->deleteTag(tag, value); });
    auto* notices = new StateDeletionNotices(target);
    // The manual timer source is not advanced anywhere in this test, so the banner's display time
    // cannot run out before Undo is clicked.
    auto* banner = new DeletionBanner(notices, DeletionBanner::standardDisplayDuration,
                                      std::make_shared<veltrum::ManualTimerSource>());
    // The banner needs the notices in its constructor, so they are parented to it afterwards and
    // are then destroyed together with it.
    notices->setParent(banner);
    sheet->setBanner(banner);
    activate(sheet.get());
    pump();
    EXPECT_FALSE(banner->isVisible());

    // A value, with one click on its chip's button; the click hands the focus to no other value's name.
    clickDelete(chip(area, 1));
    pump();
    EXPECT_EQ(stored(area.id)->values.size(), 2);
    // The cast gives null both when nothing has the focus and when something other than a line
    // edit has it; either is accepted here.
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message()->text().toStdString(), "Deleted tag value “Work”.");

    // The card in a state of its own when its tag goes: a refused value kept with its message.
    QLineEdit* add = card(area)->addField();
    click(add);
    // Home is still among the values, so this name is refused and leaves a draft, a message and an
    // error on the card.
    QTest::keyClicks(add, QStringLiteral("home"));
    QTest::keyClick(add, Qt::Key_Return);
    ASSERT_TRUE(card(area)->error());

    click(child<QAbstractButton>(card(area), QStringLiteral("deleteTag-") + area.id.upper()));
    pump();
    EXPECT_FALSE(stored(area.id).has_value());
    EXPECT_EQ(sheet->card(area.id), nullptr);
    // Energy and Empty are left.
    EXPECT_EQ(sheet->cards().size(), 2);
    EXPECT_EQ(banner->message()->text().toStdString(), "Deleted tag “Area”.");

    QTest::mouseClick(banner->undoButton(), Qt::LeftButton, {}, banner->undoButton()->rect().center());
    pump();
    ASSERT_TRUE(stored(area.id).has_value());
    // Undo reverses the latest deletion alone: Home and Errands return with the tag, Work stays
    // deleted.
    EXPECT_EQ(stored(area.id)->values.size(), 2) << "only the tag's deletion is undone";
    EXPECT_FALSE(banner->isVisible());
    // The card was destroyed with its tag, so this is a new one, and the checks below make sure
    // that the refused draft and its error did not come back with it.
    TagManagementCard* back = sheet->card(area.id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(sheet->cards().first(), back) << "back in its place";
    EXPECT_FALSE(back->error());
    EXPECT_TRUE(back->valueDraft().isEmpty());
    EXPECT_TRUE(back->addField()->text().isEmpty());
    EXPECT_FALSE(child(back, QStringLiteral("addValueMessage"))->isVisible());
    // The open task lost its value "Work" with that value; the done one carries the tag again.
    EXPECT_EQ(countText(area).toStdString(), "1 task");
    EXPECT_EQ(child<QLineEdit>(child(back, QStringLiteral("tagNameField")), QStringLiteral("nameInput"))->text(),
              QStringLiteral("Area"));
}

// Chips start as pictures and turn into their controls when reached; neither the look nor Tab tells.
TEST_F(ManageTagsTest, ValueChipsBecomeControlsWhenReached)
{
    // One name longer than its field: both ways show its start.
    ASSERT_TRUE(state->renameTagValue(area.values[0].id, area.id, QString(32, QLatin1Char('W'))));
    // The chips tested are the 32-character name set above and the short name Work.
    showSheet();
    for (const int value : {0, 1}) {
        SCOPED_TRACE(value);
        TagValueChip* shown = chip(area, value);
        ASSERT_FALSE(shown->isLive());
        // The picture has to be taken before makeLive(), since the chip does not show it
        // afterwards.
        const QImage picture = shown->grab().toImage();
        shown->makeLive();
        settle();
        const QImage live = shown->grab().toImage();
        ASSERT_EQ(live.size(), picture.size());
        // Text drawn through a pixmap may shade a stray edge pixel differently; a shifted or missing part
        // changes hundreds.
        int differing = 0;
        for (int y = 0; y < live.height(); ++y) {
            for (int x = 0; x < live.width(); ++x) {
                const QColor a = live.pixelColor(x, y);
                const QColor b = picture.pixelColor(x, y);
                // A pixel counts once if its largest channel difference exceeds 8: a red value off
                // by 8 is ignored, one off by 9 counts, and three channels off by 9 still add just
                // 1.
                differing += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                       std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())}) > 8;
            }
        }
        EXPECT_LE(differing, 4);
        EXPECT_EQ(child<QLineEdit>(shown, QStringLiteral("nameInput"))->accessibleName(), QStringLiteral("Value name"));
    }

    // Tab from the tag's name through every value's name and button to the add field, and back.
    const auto where = [] {
        QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr)
            return QString();
        // Climbs from the focused control to the chip around it and puts the value's name in
        // front, as in "Low/nameInput". Controls outside a chip have no such owner and give their
        // plain object name.
        for (QWidget* up = focused->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* owner = qobject_cast<TagValueChip*>(up))
                return owner->name() + QLatin1Char('/') + focused->objectName();
        }
        return focused->objectName();
    };
    click(child<QLineEdit>(child(card(energy), QStringLiteral("tagNameField")), QStringLiteral("nameInput")));
    QStringList forward;
    // Seven steps: the two buttons of the card, a name and a delete button for each of two values,
    // then the add field. Energy is the second card, so its move button is enabled and can take
    // the focus.
    for (int i = 0; i < 7; ++i) {
        // The key goes to whichever widget has the focus at that moment, since every Tab moves it
        // on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.append(where());
    }
    EXPECT_EQ(forward.join(QLatin1Char(' ')).toStdString(),
              QStringList({QStringLiteral("moveTagUp"), QStringLiteral("deleteTag-") + energy.id.upper(),
                           QStringLiteral("Low/nameInput"), QStringLiteral("Low/deleteValue"),
                           QStringLiteral("High/nameInput"), QStringLiteral("High/deleteValue"),
                           QStringLiteral("addValueField")})
                  .join(QLatin1Char(' '))
                  .toStdString());
    // The sheet is a focus-ring scope of its own: rings show while Tab moves through it.
    KeyboardFocusVisibility* scope = KeyboardFocusVisibility::find(QApplication::focusWidget());
    ASSERT_NE(scope, nullptr);
    // The search from the focused control and the search from the sheet must end at the same
    // object; a scope further out or further in would differ.
    EXPECT_EQ(scope, KeyboardFocusVisibility::find(sheet.get()));
    EXPECT_TRUE(scope->isVisible());

    // Going backwards enters the last chip from its far end, so the delete button comes before the
    // name.
    click(card(area)->addField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(where().toStdString(), "Errands/deleteValue");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(where().toStdString(), "Errands/nameInput");

    // A value added later takes its place in the order too.
    click(card(area)->addField());
    QTest::keyClicks(card(area)->addField(), QStringLiteral("Garden"));
    QTest::keyClick(card(area)->addField(), Qt::Key_Return);
    // The chip for Garden has to exist before Backtab is pressed, or the focus would go to
    // Errands.
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(stored(area.id)->values.size(), 4);
    EXPECT_EQ(where().toStdString(), "Garden/deleteValue");

    // Deleting with the keyboard hands the focus on as Tab would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // The first Backtab went from Garden's button to its name; this one crosses into the chip
    // before it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(where().toStdString(), "Errands/deleteValue");
    // The list is emptied so that the entry checked below can come from this key press alone.
    deletions.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_EQ(deletions.size(), 1);
    // The recording callback has deleted nothing, so the test does it with the reported ids. The
    // focused chip then vanishes and the focus has to go elsewhere.
    state->deleteTag(deletions[0].first, deletions[0].second);
    settle();
    EXPECT_EQ(stored(area.id)->values.size(), 3);
    // Garden's name is what Tab would have reached next from the delete button of Errands.
    EXPECT_EQ(where().toStdString(), "Garden/nameInput");
}

TEST_F(ManageTagsTest, TheStatesFocusTargetPutsTheFocusIntoItsCard)
{
    showSheet();
    // The focus is requested through the state and not by a click, and the sheet follows once the
    // queued work has run.
    state->setTagValueFocus(energy.id);
    settle();
    EXPECT_TRUE(card(energy)->addField()->hasFocus());
    EXPECT_EQ(sheet->focusedTagID(), std::optional<Uuid>(energy.id));
    // Clearing the target is not a request to drop the focus, so the field keeps it.
    state->setTagValueFocus(std::nullopt);
    settle();
    EXPECT_TRUE(card(energy)->addField()->hasFocus()) << "no target takes nothing away";
}

TEST_F(ManageTagsTest, CreatingRefusesBadNamesAndFocusesTheNewCard)
{
    showSheet();
    // The fixture's three tags; the expectations below count from here.
    const qsizetype before = state->file().tags.size();

    typeNewTag(QStringLiteral("   "));
    auto* addButton = child<QAbstractButton>(sheet.get(), QStringLiteral("addTag"));
    EXPECT_FALSE(addButton->isEnabled());
    // Return in a dialog can also press a default button, so both buttons are watched for clicks
    // they should not get.
    QSignalSpy added(addButton, &QAbstractButton::clicked);
    QSignalSpy done(child<QAbstractButton>(sheet.get(), QStringLiteral("done")), &QAbstractButton::clicked);
    QTest::keyClick(newTagField(), Qt::Key_Return);
    EXPECT_TRUE(showsMessage()) << "Return is not held back by the blank rule";
    EXPECT_EQ(newTagField()->text(), QStringLiteral("   "));
    EXPECT_EQ(added.size() + done.size(), 0) << "no button took the Return as well";
    EXPECT_TRUE(sheet->isVisible());

    // 33 user-perceived characters, each a base letter and a combining accent.
    typeNewTag(QString());
    // The text is 66 UTF-16 units long but counts as 33 characters, one too many. The same piece
    // repeated 32 times is accepted below although it has 64 units, so the limit cannot be on
    // units.
    newTagField()->insert(repeated(QStringLiteral("e\u0301"), 33));
    QTest::keyClick(newTagField(), Qt::Key_Return);
    EXPECT_TRUE(showsMessage());
    // Differs from the existing Energy in letter case alone, which is enough to be refused.
    typeNewTag(QStringLiteral("ENERGY"));
    QTest::keyClick(newTagField(), Qt::Key_Return);
    // None of the three refused names left a tag behind.
    EXPECT_EQ(state->file().tags.size(), before);

    typeNewTag(QString());
    newTagField()->insert(repeated(QStringLiteral("e\u0301"), 32));
    EXPECT_TRUE(showsMessage()) << "correcting the draft keeps the message";
    QTest::keyClick(newTagField(), Qt::Key_Return);
    EXPECT_EQ(state->file().tags.size(), before + 1) << "created once: no default button took Return as well";
    EXPECT_FALSE(showsMessage());

    typeNewTag(QStringLiteral("  Version  "));
    // The second tag is created with the button, so both ways of adding are covered; its blanks
    // are trimmed as well.
    click(child<QAbstractButton>(sheet.get(), QStringLiteral("addTag")));
    ASSERT_EQ(state->file().tags.size(), before + 2);
    const Tag created = state->file().tags.last();
    EXPECT_EQ(created.name, QStringLiteral("Version"));
    EXPECT_TRUE(newTagField()->text().isEmpty());
    // The card, its focus and the scroll position follow in queued work, so all three are checked
    // after this.
    settle();
    ASSERT_NE(sheet->card(created.id), nullptr);
    EXPECT_TRUE(sheet->card(created.id)->addField()->hasFocus());
    EXPECT_EQ(sheet->focusedTagID(), std::optional<Uuid>(created.id));
    // The last card's value editor (its 4 px below included) ends at the card's margin, which the list's
    // own 8 px margin follows: the list stops that far short of its end, neither at the end nor at the card.
    QScrollBar* bar = sheet->tagList()->verticalScrollBar();
    QWidget* editor = sheet->card(created.id)->valueEditor();
    // The scroll value that puts the editor's end on the viewport's lower edge: with the end at y
    // = 900 in the list's content and a viewport 400 px high, it is 500.
    EXPECT_EQ(bar->value(), editor->mapTo(sheet->tagList()->widget(), QPoint(0, editor->height())).y() -
                                sheet->tagList()->viewport()->height());
    EXPECT_EQ(bar->value(), bar->maximum() - TagManagementCard::margin - 8);
    EXPECT_EQ(editorGap(created.id), 0) << "the value editor sits on the viewport's bottom edge";

    // It stays there as values make the card grow.
    QLineEdit* add = sheet->card(created.id)->addField();
    // The gap is checked after every value, because a chip that starts a new row makes the editor
    // taller and the list has to scroll along.
    for (const QString& value :
         {QStringLiteral("1.0"), QStringLiteral("2.0"), QStringLiteral("3.0 with a long name"), QStringLiteral("4.0"),
          QStringLiteral("5.0"), QStringLiteral("6.0"), QStringLiteral("7.0"), QStringLiteral("8.0")}) {
        QTest::keyClicks(add, value);
        QTest::keyClick(add, Qt::Key_Return);
        settle();
        EXPECT_EQ(editorGap(created.id), 0) << value.toStdString();
    }

    // The last created tag takes focus again when the sheet opens anew.
    sheet.reset();
    // The old sheet is gone, so what to focus has to come from the state, which outlived it.
    showSheet();
    settle();
    EXPECT_TRUE(sheet->card(created.id)->addField()->hasFocus());
}

// The new-tag row looks like the application's other fields and buttons, not the toolkit's grey ones: the
// field sits in a field-coloured box with the theme's border, and "Add tag" is a styled secondary button
// as tall as "Done", whose label fades while there is nothing to add.
TEST_F(ManageTagsTest, TheNewTagRowWearsTheThemesFieldAndButton)
{
    showSheet();
    QLineEdit* field = newTagField();
    EXPECT_FALSE(field->hasFrame());
    QWidget* box = child(sheet.get(), QStringLiteral("newTagFieldBox"));
    EXPECT_EQ(field->parentWidget(), box);
    const QImage boxImage = box->grab().toImage();
    // Sampled a few pixels in from the upper and the left edge: past the border and clear of the
    // rounded corners.
    EXPECT_EQ(boxImage.pixelColor(boxImage.width() / 2, 3), Theme::field().resolve(box));
    EXPECT_EQ(boxImage.pixelColor(4, boxImage.height() / 2), Theme::field().resolve(box));

    auto* add = qobject_cast<StyledButton*>(child(sheet.get(), QStringLiteral("addTag")));
    auto* done = child<QAbstractButton>(sheet.get(), QStringLiteral("done"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->look().fill, Theme::field().resolve(add));
    EXPECT_EQ(add->look().border, Theme::border().resolve(add));
    // Taken while the field is still empty and the button disabled, for comparison with the
    // enabled label below.
    const QColor disabledLabel = add->look().label;
    EXPECT_EQ(add->height(), done->height());
    EXPECT_EQ(box->height(), done->height());
    typeNewTag(QStringLiteral("Mood"));
    EXPECT_TRUE(add->isEnabled());
    // Theme colours are resolved for the widget itself, so the comparison holds in whichever
    // appearance the test runs.
    EXPECT_EQ(add->look().label, Theme::ink2().resolve(add));
    EXPECT_NE(add->look().label, disabledLabel);
}

TEST_F(ManageTagsTest, ALateLostReportKeepsTheNewerCard)
{
    showSheet();
    struct Order {
        const char* what;
        QList<std::pair<const Tag*, bool>> reports;
    };
    // Two cards report a change of focus independently, so the loss may come before or after the
    // gain. In the second order Area's loss arrives when Energy is already recorded and must not
    // clear it.
    const QList<Order> orders = {
        {"lost first", {{&area, true}, {&area, false}, {&energy, true}}},
        {"gained first", {{&area, true}, {&energy, true}, {&area, false}}},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        for (const auto& [tag, focused] : order.reports)
            sheet->cardFocusChanged(tag->id, focused);
        EXPECT_EQ(sheet->focusedTagID(), std::optional<Uuid>(energy.id));
        // A loss reported by the recorded card itself does clear it, which also leaves the next
        // order with an empty start.
        sheet->cardFocusChanged(energy.id, false);
        EXPECT_FALSE(sheet->focusedTagID().has_value());
    }

    // Through real focus moves between two cards' add fields.
    click(card(area)->addField());
    click(card(energy)->addField());
    EXPECT_EQ(sheet->focusedTagID(), std::optional<Uuid>(energy.id));
}

TEST_F(ManageTagsTest, EscapeAndDoneCloseAndClearTheFlag)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Done");
        // Set again for each pass, since closing the sheet clears it.
        state->setShowsManageTags(true);
        showSheet();
        if (escape)
            QTest::keyClick(newTagField(), Qt::Key_Escape);
        else
            click(child<QAbstractButton>(sheet.get(), QStringLiteral("done")));
        // Closing hides the sheet without destroying it, as the test still owns it and can ask for
        // its visibility.
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_FALSE(state->showsManageTags());
    }
}

TEST_F(ManageTagsTest, EqualOrdersAreListedByIdTextAndAnEmptyFileSaysSo)
{
    TodoFile file;
    Tag first = makeTag(QStringLiteral("B"), QStringLiteral("#2F5BBF"), 0, {});
    Tag second = makeTag(QStringLiteral("A"), QStringLiteral("#2F5BBF"), 0, {});
    // Swapped if needed, so that first has the smaller id text whatever ids the two tags were
    // given.
    if (second.id.upper() < first.id.upper())
        std::swap(first, second);
    // Put into the file the wrong way round: with equal orders, keeping the file's sequence would
    // fail.
    file.tags = {second, first};
    open(file);
    showSheet();
    EXPECT_EQ(sheet->cards(), (QList<TagManagementCard*>{sheet->card(first.id), sheet->card(second.id)}));

    open(TodoFile());
    showSheet();
    EXPECT_TRUE(child(sheet.get(), QStringLiteral("noTags"))->isVisible());
    EXPECT_TRUE(sheet->cards().isEmpty());
    typeNewTag(QStringLiteral("Source"));
    QTest::keyClick(newTagField(), Qt::Key_Return);
    // The notice goes as soon as the first tag is created, without events being pumped.
    EXPECT_FALSE(child(sheet.get(), QStringLiteral("noTags"))->isVisible());
}

// The sheet in both appearances: many tags, long and CJK names, an unreadable colour, a refused new name.
TEST_F(ManageTagsTest, Gallery)
{
    Theme::install();
    TodoFile file = state->file();
    // These tags take orders 3 and 4, so they come after the fixture's three.
    file.tags.append(makeTag(QStringLiteral("作業の種類"), QStringLiteral("#1F8A7A"), 3,
                             {QStringLiteral("設計"), QStringLiteral("実装"), QStringLiteral("レビュー")}));
    file.tags.append(makeTag(QStringLiteral("A tag name that is long enough"), QStringLiteral("not a colour"), 4,
                             {QStringLiteral("A value that takes the width"), QStringLiteral("x"),
                              QStringLiteral("Another value"), QStringLiteral("More"), QStringLiteral("And more")}));
    open(file);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        showSheet();
        Appearance::shared().setWindowOverride(sheet.get(), scheme);
        // Refused because Area exists, so the pictures show the message and the file stays the
        // same for the second appearance.
        typeNewTag(QStringLiteral("area"));
        QTest::keyClick(newTagField(), Qt::Key_Return);
        settle();
        const QString suffix = scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
        EXPECT_FALSE(saveGallery(sheet.get(), QStringLiteral("tags-manage-") + suffix).isEmpty());
        // The list is longer than its viewport, so a second picture is taken from its end.
        sheet->tagList()->verticalScrollBar()->setValue(sheet->tagList()->verticalScrollBar()->maximum());
        EXPECT_FALSE(saveGallery(sheet.get(), QStringLiteral("tags-manage-end-") + suffix).isEmpty());
        // The override is registered for this window, so it is removed while the window still
        // exists.
        Appearance::shared().setWindowOverride(sheet.get(), std::nullopt);
        sheet.reset();
    }
}

} // namespace
