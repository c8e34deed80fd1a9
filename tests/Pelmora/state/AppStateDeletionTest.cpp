/*
 * Checks how AppState deletes tasks, projects and tags, and how undo and redo bring the deletions
 * back or repeat them. A deletion records what it removed and where it stood, shows a notice with
 * its own id and empties the redo list. Undo takes the newest record, restores what still fits the
 * current file and hides the notice; an undone task deletion can then be redone. These records
 * build on each other, so the order of calls in a test is part of what it checks. With the synced
 * source a test can deliver a changed file between a deletion and its undo. Saves are delayed, so
 * tests settle before they count them.
 */
#include "ListsFixture.h"
#include "LoadedState.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::Project;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;
using OptionalId = AppState::OptionalId;
using Source = LoadedState::Source;

namespace {

// Keeps the order of the file, so a comparison checks the places of the tasks as well as which
// ones are there.
QList<Uuid> taskIDs(const TodoFile& file)
{
    QList<Uuid> ids;
    for (const TodoTask& task : file.tasks)
        ids.append(task.id);
    return ids;
}

// Gives a copy of the task, which later edits cannot change, or nothing when the id is gone; many
// checks use it simply to ask whether a task exists.
std::optional<TodoTask> taskOf(const AppState& s, const Uuid& id)
{
    for (const TodoTask& task : s.file().tasks) {
        if (task.id == id)
            return task;
    }
    return std::nullopt;
}

QList<Uuid> projectIDs(const TodoFile& file)
{
    QList<Uuid> ids;
    for (const Project& project : file.projects)
        ids.append(project.id);
    return ids;
}

// A missing notice gives an empty text, so a comparison with an expected sentence fails cleanly
// instead of reading an empty optional.
QString noticeText(const AppState& s)
{
    return s.deletionNotice() ? s.deletionNotice()->message : QString();
}

} // namespace

