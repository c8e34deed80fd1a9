/*
 * Runs the tag picker against a real AppState and checks both sides: the widgets, found by object
 * name, and the task file held by the state. The picker has a list page of tags the task lacks and
 * a value page for one tag. Choosing, adding or removing a value changes the state and then calls
 * the close action, which most tests merely count. The fixture's show() must follow open(),
 * because a picker is built on the current state. Changes made directly in the state are followed
 * by pump() before the widgets are read.
 */
#include "tags/TagPicker.h"
#include "TagStateFixture.h"
#include "TestEnvironment.h"
#include "TestGallery.h"
#include "state/AppState.h"
#include "support/Async.h"
#include "tags/TagValidationMessage.h"
#include "ui/Appearance.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

using namespace pelmora;
using veltrum::Tag;
using veltrum::TagValue;
using veltrum::TaskTag;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

using test::makeTag;
using test::makeTask;

QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A real state over a temporary data folder seeded with a task file, in virtual time (nothing is saved
// while a test runs), and pickers over it whose close action is recorded.
class TagPickerTest : public test::TagStateFixture {
protected:
    // Three tags in display order Area, Energy, Empty; the task carries Area = Work.
    void SetUp() override
    {
        area = makeTag(QStringLiteral("Area"), QStringLiteral("#2F5BBF"), 0,
                       {QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Errands")});
        energy = makeTag(QStringLiteral("Energy"), QStringLiteral("#B4307A"), 1,
                         {QStringLiteral("Low"), QStringLiteral("High")});
        empty = makeTag(QStringLiteral("Empty"), QStringLiteral("#1F8A7A"), 2, {});
        TodoTask task = makeTask(QStringLiteral("Plan the garden"));
        // Values are addressed by position from here on: index 0 is Home, 1 is Work, which the
        // task carries, and 2 is Errands.
        task.tags = {TaskTag{area.id, area.values[1].id}};
        taskID = task.id;
        TodoFile file;
        file.tags = {energy, empty, area}; // stored order differs from display order
        file.tasks = {task};
        open(file);
    }

    // Hides the base version in order to drop the picker first, since it was built on the state
    // and task of the file opened before.
    void open(const TodoFile& file)
    {
        picker.reset();
        TagStateFixture::open(file);
    }

    // Replaces the picker and restarts the count, so `closes` tells about the current picker
    // alone. The close action just counts, which leaves the picker alive for inspection after it
    // has asked to close.
    TagPicker* show(const std::optional<Uuid>& initialTag, const std::optional<Uuid>& task = std::nullopt)
    {
        closes = 0;
        picker = std::make_unique<TagPicker>(state.get(), task.value_or(taskID), initialTag, [this] { ++closes; });
        activate(picker.get());
        return picker.get();
    }

    // For widgets that must exist. A missing one records a failure but still returns null, so a
    // caller that goes on to use it would crash; tests that expect absence call findChild()
    // directly.
    template <typename T = QWidget> T* child(const QString& name) const
    {
        T* found = picker->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // A missing widget and a hidden one both give false, without a test failure. isVisible() also
    // needs the window itself to be shown.
    bool shows(const QString& name) const
    {
        const QWidget* widget = picker->findChild<QWidget*>(name);
        return widget != nullptr && widget->isVisible();
    }
    bool onValuePage() const { return shows(QStringLiteral("valuePageTitle")); }
    bool onListPage() const { return shows(QStringLiteral("tagListTitle")); }
    // Looks for a label first and then for a button of that name. An empty result can mean an
    // empty text or no such widget.
    QString text(const QString& name) const
    {
        if (auto* label = picker->findChild<QLabel*>(name))
            return label->text();
        if (auto* button = picker->findChild<QAbstractButton*>(name))
            return button->text();
        return {};
    }
    QAbstractButton* tagRow(const Tag& tag) const
    {
        return child<QAbstractButton>(QStringLiteral("tagRow-") + tag.id.upper());
    }
    QAbstractButton* valueRow(const TagValue& value) const
    {
        return child<QAbstractButton>(QStringLiteral("valueRow-") + value.id.upper());
    }
    QLineEdit* field() const { return child<QLineEdit>(QStringLiteral("newValueField")); }
    QPushButton* addButton() const { return child<QPushButton>(QStringLiteral("addValue")); }
    // Return commits only in the active window.
    // Return commits only while the field holds the focus, as after a person clicked into it.
    void pressReturn()
    {
        click(field());
        QTest::keyClick(field(), Qt::Key_Return);
    }

    // Returns a reference into the state's file, so take a copy to compare the task before and
    // after a change.
    const TodoTask& task() const
    {
        for (const TodoTask& t : state->file().tasks) {
            if (t.id == taskID)
                return t;
        }
        throw std::logic_error("task gone");
    }
    // An unknown id gives a default Tag, so an empty list of values does not by itself prove that
    // the tag exists.
    Tag stored(const Uuid& id) const
    {
        for (const Tag& tag : state->file().tags) {
            if (tag.id == id)
                return tag;
        }
        return {};
    }
    std::optional<Uuid> carried(const Uuid& tagID) const
    {
        for (const TaskTag& tag : task().tags) {
            if (tag.tagId == tagID)
                return tag.valueId;
        }
        return std::nullopt;
    }
    // Runs several rounds, so that events posted while handling earlier ones are delivered too.
    static void pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    test::IsolatedEnvironment environment;
    std::unique_ptr<TagPicker> picker;
    Tag area, energy, empty;
    Uuid taskID;
    int closes = 0;
};

} // namespace

TEST_F(TagPickerTest, StartsOnTheInitialTagsValuesElseOnTheTagList)
{
    show(area.id);
    EXPECT_TRUE(onValuePage());
    EXPECT_FALSE(onListPage());
    EXPECT_EQ(text(QStringLiteral("valuePageTitle")), QStringLiteral("Area"));
    EXPECT_FALSE(shows(QStringLiteral("backToTags"))) << "opened from a chip: no way back to the list";
    EXPECT_TRUE(shows(QStringLiteral("removeTag")));
    EXPECT_EQ(text(QStringLiteral("removeTag")), QStringLiteral("Remove Area"));
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("New Area value"));
    // The picker opens without the caret in the new value field, which is why typing a value by
    // Return needs a click first.
    EXPECT_FALSE(field()->hasFocus());
    // The carried value's row, and only it, is selected for assistive technology.
    for (const TagValue& value : area.values) {
        SCOPED_TRACE(value.name.toStdString());
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(valueRow(value));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::Button);
        EXPECT_EQ(row->text(QAccessible::Name), value.name);
        EXPECT_EQ(row->state().selected, value.id == area.values[1].id);
    }

    // Opened to add a tag: the tags the task does not carry, in display order, each with its value count.
    show(std::nullopt);
    EXPECT_TRUE(onListPage());
    EXPECT_FALSE(onValuePage());
    EXPECT_EQ(text(QStringLiteral("tagListTitle")), QStringLiteral("Add tag"));
    EXPECT_FALSE(shows(QStringLiteral("tagListMessage")));
    // Area is carried by the task, so its row must be absent; child() would report that as a
    // failure.
    EXPECT_EQ(picker->findChild<QAbstractButton*>(QStringLiteral("tagRow-") + area.id.upper()), nullptr);
    EXPECT_LT(tagRow(energy)->y(), tagRow(empty)->y());
    EXPECT_EQ(tagRow(energy)->accessibleDescription(), QStringLiteral("2"));
    EXPECT_EQ(tagRow(empty)->accessibleDescription(), QStringLiteral("0"));
    EXPECT_EQ(text(QStringLiteral("manageTags")), QStringLiteral("Manage tags\u2026"));

    // A chip whose tag was deleted meanwhile falls back to the list, and its value pages have no back arrow
    // either: the picker was opened with a tag.
    show(Uuid::generate());
    EXPECT_TRUE(onListPage());
    click(tagRow(energy));
    EXPECT_TRUE(onValuePage());
    EXPECT_FALSE(shows(QStringLiteral("backToTags")));
    // Moving from the list to a value page is not an ending, so the close action has not run.
    EXPECT_EQ(closes, 0);
}

TEST_F(TagPickerTest, SaysWhyTheTagListIsEmpty)
{
    TodoFile none;
    // Copies the task before open() replaces the file it lives in. Its tags are cleared because
    // this file defines none.
    none.tasks = {task()};
    none.tasks[0].tags.clear();
    open(none);
    show(std::nullopt);
    EXPECT_TRUE(shows(QStringLiteral("tagListMessage")));
    EXPECT_EQ(text(QStringLiteral("tagListMessage")), QStringLiteral("No tags yet. Create one in Manage tags."));
    // The list takes no height when it has no rows, so the message is not followed by a gap.
    EXPECT_EQ(child(QStringLiteral("tagList"))->height(), 0);
    EXPECT_TRUE(shows(QStringLiteral("manageTags")));

    TodoFile every;
    every.tags = {area, energy};
    every.tasks = {task()};
    // The task carries a value of both tags in the file, so none is left to offer. The message
    // must differ from the one for a file without tags.
    every.tasks[0].tags = {TaskTag{area.id, area.values[0].id}, TaskTag{energy.id, energy.values[0].id}};
    open(every);
    show(std::nullopt);
    EXPECT_EQ(text(QStringLiteral("tagListMessage")), QStringLiteral("This task already has every tag."));
    EXPECT_EQ(child(QStringLiteral("tagList"))->height(), 0);
}

TEST_F(TagPickerTest, ListsGrowWithTheirRowsUpToALimit)
{
    const struct {
        int tags;
        int values;
        int tagListHeight;
        int valueListHeight;
    } cases[] = {{7, 6, 228, 200}, {8, 7, 250, 220}, {1, 1, 30, 30}, {12, 0, 250, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tags << " tags, " << c.values << " values");
        TodoFile file;
        for (int i = 0; i < c.tags; ++i) {
            QStringList values;
            for (int v = 0; v < c.values; ++v)
                values.append(QStringLiteral("v%1").arg(v));
            file.tags.append(makeTag(QStringLiteral("Tag %1").arg(i), QStringLiteral("#4D7C0F"), i, values));
        }
        file.tasks = {makeTask(QStringLiteral("t"))};
        // show() uses this id by default, and the new task has its own. It carries no tags, so the
        // list page shows all the tags of the file.
        taskID = file.tasks[0].id;
        open(file);
        show(std::nullopt);
        EXPECT_EQ(child(QStringLiteral("tagList"))->height(), c.tagListHeight);
        show(file.tags[0].id);
        EXPECT_EQ(child(QStringLiteral("valueList"))->height(), c.valueListHeight);
        EXPECT_EQ(picker->width(), TagPicker::pickerWidth);
        // Rows are 30 high; with more than fit, the list scrolls.
        if (c.values > 0) {
            EXPECT_EQ(valueRow(file.tags[0].values[0])->height(), TagPicker::rowHeight);
        }
    }
}

TEST_F(TagPickerTest, ABlankOrDuplicateValueIsRefusedAndTheMessageStays)
{
    show(area.id);
    EXPECT_FALSE(shows(QStringLiteral("validationMessage")));
    // Blank text disables the button but not Return, so the refusal can be reached from the
    // keyboard alone.
    QTest::keyClicks(field(), QStringLiteral("   "));
    EXPECT_FALSE(addButton()->isEnabled()) << "Add waits for a name";
    pressReturn(); // Return is not held back by the blank rule
    EXPECT_TRUE(picker->error());
    EXPECT_TRUE(shows(QStringLiteral("validationMessage")));
    EXPECT_EQ(text(QStringLiteral("validationMessage")), QStringLiteral("Use a unique name of 1–32 characters."));
    EXPECT_FALSE(addButton()->isEnabled());

    field()->clear();
    QTest::keyClicks(field(), QStringLiteral("hOME"));
    // The button tests for blank text only. A duplicate leaves it enabled and is refused when
    // submitted.
    EXPECT_TRUE(addButton()->isEnabled());
    EXPECT_TRUE(shows(QStringLiteral("validationMessage"))) << "editing the draft does not hide the message";
    click(addButton());
    // Comparing the whole list also shows that the existing "Home" was not renamed to the new
    // spelling.
    EXPECT_EQ(stored(area.id).values, area.values) << "a name differing only in case is refused";
    EXPECT_EQ(field()->text(), QStringLiteral("hOME"));
    EXPECT_EQ(picker->draft(), QStringLiteral("hOME"));
    EXPECT_TRUE(onValuePage());
    EXPECT_EQ(closes, 0);

    pump(); // the state's change signal redraws the page; the message and draft survive it
    EXPECT_TRUE(shows(QStringLiteral("validationMessage")));
    EXPECT_EQ(field()->text(), QStringLiteral("hOME"));
}

TEST_F(TagPickerTest, ANewValueIsStoredTrimmedAssignedAndThePickerCloses)
{
    show(area.id);
    QTest::keyClicks(field(), QStringLiteral("  Garden  "));
    click(addButton());
    const Tag after = stored(area.id);
    // Area started with three values, and the new one goes to the end.
    ASSERT_EQ(after.values.size(), 4);
    EXPECT_EQ(after.values.last().name, QStringLiteral("Garden"));
    EXPECT_EQ(carried(area.id), after.values.last().id);
    EXPECT_EQ(task().tags.size(), 1) << "the value replaces the one carried, in place";
    EXPECT_EQ(closes, 1);

    // Return submits as well, on a tag the task did not carry yet: the new value is appended to its tags.
    show(energy.id);
    EXPECT_FALSE(shows(QStringLiteral("removeTag")));
    QTest::keyClicks(field(), QStringLiteral("Medium"));
    pressReturn();
    EXPECT_EQ(stored(energy.id).values.last().name, QStringLiteral("Medium"));
    EXPECT_EQ(task().tags.last().tagId, energy.id);
    EXPECT_EQ(closes, 1);
}

TEST_F(TagPickerTest, CountsUserPerceivedCharactersNotCodePoints)
{
    // An "e" with a combining accent is one character of two scalars.
    const QString accented = QStringLiteral("e\u0301");
    show(empty.id);
    // 33 accented letters are 66 scalars and the 32 below are 64. A limit of 32 scalars would
    // refuse both, so the pair shows that whole characters are counted.
    field()->insert(repeated(accented, 33));
    pressReturn();
    EXPECT_TRUE(picker->error()) << "33 characters are one too many";
    EXPECT_TRUE(stored(empty.id).values.isEmpty());

    field()->clear();
    field()->insert(repeated(accented, 32));
    pressReturn();
    ASSERT_EQ(stored(empty.id).values.size(), 1) << "32 characters are within the rule, though 64 scalars";
    // The name is stored complete, with no accent lost from its end.
    EXPECT_EQ(stored(empty.id).values[0].name, repeated(accented, 32));
    EXPECT_EQ(closes, 1);
}

TEST_F(TagPickerTest, ChoosingAValueOrRemovingTheTagClosesThePicker)
{
    show(area.id);
    // This has to be a copy. A reference into the state would be compared with itself and could
    // not reveal a change.
    const TodoTask before = task();
    click(valueRow(area.values[1]));
    EXPECT_EQ(task(), before) << "the carried value: nothing changes";
    EXPECT_EQ(closes, 1) << "yet the picker closes";

    // Opened anew for each ending, since the picker before it has already reported its close.
    show(area.id);
    click(valueRow(area.values[2]));
    EXPECT_EQ(carried(area.id), area.values[2].id);
    EXPECT_EQ(closes, 1);

    show(area.id);
    click(child<QAbstractButton>(QStringLiteral("removeTag")));
    EXPECT_EQ(carried(area.id), std::nullopt);
    EXPECT_EQ(closes, 1);
}

// Covers the four ways to end the picker with a close action that deletes it while its own click
// or key handler is still running.
TEST_F(TagPickerTest, ThePresenterMayDeleteThePickerInsideClose)
{
    // The picker touches nothing of itself after calling close, whatever ended it.
    const QStringList endings = {QStringLiteral("value"), QStringLiteral("add"), QStringLiteral("remove"),
                                 QStringLiteral("manage")};
    for (const QString& ending : endings) {
        SCOPED_TRACE(ending.toStdString());
        // Captured by reference and filled in after construction, so the close action deletes the
        // picker that is current when it runs. It also becomes null, so `shown` must not be used
        // after the ending.
        TagPicker* shown = nullptr;
        int deleted = 0;
        // The Manage tags button is used from the list page, so that ending starts without a tag.
        const bool startOnList = ending == QStringLiteral("manage");
        auto* raw = new TagPicker(state.get(), taskID, startOnList ? std::nullopt : std::optional<Uuid>(area.id),
                                  [&shown, &deleted] {
                                      delete shown;
                                      shown = nullptr;
                                      ++deleted;
                                  });
        shown = raw;
        activate(shown);
        if (ending == QStringLiteral("value")) {
            // Searches `shown` directly, because the fixture's helpers look in `picker`, which
            // stays null in this test.
            click(shown->findChild<QAbstractButton*>(QStringLiteral("valueRow-") + area.values[0].id.upper()));
        } else if (ending == QStringLiteral("add")) {
            auto* input = shown->findChild<QLineEdit*>(QStringLiteral("newValueField"));
            click(input);
            QTest::keyClicks(input, QStringLiteral("Shed"));
            QTest::keyClick(input, Qt::Key_Return);
        } else if (ending == QStringLiteral("remove")) {
            // The remove button needs a task that still carries Area. The two endings before it
            // only exchange the value, so it is there.
            click(shown->findChild<QAbstractButton*>(QStringLiteral("removeTag")));
        } else {
            click(shown->findChild<QAbstractButton*>(QStringLiteral("manageTags")));
        }
        // A second close would delete a null pointer without harm, so the count is what would
        // reveal it.
        EXPECT_EQ(deleted, 1);
        // Delivers what is still queued, such as a redraw after the state change, now that the
        // picker is gone.
        pump();
    }
    // Manage is the last ending and its picker was deleted inside close, yet the sheet must still
    // have been opened afterwards.
    EXPECT_TRUE(state->showsManageTags());
}

TEST_F(TagPickerTest, ManageTagsClosesFirstThenOpensTheSheet)
{
    QStringList events;
    QObject::connect(state.get(), &AppState::showsManageTagsChanged, [&] { events << QStringLiteral("sheet"); });
    picker = std::make_unique<TagPicker>(state.get(), taskID, std::nullopt, [&] {
        // Asks the state at the moment of closing. In the wrong order the list would read "sheet",
        // "close after sheet".
        events << (state->showsManageTags() ? QStringLiteral("close after sheet") : QStringLiteral("close"));
    });
    picker->show();
    click(child<QAbstractButton>(QStringLiteral("manageTags")));
    EXPECT_EQ(events, (QStringList{QStringLiteral("close"), QStringLiteral("sheet")}));
    EXPECT_TRUE(state->showsManageTags());
}

TEST_F(TagPickerTest, BackClearsTheDraftAndTheMessage)
{
    show(std::nullopt);
    click(tagRow(energy));
    ASSERT_TRUE(onValuePage());
    EXPECT_TRUE(shows(QStringLiteral("backToTags")));
    EXPECT_EQ(child(QStringLiteral("backToTags"))->accessibleName(), QStringLiteral("Back to tags"));
    // Differs from the existing "Low" only in case, so it is refused and leaves both a draft and a
    // message for Back to clear.
    QTest::keyClicks(field(), QStringLiteral("low"));
    pressReturn();
    ASSERT_TRUE(shows(QStringLiteral("validationMessage")));

    click(child(QStringLiteral("backToTags")));
    EXPECT_TRUE(onListPage());
    EXPECT_EQ(picker->selectedTag(), std::nullopt);
    EXPECT_EQ(picker->draft(), QString());
    EXPECT_FALSE(picker->error());

    // The same picker goes on to another tag, so a leftover draft or message would appear on this
    // page.
    click(tagRow(empty));
    EXPECT_EQ(text(QStringLiteral("valuePageTitle")), QStringLiteral("Empty"));
    EXPECT_EQ(field()->text(), QString());
    EXPECT_FALSE(shows(QStringLiteral("validationMessage")));
    EXPECT_EQ(child(QStringLiteral("valueList"))->height(), 0) << "a tag without values";
    EXPECT_FALSE(shows(QStringLiteral("removeTag")));
    EXPECT_EQ(closes, 0);
}

TEST_F(TagPickerTest, RedrawsFromTheStateAndKeepsRowsPerId)
{
    show(std::nullopt);
    // Kept as a pointer to check identity below: a rebuilt row would have the same name and text
    // but be another widget.
    QAbstractButton* energyRow = tagRow(energy);
    const int heightBefore = picker->height();

    const std::optional<Uuid> added = state->addTag(QStringLiteral("Context"));
    ASSERT_TRUE(added);
    pump();
    EXPECT_EQ(tagRow(energy), energyRow) << "an existing row is updated in place";
    EXPECT_NE(picker->findChild<QAbstractButton*>(QStringLiteral("tagRow-") + added->upper()), nullptr);
    // Area is carried, so the list began with two rows and a height of 63. The third adds 30 plus
    // a gap of 3, giving 96, and the picker must grow by the same 33.
    EXPECT_EQ(child(QStringLiteral("tagList"))->height(), 33 * 3 - 3);
    EXPECT_EQ(picker->height(), heightBefore + 33) << "the picker is as tall as its page";

    // A tag the task takes on elsewhere leaves the list.
    state->setTaskTag(taskID, energy.id, energy.values[0].id);
    pump();
    // Energy is now carried by the task, so its row must be gone from the page that is still open.
    EXPECT_EQ(picker->findChild<QAbstractButton*>(QStringLiteral("tagRow-") + energy.id.upper()), nullptr);
}

// Both pages in both appearances: the tag list, and a value page with the carried value, a refused new
// value and the remove button. Each picker sits in a window of its own, as in a popover.
TEST_F(TagPickerTest, Gallery)
{
    Theme::install();
    // Much longer than the other names, so the pictures of the list include a row with a long
    // text.
    state->addTag(QStringLiteral("Quarterly planning and follow-up"));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString suffix = scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
        for (const bool values : {false, true}) {
            QWidget popover;
            Appearance::shared().setWindowOverride(&popover, scheme);
            auto* frame = new QVBoxLayout(&popover);
            frame->setContentsMargins(0, 0, 0, 0);
            // Keeps the window at the size its layout asks for, so it follows the picker when the
            // message makes the page taller.
            frame->setSizeConstraint(QLayout::SetFixedSize);
            auto* shown =
                new TagPicker(state.get(), taskID, values ? std::optional<Uuid>(area.id) : std::nullopt, [] {});
            frame->addWidget(shown);
            activate(&popover);
            if (values) {
                auto* input = shown->findChild<QLineEdit*>(QStringLiteral("newValueField"));
                click(input);
                // Duplicates "Work" apart from case, so Return is refused and the picture shows
                // the message beside the draft.
                QTest::keyClicks(input, QStringLiteral("work"));
                QTest::keyClick(input, Qt::Key_Return);
            }
            pump();
            const QString name = QStringLiteral("tags-picker-%1-%2")
                                     .arg(values ? QStringLiteral("values") : QStringLiteral("list"), suffix);
            // Checks only that a picture was reported as saved. Its look is not compared here.
            EXPECT_FALSE(test::saveGallery(&popover, name).isEmpty());
            // The override is given for this window, which is destroyed at the end of the loop
            // body, while the shared Appearance lives on. It is therefore reset first.
            Appearance::shared().setWindowOverride(&popover, std::nullopt);
        }
    }

    // A list long enough to scroll, with the keyboard on its first row.
    for (int i = 0; i < 8; ++i)
        state->addTag(QStringLiteral("Extra %1").arg(i + 1));
    QWidget popover;
    auto* frame = new QVBoxLayout(&popover);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSizeConstraint(QLayout::SetFixedSize);
    auto* shown = new TagPicker(
        state.get(), taskID, std::nullopt, [] {}, &popover);
    frame->addWidget(shown);
    KeyboardFocusVisibility* scope = keyboardFocusScope(&popover);
    popover.show();
    popover.activateWindow();
    // A widget gets the keyboard focus only in an active window, so this wait must come before
    // setFocus().
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popover));
    // No key has been pressed in this window, so the visible focus is switched on by hand. Energy
    // comes first in the list because Area, ahead of it in display order, is carried by the task.
    scope->setVisible(true);
    shown->findChild<QAbstractButton*>(QStringLiteral("tagRow-") + energy.id.upper())->setFocus(Qt::TabFocusReason);
    pump();
    EXPECT_EQ(shown->findChild<QWidget*>(QStringLiteral("tagList"))->height(), TagPicker::maxTagListHeight);
    EXPECT_FALSE(test::saveGallery(&popover, QStringLiteral("tags-picker-scrolling-light")).isEmpty());
}
