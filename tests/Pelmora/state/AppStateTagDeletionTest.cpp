/*
 * Deletes tags and single tag values and takes the deletions back. A deletion removes the item
 * from the file, from the tasks that carry it and from the filters of the lists, and puts up a
 * notice; undo works from the newest deletion backwards and merges each one into the state as it
 * is now. Tests load the fixture, delete, sometimes edit or deliver a file in between, then undo
 * and compare the whole file. Filters are compared separately, and saves are counted after
 * settling.
 */
#include "ListsFixture.h"
#include "LoadedState.h"
#include "StateTestSupport.h"

#include "storage/SpaceValidation.h"
#include "storage/StoreCore.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::Tag;
using veltrum::TagFilter;
using veltrum::TagValue;
using veltrum::TaskTag;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;
using Source = LoadedState::Source;

namespace {

// Three tags, and four inbox tasks:
//   t1  Size=S, Context=Home
//   t2  Context=Office
//   t3  Context=Office, Size=L
//   t4  Size=S
struct TagFixture {
    // The ids used here are declared further down, but member initializers run before the
    // constructor body, so they are already set.
    TagFixture()
    {
        file.tags = {
            Tag{size,
                QStringLiteral("Size"),
                QStringLiteral("#7048C9"),
                0,
                {TagValue{small, QStringLiteral("S")}, TagValue{large, QStringLiteral("L")}}},
            Tag{context,
                QStringLiteral("Context"),
                QStringLiteral("#1F8A7A"),
                1,
                {TagValue{home, QStringLiteral("Home")}, TagValue{office, QStringLiteral("Office")}}},
            Tag{energy, QStringLiteral("Energy"), QStringLiteral("#2F5BBF"), 2, {TagValue{low, QStringLiteral("Low")}}},
        };
        // The third task carries Context before Size, the reverse of the first, so a whole-file
        // comparison notices an assignment restored at the wrong place.
        const QList<QList<TaskTag>> tags = {
            {TaskTag{size, small}, TaskTag{context, home}},
            {TaskTag{context, office}},
            {TaskTag{context, office}, TaskTag{size, large}},
            {TaskTag{size, small}},
        };
        for (qsizetype i = 0; i < tags.size(); ++i) {
            TodoTask task;
            // Index 0 gets id 1 and so on, which matches t1 to t4 below.
            task.id = fixedId(int(i) + 1);
            task.title = QStringLiteral("t%1").arg(i + 1);
            task.createdAt = utc(2025, 3, 1);
            task.tags = tags.at(i);
            file.tasks.append(task);
        }
    }

    // Fixed ids let a test name a tag, value or task directly and compare whole files.
    Uuid size = fixedId(801), small = fixedId(802), large = fixedId(803);
    Uuid context = fixedId(811), home = fixedId(812), office = fixedId(813);
    Uuid energy = fixedId(821), low = fixedId(822);
    Uuid t1 = fixedId(1), t2 = fixedId(2), t3 = fixedId(3), t4 = fixedId(4);
    TodoFile file;
};

// Name each tag once: a second entry for the same tag would replace the first.
TagFilter filterOf(std::initializer_list<std::pair<Uuid, QSet<Uuid>>> choices)
{
    QHash<Uuid, QSet<Uuid>> values;
    for (const auto& [tag, chosen] : choices)
        values.insert(tag, chosen);
    return TagFilter(values);
}

// Chooses values in a list's filter the way the filter bar does.
void choose(AppState& s, const ListSelection& list, const Uuid& tag, std::initializer_list<Uuid> values)
{
    // The list stays selected afterwards, so the last list passed is the one that later calls act
    // on.
    s.setSelection(list);
    // These are toggles: a value that is already chosen would be switched off.
    for (const Uuid& value : values)
        s.toggleTagFilter(tag, value);
}

QList<TaskTag> tagsOf(const AppState& s, const Uuid& taskID)
{
    for (const TodoTask& task : s.file().tasks) {
        if (task.id == taskID)
            return task.tags;
    }
    ADD_FAILURE() << "no such task";
    return {};
}

// Gives null for a tag that is gone, which is how a deletion is checked. Look the tag up again
// after each change and do not keep the pointer.
const Tag* tagOf(const AppState& s, const Uuid& id)
{
    for (const Tag& tag : s.file().tags) {
        if (tag.id == id)
            return &tag;
    }
    return nullptr;
}

// An empty text means that no notice is showing.
QString noticeText(const AppState& s)
{
    return s.deletionNotice() ? s.deletionNotice()->message : QString();
}

} // namespace