TEST(AppStateDeletion, DeletingATaskClosesTheDrawerOnlyWhenItWasSelected)
{
    const ListsFixture f;
    struct Row {
        const char* name;
        Uuid deleted;
        QString notice;
        bool selectionGoes;
    };
    const Row rows[] = {
        {"the selected task", f.openToday, QStringLiteral("Deleted task “open today”."), true},
        {"another task", f.overdue, QStringLiteral("Deleted task “overdue”."), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadedState l(f.file);
        // The same task is selected in both rows; only the deleted one differs. The drawer must
        // close in the first row and stay open in the second.
        l.s.selectTask(f.openToday);
        ASSERT_EQ(l.s.selectedID(), f.openToday);
        const qsizetype saves = l.saveCount();

        l.s.deleteTask(row.deleted);
        EXPECT_FALSE(taskOf(l.s, row.deleted));
        EXPECT_EQ(l.s.file().tasks.size(), f.file.tasks.size() - 1);
        EXPECT_EQ(l.s.selectedID(), row.selectionGoes ? OptionalId() : OptionalId(f.openToday));
        EXPECT_EQ(l.s.detailsClosed(), row.selectionGoes);
        EXPECT_EQ(noticeText(l.s), row.notice);
        EXPECT_TRUE(l.s.canUndoDeletion());
        EXPECT_FALSE(l.s.canRedoDeletion());
        l.settle();
        // One save covers the deletion together with any change of the selection.
        EXPECT_EQ(l.saveCount(), saves + 1);

        // An id that names nothing changes nothing, the notice included.
        const auto notice = l.s.deletionNotice();
        l.s.deleteTask(row.deleted);
        // The id belongs to a task that is already gone, so it names no project either, and
        // neither call may record a deletion or cause a save.
        l.s.deleteProject(row.deleted);
        l.settle();
        EXPECT_EQ(l.saveCount(), saves + 1);
        EXPECT_EQ(l.s.deletionNotice(), notice);
    }
}

TEST(AppStateDeletion, TheNoticeNamesTheTitleAsStoredAndIsNewEveryTime)
{
    struct Row {
        const char* name;
        QString title;
        QString notice;
    };
    const Row rows[] = {
        {"only white space and line breaks", QStringLiteral(" \t\n\u3000"), QStringLiteral("Deleted task “Untitled”.")},
        {"spaces around other text", QStringLiteral("  two words "), QStringLiteral("Deleted task “  two words ”.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TodoFile file;
        // Both tasks carry the same title, so their two notices read alike and only the id can
        // tell them apart.
        for (int i = 0; i < 2; ++i) {
            TodoTask task;
            task.id = fixedId(i + 1);
            task.title = row.title;
            file.tasks.append(task);
        }
        LoadedState l(file);
        l.s.deleteTask(fixedId(1));
        const auto first = l.s.deletionNotice();
        ASSERT_TRUE(first);
        // A title with nothing visible in it, the wide space U+3000 included, is shown as
        // Untitled. Other titles are quoted untrimmed, with their outer spaces.
        EXPECT_EQ(first->message, row.notice);
        l.s.deleteTask(fixedId(2));
        ASSERT_TRUE(l.s.deletionNotice());
        EXPECT_EQ(l.s.deletionNotice()->message, row.notice);
        // A new id for an equal text lets a banner notice that a second deletion has happened.
        EXPECT_NE(l.s.deletionNotice()->id, first->id);
    }
}

TEST(AppStateDeletion, UndoWalksBackThroughTasksProjectsAndTagsInOrder)
{
    const ListsFixture f;
    LoadedState l(f.file);
    l.s.deleteTask(f.inbox);
    l.s.deleteProject(f.home);
    EXPECT_EQ(noticeText(l.s), QStringLiteral("Deleted project “Home”."));
    l.s.deleteTag(f.context);
    ASSERT_TRUE(l.s.file().tags.isEmpty());

    // The tag was deleted last and so comes back first. One project is still missing at this
    // point, which shows that an undo restores one deletion and not all of them.
    l.s.undoDeletion();
    EXPECT_EQ(l.s.file().tags, f.file.tags);
    EXPECT_EQ(l.s.deletionNotice(), std::nullopt);
    EXPECT_EQ(l.s.file().projects.size(), 1);
    l.s.undoDeletion();
    EXPECT_EQ(l.s.file().projects, f.file.projects);
    EXPECT_FALSE(taskOf(l.s, f.inbox));
    l.s.undoDeletion();
    // Everything back where it was, tag assignments included.
    EXPECT_EQ(l.s.file(), f.file);
    EXPECT_FALSE(l.s.canUndoDeletion());

    // Counted before settling, while the save for the undos above is still waiting. That one save
    // is expected; the extra undo on an empty list must not add another.
    const qsizetype saves = l.saveCount();
    l.s.undoDeletion();
    l.settle();
    EXPECT_EQ(l.s.file(), f.file);
    EXPECT_EQ(l.saveCount(), saves + 1); // the last undo's save; nothing more
}

TEST(AppStateDeletion, OnlyTheNewestHundredTaskDeletionsCanBeUndone)
{
    TodoFile file;
    // The project is deleted before the tasks and has the oldest record. It shows whether the
    // limit of one hundred counts task deletions alone.
    file.projects = {Project{fixedId(900), QStringLiteral("P"), QStringLiteral("#7048C9"), 0}};
    for (int i = 0; i < 101; ++i) {
        TodoTask task;
        task.id = fixedId(i + 1);
        task.title = QString::number(i);
        file.tasks.append(task);
    }
    LoadedState l(file);
    l.s.deleteProject(fixedId(900));
    // Deletes ids 1 to 101 in that order. The 101st deletion pushes out the record of id 1, the
    // oldest task.
    for (const TodoTask& task : file.tasks)
        l.s.deleteTask(task.id);
    ASSERT_TRUE(l.s.file().tasks.isEmpty());

    // Undo runs from the newest deletion back. At i = 100 the list holds 1 task, id 101; at i = 1
    // it holds 100 tasks and starts with id 2.
    for (int i = 100; i >= 1; --i) {
        l.s.undoDeletion();
        ASSERT_EQ(l.s.file().tasks.size(), 101 - i);
        EXPECT_EQ(l.s.file().tasks.first().id, fixedId(i + 1));
    }
    // The oldest task record went with its own order entry: the project, deleted before it, comes next.
    EXPECT_TRUE(l.s.file().projects.isEmpty());
    // The project can still be restored although 101 deletions came after it, so task records do
    // not push it out.
    l.s.undoDeletion();
    EXPECT_EQ(projectIDs(l.s.file()), (QList<Uuid>{fixedId(900)}));
    EXPECT_FALSE(taskOf(l.s, fixedId(1)));
    EXPECT_FALSE(l.s.canUndoDeletion());
    // The restored list is the original without its first task, still in the original order.
    EXPECT_EQ(taskIDs(l.s.file()), taskIDs(file).mid(1));
}

TEST(AppStateDeletion, UndoingAProjectBringsBackItsTasksThatHaveNoProjectNow)
{
    ListsFixture f;
    // Stored Home before Work, shown Work first: the record keeps the stored place.
    std::swap(f.file.projects[0], f.file.projects[1]);
    LoadedState l(f.file);
    l.s.selectProject(f.work);
    l.s.deleteProject(f.work);
    // The list on screen belonged to the deleted project, so the view falls back to Inbox.
    EXPECT_EQ(l.s.selection(), ListSelection::inbox());
    EXPECT_EQ(l.s.selectedID(), std::nullopt);
    // Deleting a project keeps its tasks and only takes the project away from them.
    for (const Uuid& id : {f.overdue, f.workDone, f.workOpen})
        EXPECT_EQ(taskOf(l.s, id)->projectId, std::nullopt);
    // This task finds a new home before the undo, and the undo must respect that choice.
    ASSERT_TRUE(l.s.assignTask(f.workOpen, f.home));
    l.s.deleteTask(f.upcoming);
    l.s.undoDeletion(); // the task, newer than the project: now redo has an entry
    ASSERT_TRUE(l.s.canRedoDeletion());

    l.s.undoDeletion();
    // The whole list is compared, so Work has to return to its stored second place and not to the
    // first place in which it is shown.
    EXPECT_EQ(l.s.file().projects, f.file.projects);
    EXPECT_EQ(taskOf(l.s, f.overdue)->projectId, f.work);
    EXPECT_EQ(taskOf(l.s, f.workDone)->projectId, f.work);
    EXPECT_EQ(taskOf(l.s, f.workOpen)->projectId, f.home);
    // The selection does not follow the restored project, and undoing it leaves redo alone.
    EXPECT_EQ(l.s.selection(), ListSelection::inbox());
    EXPECT_TRUE(l.s.canRedoDeletion());
}

TEST(AppStateDeletion, UndoCopesWithRemoteChangesMadeMeanwhile)
{
    const ListsFixture f;
    struct Row {
        const char* name;
        // Deletes, then answers the file the sync controller brings meanwhile.
        std::function<TodoFile(AppState&)> prepare;
        // Looks at the state right after one undo, before any save has run.
        std::function<void(const AppState&)> afterFirstUndo;
        // Whether the first undo restored anything (a save follows it).
        bool restores;
    };
    // In the first two rows the newest deleted item is already back, so the undo adds no second
    // copy and only uses up its record. In the other two the task returns, adapted to a file that
    // has lost what it referred to or the place it had.
    const Row rows[] = {
        {"a deleted task came back",
         [&](AppState& s) {
             s.deleteTask(f.inbox);
             s.deleteTask(f.upcoming);
             return f.file;
         },
         [&](const AppState& s) {
             EXPECT_EQ(s.file(), f.file); // one of each, nothing added
             EXPECT_TRUE(s.canUndoDeletion());
         },
         false},
        {"a deleted project came back",
         [&](AppState& s) {
             s.deleteProject(f.home);
             s.deleteProject(f.work);
             TodoFile back = s.file();
             back.projects.prepend(f.file.projects.at(0));
             return back;
         },
         [&](const AppState& s) {
             EXPECT_EQ(projectIDs(s.file()), (QList<Uuid>{f.work}));
             EXPECT_EQ(taskOf(s, f.overdue)->projectId, std::nullopt);
             EXPECT_TRUE(s.canUndoDeletion());
         },
         false},
        {"the task's project and tag value went",
         [&](AppState& s) {
             s.deleteTask(f.overdue);
             TodoFile gone = s.file();
             gone.projects.removeFirst();
             gone.tags.first().values.removeLast(); // Office
             for (TodoTask& task : gone.tasks)
                 task.projectId.reset();
             return gone;
         },
         [&](const AppState& s) {
             const std::optional<TodoTask> task = taskOf(s, f.overdue);
             ASSERT_TRUE(task);
             EXPECT_EQ(task->projectId, std::nullopt);
             EXPECT_TRUE(task->tags.isEmpty());
             EXPECT_EQ(task->title, QStringLiteral("overdue"));
             EXPECT_EQ(s.file().tasks.indexOf(*task), 2);
         },
         true},
        {"the list became shorter than the recorded index",
         [&](AppState& s) {
             s.deleteTask(f.workOpen);
             TodoFile shorter = s.file();
             shorter.tasks = shorter.tasks.mid(0, 2);
             return shorter;
         },
         [&](const AppState& s) {
             EXPECT_EQ(taskIDs(s.file()), (QList<Uuid>{f.openToday, f.doneToday, f.workOpen}));
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The synced source is needed because only there can a new file arrive while deletions are
        // waiting to be undone.
        LoadedState l(f.file, Source::synced);
        l.deliver(row.prepare(l.s));
        // The delivered file does not take the notice away, so the Undo on screen stays available
        // and has to cope with the change.
        ASSERT_TRUE(l.s.deletionNotice());
        const qsizetype saves = l.saveCount();
        l.s.undoDeletion();
        EXPECT_EQ(l.s.deletionNotice(), std::nullopt);
        row.afterFirstUndo(l.s);
        l.settle();
        // An undo that finds nothing to restore leaves the file as it is and must not cause a
        // save.
        EXPECT_EQ(l.saveCount(), saves + (row.restores ? 1 : 0));
    }

    // The spent record is gone: the next undo goes on with the older deletion.
    LoadedState l(f.file, Source::synced);
    l.s.deleteTask(f.inbox);
    l.s.deleteTask(f.upcoming);
    // Only the newer deletion is reversed by this file; the inbox task stays missing, so the
    // effects of the two undos can be told apart.
    TodoFile upcomingBack = f.file;
    upcomingBack.tasks.removeIf([&](const TodoTask& task) { return task.id == f.inbox; });
    l.deliver(upcomingBack);
    l.s.undoDeletion();
    EXPECT_FALSE(taskOf(l.s, f.inbox));
    l.s.undoDeletion();
    EXPECT_EQ(l.s.file(), f.file);
    EXPECT_FALSE(l.s.canUndoDeletion());
}

TEST(AppStateDeletion, AnUndoneTaskIsSelectedOnlyWhenTheListOnScreenShowsIt)
{
    const ListsFixture f;
    struct Row {
        const char* name;
        ListSelection list;
        // Chosen in that list's filter, when set.
        std::optional<Uuid> filterValue;
        // Whether the restored task becomes the selected one. It returns to the file in every row,
        // but a task the list does not show must not be opened.
        bool selected;
    };
    const Row rows[] = {
        {"Today shows it", ListSelection::today(), std::nullopt, true},
        {"Inbox does not", ListSelection::inbox(), std::nullopt, false},
        {"Today's filter hides it", ListSelection::today(), f.contextOffice, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadedState l(f.file);
        l.s.setSelection(row.list);
        if (row.filterValue)
            l.s.toggleTagFilter(f.context, *row.filterValue);
        l.s.deleteTask(f.openToday);
        l.s.undoDeletion();
        ASSERT_TRUE(taskOf(l.s, f.openToday));
        EXPECT_EQ(l.s.selectedID(), row.selected ? OptionalId(f.openToday) : OptionalId());
        // The undo never switches lists to bring the task into view.
        EXPECT_EQ(l.s.selection(), row.list);
    }
}

TEST(AppStateDeletion, RedoDeletesTheUndoneTasksAgainNewestFirst)
{
    const ListsFixture f;
    LoadedState l(f.file);
    // A is deleted before B, so the undos restore B and then A. Redo starts with the deletion
    // undone last, which is A.
    l.s.deleteTask(f.inbox);    // A
    l.s.deleteTask(f.upcoming); // B
    l.s.undoDeletion();
    EXPECT_TRUE(taskOf(l.s, f.upcoming));
    EXPECT_FALSE(taskOf(l.s, f.inbox));
    l.s.undoDeletion();
    EXPECT_EQ(l.s.file(), f.file);
    EXPECT_TRUE(l.s.canRedoDeletion());

    l.s.redoDeletion();
    EXPECT_FALSE(taskOf(l.s, f.inbox));
    EXPECT_TRUE(taskOf(l.s, f.upcoming));
    // A redo shows a notice like a first deletion does, and here it leaves the other redo entry in
    // place.
    EXPECT_EQ(noticeText(l.s), QStringLiteral("Deleted task “inbox”."));
    EXPECT_TRUE(l.s.canRedoDeletion());
    l.s.redoDeletion();
    EXPECT_FALSE(taskOf(l.s, f.upcoming));
    EXPECT_FALSE(l.s.canRedoDeletion());
    // The redo list is empty by now, so this call does nothing and exactly two tasks stay deleted.
    l.s.redoDeletion();
    EXPECT_EQ(l.s.file().tasks.size(), f.file.tasks.size() - 2);

    // Redone deletions are undoable deletions like any other.
    l.s.undoDeletion();
    l.s.undoDeletion();
    EXPECT_EQ(l.s.file(), f.file);
}

TEST(AppStateDeletion, OnlyANewDeletionEmptiesTheRedoList)
{
    const ListsFixture f;
    struct Row {
        const char* name;
        // Runs when one redo entry exists and one project deletion can still be undone.
        std::function<void(AppState&)> action;
        bool redoKept;
    };
    const Row rows[] = {
        {"an edit", [&](AppState& s) { s.toggle(f.openToday, utc(2025, 3, 5, 11)); }, true},
        {"a project renamed", [&](AppState& s) { s.renameProject(f.work, QStringLiteral("Job")); }, true},
        {"a project deletion undone", [&](AppState& s) { s.undoDeletion(); }, true},
        {"a task deleted", [&](AppState& s) { s.deleteTask(f.upcoming); }, false},
        {"a project deleted", [&](AppState& s) { s.deleteProject(f.work); }, false},
        {"a tag deleted", [&](AppState& s) { s.deleteTag(f.context); }, false},
        {"a tag value deleted", [&](AppState& s) { s.deleteTag(f.context, f.contextHome); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadedState l(f.file);
        // This deletion is never undone by the setup, so the row that undoes a project deletion
        // has one to work on. The task deleted after it supplies the redo entry.
        l.s.deleteProject(f.home);
        l.s.deleteTask(f.inbox);
        l.s.undoDeletion();
        ASSERT_TRUE(l.s.canRedoDeletion());
        row.action(l.s);
        // Edits and undos leave the redo entry alone. A new deletion of any kind drops it, even
        // one of a tag or a single tag value.
        EXPECT_EQ(l.s.canRedoDeletion(), row.redoKept);
    }
}

TEST(AppStateDeletion, NothingChangesWhileEditingIsNotAllowed)
{
    const ListsFixture f;
    LoadedState l(f.file, Source::synced);
    // Two deletions, two undos and one redo are needed to have something to undo, something to
    // redo and a notice at the same time, so that every blocked call below would otherwise have an
    // effect.
    l.s.deleteTask(f.inbox);
    l.s.deleteTask(f.upcoming);
    l.s.undoDeletion();
    l.s.undoDeletion();
    // A redo shows a notice and leaves the other redo in place: undo, redo and a notice at once.
    l.s.redoDeletion();
    ASSERT_TRUE(l.s.canRedoDeletion());
    // Writes the earlier changes now, so the save count taken after the block cannot grow because
    // of them.
    l.settle();
    const TodoFile before = l.s.file();
    const auto notice = l.s.deletionNotice();
    ASSERT_TRUE(notice);

    l.h.sync->setBlocksEditsForGuestMigration(true);
    ASSERT_FALSE(l.s.canEdit());
    const qsizetype saves = l.saveCount();
    l.s.deleteTask(f.openToday);
    l.s.deleteProject(f.work);
    l.s.deleteTag(f.context);
    l.s.undoDeletion();
    l.s.undoNoticedDeletion(notice->id);
    l.s.redoDeletion();
    l.settle();
    // The blocked calls must also leave the records alone: an undo that used up its record without
    // restoring anything would lose the deletion for good.
    EXPECT_EQ(l.s.file(), before);
    EXPECT_EQ(l.s.deletionNotice(), notice);
    EXPECT_TRUE(l.s.canUndoDeletion());
    EXPECT_TRUE(l.s.canRedoDeletion());
    EXPECT_EQ(l.saveCount(), saves);

    // The banner's timer may still hide its notice.
    l.s.dismissDeletionNotice(notice->id);
    // Hiding a notice changes no data, so it works even while edits are blocked.
    EXPECT_EQ(l.s.deletionNotice(), std::nullopt);
}

TEST(AppStateDeletion, NoticeIdsKeepOlderBannersFromActingOnNewerNotices)
{
    const ListsFixture f;
    LoadedState l(f.file);
    l.s.undoNoticedDeletion(); // nothing shown: nothing to undo
    l.s.deleteTask(f.inbox);
    // A copy is kept, because the notice in the state is soon hidden and then replaced by another.
    const DeletionNotice older = *l.s.deletionNotice();
    l.s.dismissDeletionNotice(older.id);
    // Without an id the call acts on the notice on screen, and there is none now. The record
    // itself is kept, as the last undo of this test shows.
    l.s.undoNoticedDeletion();
    EXPECT_FALSE(taskOf(l.s, f.inbox)); // the notice was hidden: its Undo is gone

    l.s.deleteTask(f.upcoming);
    const DeletionNotice newer = *l.s.deletionNotice();
    // The older id matches neither the notice shown nor the newest deletion, so both calls are
    // ignored and the newer notice stays.
    l.s.undoNoticedDeletion(older.id);
    l.s.dismissDeletionNotice(older.id);
    EXPECT_EQ(l.s.deletionNotice(), newer);
    EXPECT_FALSE(taskOf(l.s, f.upcoming));

    l.s.undoNoticedDeletion(newer.id);
    EXPECT_TRUE(taskOf(l.s, f.upcoming));
    EXPECT_EQ(l.s.deletionNotice(), std::nullopt);
    l.s.deleteTask(f.upcoming);
    l.s.undoNoticedDeletion(); // without an id: the notice shown
    EXPECT_TRUE(taskOf(l.s, f.upcoming));
    l.s.undoDeletion(); // the older record is still there after its notice went
    EXPECT_EQ(l.s.file(), f.file);
}

// The banner's Undo either restores or leaves a sentence saying why nothing came back; the next deletion or
// working Undo takes the sentence away.
TEST(AppStateDeletion, AnUndoThatRestoresNothingSaysWhy)
{
    // The rows call the notice's Undo with an id. That is why the second one still restores after
    // the timer has hidden the notice, while the same call without an id would find nothing to act
    // on.
    const ListsFixture f;
    struct Row {
        const char* name;
        // Deletes and prepares; answers the notice id the banner's Undo names.
        std::function<Uuid(LoadedState&)> prepare;
        // When this is false, the undo must leave the list as it was and store a sentence that
        // contains the text given below.
        bool restores;
        // A part of the sentence, when nothing is restored.
        const char* says;
    };
    const Row rows[] = {
        {"the notice shown",
         [&](LoadedState& l) {
             l.s.deleteTask(f.inbox);
             return l.s.deletionNotice()->id;
         },
         true, ""},
        {"the banner's timer hid the notice as Undo was pressed",
         [&](LoadedState& l) {
             l.s.deleteTask(f.inbox);
             const Uuid id = l.s.deletionNotice()->id;
             l.s.dismissDeletionNotice(id);
             return id;
         },
         true, ""},
        {"editing is not allowed",
         [&](LoadedState& l) {
             l.s.deleteTask(f.inbox);
             l.h.sync->setBlocksEditsForGuestMigration(true);
             return l.s.deletionNotice()->id;
         },
         false, "Your cloud copy is being moved into your account."},
        {"an older notice, replaced by a newer deletion",
         [&](LoadedState& l) {
             l.s.deleteTask(f.inbox);
             const Uuid older = l.s.deletionNotice()->id;
             l.s.deleteTask(f.upcoming);
             return older;
         },
         false, "that notice had already closed"},
        {"the task came back meanwhile",
         [&](LoadedState& l) {
             l.s.deleteTask(f.inbox);
             const Uuid id = l.s.deletionNotice()->id;
             l.deliver(f.file);
             return id;
         },
         false, "is already back"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadedState l(f.file, Source::synced);
        const Uuid notice = row.prepare(l);
        // True only where the delivered file has brought the task back. The later check compares
        // with it, so a failed undo may neither restore the task nor remove it.
        const bool wasThere = taskOf(l.s, f.inbox).has_value();
        l.s.undoNoticedDeletion(notice);
        l.settle();
        if (row.restores) {
            EXPECT_FALSE(wasThere);
            EXPECT_TRUE(taskOf(l.s, f.inbox));
            // A working undo leaves no sentence behind, even when the notice had been hidden
            // before.
            EXPECT_EQ(l.s.undoError(), std::nullopt);
            continue;
        }
        ASSERT_TRUE(l.s.undoError());
        // The sentence starts the same way in each failing row; only the reason after it differs.
        EXPECT_TRUE(l.s.undoError()->startsWith(QStringLiteral("Nothing was restored: "))) << l.s.undoError()->toStdString();
        EXPECT_TRUE(l.s.undoError()->contains(QString::fromUtf8(row.says))) << l.s.undoError()->toStdString();
        EXPECT_EQ(taskOf(l.s, f.inbox).has_value(), wasThere);
        // A new deletion clears the sentence.
        l.h.sync->setBlocksEditsForGuestMigration(false);
        // The block has to be lifted first: in the row where editing is not allowed, this deletion
        // would be refused and the sentence would stay.
        l.s.deleteTask(f.openToday);
        EXPECT_EQ(l.s.undoError(), std::nullopt);
    }
}
