/*
 * Drives the choice of a list, project or task and checks what follows from it: which task stays
 * selected, whether details show, which sections stay collapsed and which signals fire. Tests
 * start with Today as the current list and rely on that. All but the last work on an already
 * loaded fixture file; the last builds its own harness, because it has to act before loading ends.
 */
#include "ListsFixture.h"
#include "StateTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::TodoFile;
using veltrum::Uuid;

namespace {

// The order of the members matters: h must exist before s is bound to the state it builds, and the
// file is loaded only once both are ready.
struct Loaded {
    ListsFixture f;
    StateHarness h;
    AppState& s;
    Loaded() : s(h.build()) { h.loadWith(f.file); }
};

} // namespace

TEST(AppStateSelection, AnEqualSelectionWriteRunsItsEffectsWithoutNotifying)
{
    Loaded l;
    AppState& s = l.s;
    // Unlike selectTask, this setter takes an id that the current list does not hold, which leaves
    // the equal write below something to clear.
    s.setSelectedID(l.f.upcoming); // not in Today
    // The spies start after the setup write, so they count only what setSelection emits.
    QSignalSpy selection(&s, &AppState::selectionChanged);
    QSignalSpy selected(&s, &AppState::selectedIDChanged);
    s.setSelection(ListSelection::today());
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(s.selectedID(), std::nullopt);
}

TEST(AppStateSelection, SelectingADoneTaskExpandsItsCollapsedSection)
{
    Loaded l;
    AppState& s = l.s;
    s.toggleCompletedSection();
    ASSERT_TRUE(s.collapsedCompletedLists().contains(QStringLiteral("today")));

    // An open task is not in the completed section, so selecting it leaves the collapse alone.
    s.selectTask(l.f.openToday);
    EXPECT_TRUE(s.collapsedCompletedLists().contains(QStringLiteral("today")));

    s.selectTask(l.f.doneToday);
    EXPECT_EQ(s.selectedID(), l.f.doneToday);
    EXPECT_FALSE(s.collapsedCompletedLists().contains(QStringLiteral("today")));
    // The expansion reaches the stored preference as well, not just the set in memory.
    EXPECT_EQ(l.h.preferences->stringListValue(QStringLiteral("collapsedCompletedLists")), QStringList());
}

TEST(AppStateSelection, SelectTaskOutsideTheListChangesNothing)
{
    Loaded l;
    AppState& s = l.s;
    s.setDetailsClosed(true);
    QSignalSpy coalesced(&s, &AppState::changed);
    // Delivers the notice still owed for closing the details, so that the zero below speaks for
    // the two selectTask calls alone.
    pump();
    coalesced.clear();
    s.selectTask(l.f.inbox); // in the file, not in Today
    s.selectTask(Uuid::generate());
    EXPECT_EQ(s.selectedID(), std::nullopt);
    EXPECT_TRUE(s.detailsClosed());
    pump();
    EXPECT_EQ(coalesced.count(), 0);
}

TEST(AppStateSelection, SelectProjectShowsItsDetails)
{
    Loaded l;
    AppState& s = l.s;
    s.selectTask(l.f.openToday);
    ASSERT_TRUE(s.showsDetails());
    EXPECT_EQ(s.projectDetails(), std::nullopt);

    s.selectProject(l.f.work);
    EXPECT_EQ(s.selection(), ListSelection::project(l.f.work));
    EXPECT_EQ(s.selectedID(), std::nullopt);
    ASSERT_TRUE(s.projectDetails());
    EXPECT_EQ(s.projectDetails()->id, l.f.work);
    EXPECT_TRUE(s.showsDetails());

    s.setDetailsClosed(true);
    EXPECT_FALSE(s.showsDetails());
    // The project is already selected, yet choosing it again reopens the details, so an equal
    // selection must not end the call early.
    s.selectProject(l.f.work);
    EXPECT_TRUE(s.showsDetails());

    // An id that no project has is ignored, and the earlier project stays selected.
    s.selectProject(Uuid::generate());
    EXPECT_EQ(s.selection(), ListSelection::project(l.f.work));

    // A selected task wins over the project.
    s.selectTask(l.f.workOpen);
    EXPECT_EQ(s.projectDetails(), std::nullopt);
    EXPECT_EQ(s.selectedTask()->id, l.f.workOpen);
}

TEST(AppStateSelection, RefreshTodayMovesTheListsAndReconciles)
{
    Loaded l;
    AppState& s = l.s;
    s.selectTask(l.f.doneToday);
    QSignalSpy day(&s, &AppState::todayChanged);
    l.h.clock->advance(2 * 86400.0);
    EXPECT_EQ(s.count(ListSelection::today()), 2); // nothing read the clock yet
    s.refreshToday();
    EXPECT_EQ(day.count(), 1);
    EXPECT_EQ(s.today(), l.h.clock->now());
    // 2025-03-07: the upcoming task is due today now; yesterday's done task left Today.
    EXPECT_EQ(s.count(ListSelection::today()), 3);
    EXPECT_EQ(s.count(ListSelection::upcoming()), 0);
    // The selected task was the one that left Today, so the refresh clears the selection too.
    EXPECT_EQ(s.selectedID(), std::nullopt);
}

TEST(AppStateSelection, StaleCollapsedKeysArePrunedOnlyOnceLoaded)
{
    StateHarness h;
    const QString stale = QStringLiteral("project:") + Uuid::generate().upper();
    // Stored before build(), so that the state starts with both keys.
    h.preferences->setStringList(QStringLiteral("collapsedCompletedLists"), {stale, QStringLiteral("today")});
    h.useRealStore();
    AppState& s = h.build();

    s.setSelection(ListSelection::inbox()); // reconciles before the load
    // Before the load no project is known, so a missing one proves nothing; pruning here would
    // lose the keys of real projects.
    EXPECT_TRUE(s.collapsedCompletedLists().contains(stale));

    Started<void> loading(s.load());
    ASSERT_TRUE(pumpUntil([&] { return loading.done(); }));
    EXPECT_EQ(s.collapsedCompletedLists(), QSet<QString>{QStringLiteral("today")});
    EXPECT_EQ(h.preferences->stringListValue(QStringLiteral("collapsedCompletedLists")),
              QStringList{QStringLiteral("today")});

    // A key of a project that exists survives.
    const QString kept = QStringLiteral("project:") + s.file().projects.first().id.upper();
    s.setCollapsedCompletedLists({kept, QStringLiteral("today")});
    // Moves from Inbox to Today to set off another reconcile, now with the projects known.
    s.setSelection(ListSelection::today());
    EXPECT_EQ(h.preferences->stringListValue(QStringLiteral("collapsedCompletedLists")),
              (QStringList{kept, QStringLiteral("today")}));
}