TEST(AppStateTagDeletion, ADeletedTagComesBackToEveryTaskAndFilter)
{
    const TagFixture f;
    LoadedState l(f.file);
    choose(l.s, ListSelection::today(), f.context, {f.home, f.office});
    choose(l.s, ListSelection::today(), f.size, {f.small});
    // Chosen last, so Inbox is the current list for the task count and the toggle further down.
    choose(l.s, ListSelection::inbox(), f.context, {f.home});
    const qsizetype saves = l.saveCount();

    l.s.deleteTag(f.context);
    EXPECT_EQ(tagOf(l.s, f.context), nullptr);
    EXPECT_EQ(l.s.file().tags.size(), 2);
    EXPECT_EQ(tagsOf(l.s, f.t1), (QList<TaskTag>{TaskTag{f.size, f.small}}));
    EXPECT_TRUE(tagsOf(l.s, f.t2).isEmpty());
    EXPECT_EQ(tagsOf(l.s, f.t3), (QList<TaskTag>{TaskTag{f.size, f.large}}));
    EXPECT_EQ(l.s.tagFilters().value(ListSelection::inbox()), TagFilter());
    EXPECT_EQ(l.s.tagFilters().value(ListSelection::today()), filterOf({{f.size, {f.small}}}));
    EXPECT_EQ(l.s.tasks().size(), 4); // the Inbox filter chose only the deleted tag
    EXPECT_EQ(noticeText(l.s), QStringLiteral("Deleted tag “Context”."));
    l.settle();
    // Removing the tag and its three assignments makes a single save.
    EXPECT_EQ(l.saveCount(), saves + 1);

    // A choice made since the deletion stays; only the restored tag's choices come back.
    l.s.toggleTagFilter(f.size, f.large);
    // Inbox had Context=Home, lost it, and gained Size=L after the deletion. Undo adds Home again
    // beside L, where putting the old filter back would have lost L.
    l.s.undoDeletion();
    EXPECT_EQ(l.s.file(), f.file); // the tag at its place, each assignment at its place in its task
    EXPECT_EQ(l.s.tagFilters().value(ListSelection::inbox()), filterOf({{f.context, {f.home}}, {f.size, {f.large}}}));
    EXPECT_EQ(l.s.tagFilters().value(ListSelection::today()),
              filterOf({{f.context, {f.home, f.office}}, {f.size, {f.small}}}));
    EXPECT_EQ(l.s.deletionNotice(), std::nullopt);
    l.settle();
    EXPECT_EQ(l.saveCount(), saves + 2);
}

