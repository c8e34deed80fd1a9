/*
 * Tests how a task's tags are reordered, from the drag payload up to the visible chip row. Plain
 * tests cover the payload's text form and the drop arithmetic without any window. The fixture then
 * opens a real state with two tasks and puts a TaskTags view in an active window, and its tests
 * drive that view with key presses, accessibility actions, made-up drag events and clicks. Results
 * are mostly read back from the state's file, not from the widgets, so a move has to reach the
 * stored task to pass. Each window replaces the one before it, so widget pointers hold only until
 * the next one is shown.
 */
#include "tags/TaskTags.h"

#include "TagStateFixture.h"
#include "TestGallery.h"
#include "ui/TagChipLabel.h"
#include "tags/TagOrderPayload.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"
#include "ui/Popover.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Tag;
using veltrum::TaskTag;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// A round trip comes first, then hand-written texts that each differ from the good form in one
// respect. A text that can be read must also give the same payload, so accepting it with altered
// ids would still fail.
TEST(TagOrderPayloadTest, ReadsOnlyTheExactForm)
{
    const Uuid task = *Uuid::parse(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    const Uuid tag = *Uuid::parse(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
    const Uuid nonce = *Uuid::parse(QStringLiteral("00000000-0000-0000-0000-000000000000"));
    const TagOrderPayload payload{task, tag, nonce};
    const QByteArray written = payload.encode();
    EXPECT_FALSE(written.contains(' '));
    EXPECT_TRUE(written.contains("\"taskID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\""));
    EXPECT_EQ(TagOrderPayload::decode(written), payload);

    const QByteArray tagText = "\"tagID\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\"";
    const QByteArray nonceText = "\"nonce\":\"00000000-0000-0000-0000-000000000000\"";
    struct Case {
        const char* what;
        QByteArray data;
        bool readable;
    };
    // Rows splice the good tag and nonce members in unchanged, so a refusal can be put down to the
    // task member or to the shape of the text. Lower case passes because ids are compared by
    // value, while braces around an id do not.
    const QList<Case> cases = {
        {"lower case", "{\"taskID\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"," + tagText + "," + nonceText + "}", true},
        {"an extra member",
         "{\"taskID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"x\":1," + tagText + "," + nonceText + "}", true},
        {"braces", "{\"taskID\":\"{0F8FAD5B-D9CB-469F-A165-70867728950E}\"," + tagText + "," + nonceText + "}", false},
        {"a missing member", "{\"taskID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\"," + tagText + "}", false},
        {"a number instead of a string", "{\"taskID\":12," + tagText + "," + nonceText + "}", false},
        {"not JSON", "taskID=0F8FAD5B", false},
        {"an array", "[]", false},
        {"trailing bytes", written + "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TagOrderPayload> read = TagOrderPayload::decode(c.data);
        EXPECT_EQ(read.has_value(), c.readable);
        if (read) {
            EXPECT_EQ(*read, payload);
        }
    }
}

TEST(TagOrderDropTest, DestinationAndResultingOrder)
{
    const Uuid a = Uuid::generate(), b = Uuid::generate(), c = Uuid::generate(), d = Uuid::generate();
    TodoTask task;
    task.id = Uuid::generate();
    for (const Uuid& id : {a, b, c, d})
        task.tags.append(TaskTag{id, Uuid::generate()});
    // Replays the move on a copy of the task, so every check starts from a, b, c, d. For a dropped
    // on c the destination is 2, counted with a still in the list; taking a out shifts c to 1, so
    // a goes in at 2 - 1 = 1 and the result is b, a, c, d. For d on b the destination is 1 and d
    // stood behind it, so nothing is subtracted.
    auto movedOrder = [&](const Uuid& dragged, const std::optional<Uuid>& target) {
        // The state's move: take out, insert at the destination less one when it stood before it.
        QList<TaskTag> tags = task.tags;
        const std::optional<int> to = TagOrderDrop::destination(task, dragged, target);
        int from = 0;
        // This search has no end check, so the dragged tag must be in the task. The case of an
        // unknown dragged tag therefore calls destination directly.
        while (tags[from].tagId != dragged)
            ++from;
        const TaskTag entry = tags.takeAt(from);
        tags.insert(*to - (from < *to ? 1 : 0), entry);
        QList<Uuid> ids;
        for (const TaskTag& tag : tags)
            ids.append(tag.tagId);
        return ids;
    };
    EXPECT_EQ(movedOrder(a, c), (QList<Uuid>{b, a, c, d}));
    EXPECT_EQ(movedOrder(d, b), (QList<Uuid>{a, d, b, c}));
    EXPECT_EQ(movedOrder(b, std::nullopt), (QList<Uuid>{a, c, d, b}));
    EXPECT_EQ(movedOrder(b, b), (QList<Uuid>{a, b, c, d}));
    // 4 is the size of the list, one past the last entry, which is also a valid place to insert.
    EXPECT_EQ(TagOrderDrop::destination(task, a, Uuid::generate()), 4) << "a target gone means the end";
    EXPECT_EQ(TagOrderDrop::destination(task, Uuid::generate(), b), std::nullopt) << "the dragged tag is gone";
}

// A task with five tags, one of them deleted from the file; and a bare task.
class TaskTagsTest : public TagStateFixture {
protected:
    // Five tags are made, but the file and the first task get only the first four. Each entry
    // starts on its tag's first value, which leaves the second free to be picked later.
    void SetUp() override
    {
        for (int i = 0; i < 5; ++i) {
            tags.append(makeTag(QStringLiteral("Tag %1").arg(i), QStringLiteral("#2F5BBF"), i,
                                {QStringLiteral("one"), QStringLiteral("two")}));
        }
        QList<TaskTag> carried;
        for (const Tag& tag : tags)
            carried.append(TaskTag{tag.id, tag.values[0].id});
        TodoTask task = makeTask(QStringLiteral("Plan"), carried.mid(0, 4));
        TodoTask bare = makeTask(QStringLiteral("Bare"));
        taskID = task.id;
        bareID = bare.id;
        TodoFile file;
        file.tags = tags.mid(0, 4);
        file.tasks = {task, bare};
        open(file);
    }

    // Builds a new window around a new view. Assigning host destroys the previous window with its
    // view and chips, so pointers taken from them must not be used after a second call. The window
    // is activated because the focus checks need an active one.
    TaskTags* show(const Uuid& id)
    {
        host = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(host.get());
        view = new TaskTags(state.get());
        view->setSourceCheck([](const QDropEvent*) { return true; });
        column->addWidget(view);
        column->addStretch(1);
        host->resize(360, 240);
        view->setTask(current(id));
        activate(host.get());
        pump();
        return view;
    }
    // Reads the state afresh on each call, so it shows the task after the latest move. An unknown
    // id gives an empty task rather than a failure.
    TodoTask current(const Uuid& id) const
    {
        for (const TodoTask& task : state->file().tasks) {
            if (task.id == id)
                return task;
        }
        return {};
    }
    QList<Uuid> order() const
    {
        QList<Uuid> ids;
        for (const TaskTag& entry : current(taskID).tags)
            ids.append(entry.tagId);
        return ids;
    }
    // Turns places in the fixture's tag list into ids. The numbers name tags, not current
    // positions: {1, 0, 2, 3} means tag 1 now stands first.
    QList<Uuid> ids(std::initializer_list<int> indexes) const
    {
        QList<Uuid> list;
        for (int i : indexes)
            list.append(tags[i].id);
        return list;
    }
    // Looks the chip up by tag, so chip(2) stays the chip of tag 2 wherever it has moved.
    QAbstractButton* chip(int i) const { return view->chip(tags[i].id); }

    // By default this is a payload the shown view accepts: its own task and its own nonce. Tests
    // replace one of the two to get a foreign one. The caller owns the data and must keep it alive
    // while the event is handled, since the event holds just a pointer.
    std::unique_ptr<QMimeData> payload(const Uuid& tag, std::optional<Uuid> task = std::nullopt,
                                       std::optional<Uuid> nonce = std::nullopt) const
    {
        return std::unique_ptr<QMimeData>(
            TagOrderPayload{task.value_or(taskID), tag, nonce.value_or(view->dragNonce())}.mimeData());
    }
    // Made-up drag events go straight to the zone: QApplication would route leave and drop to the drag
    // manager's current target, which only a real drag sets.
    static void deliver(QWidget* zone, QEvent* event) { static_cast<QObject*>(zone)->event(event); }
    bool enter(QWidget* zone, const QMimeData* data)
    {
        QDragEnterEvent event(zone->rect().center(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        // QWidget makes event() protected and QObject leaves it public, which is why deliver goes
        // through the base class; the call is virtual and still reaches the zone's own handler.
        deliver(zone, &event);
        return event.isAccepted();
    }
    void leave(QWidget* zone)
    {
        QDragLeaveEvent event;
        deliver(zone, &event);
    }
    // Sends the drop alone, with no enter before it, so the zone has to judge the payload again at
    // the drop. The accepted flag is taken first, then pending events run so that the row has
    // settled before the caller looks at it.
    bool drop(QWidget* zone, const QMimeData* data)
    {
        QDropEvent event(QPointF(zone->rect().center()), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        deliver(zone, &event);
        const bool accepted = event.isAccepted();
        pump();
        return accepted;
    }

    // Stays in creation order during a test, because the index helpers depend on it.
    QList<Tag> tags;
    Uuid taskID;
    Uuid bareID;
    // Owns the view through Qt's parent relation. As a member of the derived class it is destroyed
    // before the state in the base class, which the view was given as a pointer.
    std::unique_ptr<QWidget> host;
    TaskTags* view = nullptr;
};

TEST_F(TaskTagsTest, ShowsChipsInTheTaskOrderTheHintAndTheAddText)
{
    show(taskID);
    EXPECT_EQ(view->chips().size(), 4);
    auto* hint = view->findChild<QLabel*>(QStringLiteral("taskTagsHint"));
    EXPECT_TRUE(hint->isVisible());
    auto* add = view->addButton();
    EXPECT_EQ(add->accessibleName(), QStringLiteral("Add tag"));
    // The width with the symbol alone, kept as a number so it can still be compared after the
    // window has been replaced.
    const int narrow = add->width();

    // An entry whose tag is gone (a task copy the panel still holds after the tag went): no chip, yet it
    // counts for the hint and keeps the button to its symbol.
    TodoTask copy = current(taskID);
    copy.id = Uuid::generate();
    // Only the view's copy gets an id that no tag has; the task in the state keeps its four
    // entries.
    copy.tags[1].tagId = Uuid::generate();
    view->setTask(copy);
    pump();
    EXPECT_EQ(view->chips().size(), 3);
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("taskTagsHint"))->isVisible());
    EXPECT_EQ(view->addButton()->width(), narrow);

    show(bareID);
    EXPECT_TRUE(view->chips().isEmpty());
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("taskTagsHint"))->isVisible());
    EXPECT_GT(view->addButton()->width(), narrow) << "\"Add tag\" shows beside the symbol";
}

TEST_F(TaskTagsTest, AltArrowsMoveTheFocusedChipOnKeyPressOnly)
{
    show(taskID);
    struct Case {
        const char* what;
        int chip;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        bool accepted;
        QList<int> after;
    };
    // The rows run in sequence on one task and build on each other. "middle right" leaves 0, 2, 1,
    // 3, and the Shift row moves tag 1 left again, back to 0, 1, 2, 3. At either end the key is
    // accepted although nothing moves, while an auto-repeated press is neither accepted nor acted
    // on, so holding the key moves a chip one place.
    const QList<Case> cases = {
        {"first left", 0, Qt::Key_Left, Qt::AltModifier, false, true, {0, 1, 2, 3}},
        {"last right", 3, Qt::Key_Right, Qt::AltModifier, false, true, {0, 1, 2, 3}},
        {"middle right", 1, Qt::Key_Right, Qt::AltModifier, false, true, {0, 2, 1, 3}},
        {"with Shift", 1, Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, false, true, {0, 1, 2, 3}},
        {"no Alt", 1, Qt::Key_Left, Qt::NoModifier, false, false, {0, 1, 2, 3}},
        {"auto-repeat", 1, Qt::Key_Right, Qt::AltModifier, true, false, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QAbstractButton* target = chip(c.chip);
        target->setFocus(Qt::TabFocusReason);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
        QApplication::sendEvent(target, &press);
        pump();
        EXPECT_EQ(press.isAccepted(), c.accepted);
        QList<Uuid> expected;
        for (int i : c.after)
            expected.append(tags[i].id);
        EXPECT_EQ(order(), expected);
        EXPECT_EQ(chip(c.chip), target) << "the same chip, moved";
        EXPECT_TRUE(target->hasFocus());
        // Compares the widgets by pointer in row order, so the row itself must follow the state,
        // with its chips reused and not rebuilt.
        QList<QAbstractButton*> shown;
        for (QAbstractButton* each : view->chips())
            shown.append(each);
        QList<QAbstractButton*> expectedChips;
        for (int i : c.after)
            expectedChips.append(chip(i));
        EXPECT_EQ(shown, expectedChips);
    }

    // The shortcut override is claimed too, so a menu shortcut cannot take Alt+Left first.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Left, Qt::AltModifier);
    QApplication::sendEvent(chip(0), &override);
    EXPECT_TRUE(override.isAccepted());
}

TEST_F(TaskTagsTest, AccessibilityActionsMoveTheChip)
{
    show(taskID);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(chip(2));
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(QStringLiteral("Move left")));
    // No events are pumped before the checks: the move is stored and focus is on the chip by the
    // time doAction returns.
    accessible->actionInterface()->doAction(QStringLiteral("Move left"));
    EXPECT_EQ(order(), ids({0, 2, 1, 3}));
    EXPECT_TRUE(chip(2)->hasFocus());
    accessible->actionInterface()->doAction(QStringLiteral("Move right"));
    EXPECT_EQ(order(), ids({0, 1, 2, 3}));
}

// The four accepted drops build on each other, and the last two are accepted without changing
// anything. For the right-hand neighbour, tag 2 stands at 1 and its target, tag 3, at 2; 2 - 1 = 1
// puts it back where it was.
TEST_F(TaskTagsTest, DropsMoveBeforeTheTargetOrToTheEndAndForeignOnesAreRefused)
{
    show(taskID);
    EXPECT_TRUE(drop(chip(2), payload(tags[0].id).get()));
    EXPECT_EQ(order(), ids({1, 0, 2, 3})) << "A on C";
    EXPECT_TRUE(drop(view->addButton(), payload(tags[1].id).get()));
    EXPECT_EQ(order(), ids({0, 2, 3, 1})) << "B on the end";
    EXPECT_TRUE(drop(chip(2), payload(tags[2].id).get()));
    EXPECT_EQ(order(), ids({0, 2, 3, 1})) << "own chip";
    EXPECT_TRUE(drop(chip(3), payload(tags[2].id).get()));
    EXPECT_EQ(order(), ids({0, 2, 3, 1})) << "the right-hand neighbour";

    struct Refused {
        const char* what;
        std::unique_ptr<QMimeData> data;
    };
    std::unique_ptr<QMimeData> junk = std::make_unique<QMimeData>();
    junk->setData(TagOrderPayload::mimeType(), "{\"taskID\":1}");
    // The first two rows are well formed and differ from an acceptable payload in one id. The
    // other task really exists in the file, so it is refused for not being the task on show.
    Refused refused[] = {
        {"another task", payload(tags[0].id, bareID)},
        {"another chip row", payload(tags[0].id, std::nullopt, Uuid::generate())},
        {"unreadable", std::move(junk)},
        {"no payload", std::make_unique<QMimeData>()},
    };
    for (Refused& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(enter(chip(1), r.data.get()));
        EXPECT_FALSE(view->dropTarget().has_value()) << "no marker";
        // The drop is tried even though the enter was refused, as the two handlers must each turn
        // the data away.
        EXPECT_FALSE(drop(chip(1), r.data.get()));
        EXPECT_EQ(order(), ids({0, 2, 3, 1}));
    }

    // From another process (a drop without a source in this one): refused even with a good payload.
    view->setSourceCheck({});
    // The fixture's own check would let this payload through, so the missing source is what gets
    // it refused.
    EXPECT_FALSE(enter(chip(1), payload(tags[0].id).get()));
    EXPECT_FALSE(drop(chip(1), payload(tags[0].id).get()));
    EXPECT_EQ(order(), ids({0, 2, 3, 1}));
}

TEST_F(TaskTagsTest, TheMarkerFollowsTheDragAndALateLeaveKeepsTheNeighbour)
{
    show(taskID);
    const auto data = payload(tags[0].id);
    EXPECT_TRUE(enter(chip(1), data.get()));
    EXPECT_EQ(view->dropTarget(), std::optional<Uuid>(tags[1].id));
    // The neighbour's enter arrives before this chip's leave.
    EXPECT_TRUE(enter(chip(2), data.get()));
    // A leave may clear the marker only while it still belongs to the chip being left; otherwise
    // this late one would wipe the mark on chip 2.
    leave(chip(1));
    EXPECT_EQ(view->dropTarget(), std::optional<Uuid>(tags[2].id));
    leave(chip(2));
    EXPECT_FALSE(view->dropTarget().has_value());

    EXPECT_TRUE(enter(view->addButton(), data.get()));
    // The end has no tag to name, so the task's id stands for it in dropTarget.
    EXPECT_EQ(view->dropTarget(), std::optional<Uuid>(taskID)) << "the end is marked with the task's id";
    // The marker is the accent ink at the leading edge.
    const QImage marked = view->addButton()->grab().toImage();
    EXPECT_EQ(marked.pixelColor(0, marked.height() / 2).rgb(), Theme::accentInk().resolve(view).rgb());
    leave(view->addButton());
    EXPECT_FALSE(view->dropTarget().has_value());
}

TEST_F(TaskTagsTest, ChipsAndTheAddButtonOpenTheirOwnPickers)
{
    show(taskID);
    click(chip(1));
    pump();
    ASSERT_NE(view->chipPopover(), nullptr);
    EXPECT_EQ(view->editingTag(), std::optional<Uuid>(tags[1].id));
    EXPECT_TRUE(view->chipPopover()->isVisible());
    EXPECT_EQ(view->chipPopover()->anchor(), chip(1));

    // Another chip moves the one chip popover.
    click(chip(2));
    pump();
    EXPECT_EQ(view->editingTag(), std::optional<Uuid>(tags[2].id));
    EXPECT_EQ(view->chipPopover()->anchor(), chip(2));

    // Choosing a value closes it and writes the flag back.
    auto* other =
        view->chipPopover()->findChild<QAbstractButton*>(QStringLiteral("valueRow-") + tags[2].values[1].id.upper());
    // The row is found by an object name built from the value's id in upper case. It is the tag's
    // second value, while the task starts on the first, so the click has to change something.
    ASSERT_NE(other, nullptr);
    click(other);
    pump();
    EXPECT_FALSE(view->editingTag().has_value());
    EXPECT_EQ(current(taskID).tags[2].valueId, tags[2].values[1].id);

    click(view->addButton());
    pump();
    EXPECT_TRUE(view->adding());
    EXPECT_NE(view->addPopover()->findChild<QWidget*>(QStringLiteral("tagListTitle")), nullptr);
    // Hiding the popover directly must reset the adding flag at once, without a pump in between.
    view->addPopover()->hide(); // dismissed
    EXPECT_FALSE(view->adding());

    click(view->findChild<QAbstractButton*>(QStringLiteral("manageTaskTags")));
    EXPECT_TRUE(state->showsManageTags());
}

// The section in both appearances: four entries with long and CJK names, the hint, a focused chip and a
// drop marker.
TEST_F(TaskTagsTest, Gallery)
{
    Theme::install();
    // This is a copy, so it survives open() throwing the old state away. The ids are unchanged, so
    // taskID and the fixture's tags still match after the names are replaced.
    TodoFile file = state->file();
    file.tags[1].name = QStringLiteral("作業の種類");
    file.tags[1].values[0].name = QStringLiteral("レビュー");
    file.tags[2].name = QStringLiteral("A tag name that goes on and on");
    file.tags[2].values[0].name = QStringLiteral("and a value name that is long too");
    open(file);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        show(taskID);
        Appearance::shared().setWindowOverride(host.get(), scheme);
        chip(0)->setFocus(Qt::TabFocusReason);
        // No leave or drop follows, so the marker is still there when the picture is taken.
        enter(chip(3), payload(tags[1].id).get());
        pump();
        const QString suffix = scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
        EXPECT_FALSE(saveGallery(host.get(), QStringLiteral("tags-task-chips-") + suffix).isEmpty());
        host.reset();
    }
}

} // namespace