TEST(AppStateTagDeletion, DeletingAValueTouchesOnlyThatValue)
{
    const TagFixture f;
    LoadedState l(f.file);
    choose(l.s, ListSelection::inbox(), f.context, {f.home, f.office});
    choose(l.s, ListSelection::today(), f.context, {f.office});

    // With a second id only that value goes; without one the whole tag does.
    l.s.deleteTag(f.context, f.office);
    EXPECT_EQ(noticeText(l.s), QStringLiteral("Deleted tag value “Office”."));
    ASSERT_TRUE(tagOf(l.s, f.context));
    EXPECT_EQ(tagOf(l.s, f.context)->values, (QList<TagValue>{TagValue{f.home, QStringLiteral("Home")}}));
    EXPECT_EQ(tagsOf(l.s, f.t1), f.file.tasks.at(0).tags);
    EXPECT_TRUE(tagsOf(l.s, f.t2).isEmpty());
    EXPECT_EQ(tagsOf(l.s, f.t3), (QList<TaskTag>{TaskTag{f.size, f.large}}));
    EXPECT_EQ(l.s.tagFilters().value(ListSelection::inbox()), filterOf({{f.context, {f.home}}}));
    // Today chose only the deleted value: its filter is empty again.
    EXPECT_EQ(l.s.activeTagFilter().count(), 0);

    // The last value goes; the tag stays.
    l.s.deleteTag(f.context, f.home);
    ASSERT_TRUE(tagOf(l.s, f.context));
    EXPECT_TRUE(tagOf(l.s, f.context)->values.isEmpty());
    EXPECT_EQ(tagsOf(l.s, f.t1), (QList<TaskTag>{TaskTag{f.size, f.small}}));

    // Home comes back first, then Office. The values must end up in their old order for the files
    // to be equal.
    l.s.undoDeletion();
    l.s.undoDeletion();
    EXPECT_EQ(l.s.file(), f.file);
    EXPECT_EQ(l.s.tagFilters().value(ListSelection::inbox()), filterOf({{f.context, {f.home, f.office}}}));
    EXPECT_EQ(l.s.tagFilters().value(ListSelection::today()), filterOf({{f.context, {f.office}}}));
}

TEST(AppStateTagDeletion, AValueThenItsWholeTagAreRestoredInTurn)
{
    const TagFixture f;
    LoadedState l(f.file);
    l.s.deleteTag(f.context, f.office);
    l.s.deleteTag(f.context);

    // Takes back the tag as it was when it was deleted, already without Office. So t1 has Home
    // again while t2 stays untagged until the second undo.
    l.s.undoDeletion();
    ASSERT_TRUE(tagOf(l.s, f.context));
    EXPECT_EQ(tagOf(l.s, f.context)->values, (QList<TagValue>{TagValue{f.home, QStringLiteral("Home")}}));
    EXPECT_EQ(tagsOf(l.s, f.t1), f.file.tasks.at(0).tags);
    EXPECT_TRUE(tagsOf(l.s, f.t2).isEmpty());

    l.s.undoDeletion();
    EXPECT_EQ(l.s.file(), f.file);
}

TEST(AppStateTagDeletion, UndoLeavesWhatChangedMeanwhile)
{
    const TagFixture f;
    // A synced source, so that a changed file can be delivered between deletion and undo.
    LoadedState l(f.file, Source::synced);
    l.s.deleteTag(f.context, f.office);
    // Gives t2 another value of the same tag after it lost Office.
    l.s.setTaskTag(f.t2, f.context, f.home);
    TodoFile withoutT3 = l.s.file();
    // Place 2 holds t3, which had lost Office too.
    withoutT3.tasks.removeAt(2);
    l.deliver(withoutT3);

    l.s.undoDeletion();
    EXPECT_EQ(tagOf(l.s, f.context)->values, f.file.tags.at(1).values);
    // Office is back in the tag, but t2 keeps the newer Home, and t3 is not brought back just to
    // carry the value.
    EXPECT_EQ(tagsOf(l.s, f.t2), (QList<TaskTag>{TaskTag{f.context, f.home}}));
    EXPECT_EQ(l.s.file().tasks.size(), 3);
    EXPECT_EQ(tagsOf(l.s, f.t1), f.file.tasks.at(0).tags);
}

TEST(AppStateTagDeletion, AValueWhoseTagVanishedIsNotRestored)
{
    const TagFixture f;
    LoadedState l(f.file, Source::synced);
    // An older deletion, there to show that an undo with nothing to restore uses up only its own
    // record.
    l.s.deleteTask(f.t4);
    l.s.deleteTag(f.context, f.office);
    TodoFile withoutContext = l.s.file();
    withoutContext.tags.removeAt(1);
    // The assignments go with the tag, so the delivered file does not refer to a tag it lacks.
    for (TodoTask& task : withoutContext.tasks)
        task.tags.removeIf([&](const TaskTag& item) { return item.tagId == f.context; });
    l.deliver(withoutContext);
    const qsizetype saves = l.saveCount();

    // Office has no tag to return to, so the file stays as delivered and nothing is saved, yet the
    // record and its notice are gone.
    l.s.undoDeletion();
    EXPECT_EQ(l.s.file(), withoutContext);
    EXPECT_EQ(l.s.deletionNotice(), std::nullopt);
    l.settle();
    EXPECT_EQ(l.saveCount(), saves);
    l.s.undoDeletion(); // the older deletion
    EXPECT_EQ(l.s.file().tasks.size(), 4);
}

TEST(AppStateTagDeletion, ARestoredNameTakenMeanwhileGetsANumber)
{
    const TagFixture f;
    // Without a value the whole tag is deleted. The names are taken between the deletion and the
    // undo.
    struct Row {
        const char* name;
        std::optional<Uuid> value;
        std::function<void(AppState&)> takeNames;
        QString restored;
    };
    const Row rows[] = {
        {"a tag, taken in another case", std::nullopt, [&](AppState& s) { s.addTag(QStringLiteral("context")); },
         QStringLiteral("Context (2)")},
        {"a tag, the first number taken too", std::nullopt,
         [&](AppState& s) {
             // The first name blocks "Context" and the second blocks "Context (2)", both
             // regardless of case, so the restored tag becomes "Context (3)" and keeps its own
             // capitals.
             s.addTag(QStringLiteral("context"));
             s.addTag(QStringLiteral("CONTEXT (2)"));
         },
         QStringLiteral("Context (3)")},
        {"a value", f.office, [&](AppState& s) { s.addTagValue(QStringLiteral("office"), f.context); },
         QStringLiteral("Office (2)")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadedState l(f.file);
        l.s.deleteTag(f.context, row.value);
        row.takeNames(l.s);
        l.s.undoDeletion();
        const Tag* context = tagOf(l.s, f.context);
        ASSERT_TRUE(context);
        if (row.value) {
            // The item keeps its id and its old place; only its name changes. The value that took
            // the name moves behind it.
            EXPECT_EQ(context->values.at(1), (TagValue{f.office, row.restored}));
        } else {
            EXPECT_EQ(context->name, row.restored);
            EXPECT_EQ(l.s.file().tags.indexOf(*context), 1);
        }
    }
}

// A sync pass can bring back a tag or value that was deleted here. Restoring the record beside it would
// leave two items with one id, which every later save refuses.
TEST(AppStateTagDeletion, AnItemThatCameBackIsNotRestoredTwice)
{
    const TagFixture f;
    // The empty optional deletes the whole tag, the other one just its Office value.
    for (const std::optional<Uuid>& value : {std::optional<Uuid>(), std::optional<Uuid>(f.office)}) {
        SCOPED_TRACE(value ? "a value" : "a whole tag");
        LoadedState l(f.file, Source::synced);
        l.s.deleteTag(f.context, value);
        // Delivers the original file, which holds the deleted item again under the same id.
        l.deliver(f.file);
        // Counted after the delivery, so only a save caused by the undo would show.
        const qsizetype saves = l.saveCount();

        l.s.undoDeletion();
        EXPECT_EQ(l.s.file(), f.file);
        EXPECT_EQ(l.s.deletionNotice(), std::nullopt);
        // The record is used up although there was nothing to restore, so it cannot be tried
        // again.
        EXPECT_FALSE(l.s.canUndoDeletion());
        // The file must pass both the store's own validation and the separate rules for a space;
        // two items with one id would not.
        EXPECT_NO_THROW(veltrum::StoreCore::validate(l.s.file()));
        EXPECT_EQ(veltrum::SpaceValidation::firstBrokenRule(l.s.file()), std::nullopt);
        l.settle();
        EXPECT_EQ(l.saveCount(), saves);
    }
}
