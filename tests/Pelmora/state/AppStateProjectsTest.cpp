/*
 * Checks adding, renaming, recolouring and moving projects, and whether each operation leaves a
 * save pending. Each case loads a small file through Loaded, with order values chosen to hold
 * gaps, ties or the largest number. Two orders matter: the one shown, sorted by order value and
 * then by id text, and the one in which the file stores the projects. Operations that change
 * nothing must leave the numbers alone and schedule no save.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::Project;
using veltrum::TodoFile;
using veltrum::Uuid;

namespace {

// Writes n as twelve zero-padded decimal digits, so idOf(3) ends in 000000000003. Sorting by id
// text thus follows n, which the tie cases rely on.
Uuid idOf(int n)
{
    return *Uuid::parse(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The position gives the number: {0, 5, 2} makes P1 with order 0, P2 with 5 and P3 with 2. The
// stored order is that of the list, not that of the values.
TodoFile withProjects(const QList<qint64>& orders)
{
    TodoFile file;
    for (int i = 0; i < orders.size(); ++i)
        file.projects.append(
            Project{idOf(i + 1), QStringLiteral("P%1").arg(i + 1), QStringLiteral("#7048C9"), orders[i]});
    return file;
}

// Holds a harness with its state already loaded. h must stay declared before s, because s is
// initialised from h.build() and members are initialised in declaration order.
struct Loaded {
    StateHarness h;
    AppState& s;
    explicit Loaded(const TodoFile& file) : s(h.build()) { h.loadWith(file); }
    QList<Uuid> displayed() const
    {
        QList<Uuid> ids;
        for (const Project& project : s.sortedProjects())
            ids.append(project.id);
        return ids;
    }
    // Order values in the sequence the file stores them, which may differ from the displayed
    // sequence.
    QList<qint64> storedOrders() const
    {
        QList<qint64> orders;
        for (const Project& project : s.file().projects)
            orders.append(project.order);
        return orders;
    }
    const Project& project(const Uuid& id) const
    {
        for (const Project& project : s.file().projects) {
            if (project.id == id)
                return project;
        }
        // GoogleTest reports an uncaught exception as a failure, so a missing project ends the
        // test here.
        throw std::runtime_error("no such project");
    }
};

} // namespace

TEST(AppStateProjects, AddedProjectsTakeTheNextOrderAndAColour)
{
    {
        Loaded l(withProjects({0, 5, 2}));
        const auto id = l.s.addProject(QStringLiteral("  Garden \n"));
        ASSERT_TRUE(id);
        EXPECT_EQ(l.project(*id).name, QStringLiteral("Garden"));
        // One more than the largest order, 5, and not the project count, 3.
        EXPECT_EQ(l.project(*id).order, 6);
        EXPECT_EQ(l.storedOrders(), (QList<qint64>{0, 5, 2, 6}));
        // Three projects before: the fourth palette colour.
        EXPECT_EQ(l.project(*id).color, Project::palette().at(3));
        EXPECT_EQ(l.s.selection(), ListSelection::project(*id));
        EXPECT_TRUE(l.s.showsDetails());
        EXPECT_EQ(l.s.pendingSaveState(), PendingSaveState::scheduled());

        // A palette colour written in lower case is not a palette colour.
        const auto lower = l.s.addProject(QStringLiteral("Lower"), QStringLiteral("#7048c9"));
        // The unusable colour does not refuse the project; it falls back to the automatic choice,
        // the fifth colour after four projects.
        EXPECT_EQ(l.project(*lower).color, Project::palette().at(4));
        const auto chosen = l.s.addProject(QStringLiteral("Chosen"), QStringLiteral("#B4307A"));
        EXPECT_EQ(l.project(*chosen).color, QStringLiteral("#B4307A"));
        // A name that is blank once trimmed adds nothing.
        EXPECT_EQ(l.s.addProject(QStringLiteral(" \t ")), std::nullopt);
    }
    {
        Loaded l{TodoFile()};
        const auto first = l.s.addProject(QStringLiteral("First"));
        EXPECT_EQ(l.project(*first).order, 0);
        EXPECT_EQ(l.project(*first).color, QStringLiteral("#7048C9"));
    }
    {
        // Seven projects give the eighth palette colour. With eight the choice wraps round to the
        // first, the same one an empty file starts with.
        Loaded l(withProjects({0, 1, 2, 3, 4, 5, 6}));
        const auto eighth = l.s.addProject(QStringLiteral("Eighth"));
        EXPECT_EQ(l.project(*eighth).color, QStringLiteral("#6B7280"));
        const auto ninth = l.s.addProject(QStringLiteral("Ninth"));
        EXPECT_EQ(l.project(*ninth).color, QStringLiteral("#7048C9"));
    }
}

// An imported file may hold the largest order there is: there is no next value above it.
TEST(AppStateProjects, AddingAfterTheLargestOrderRenumbersFirst)
{
    // Adding one to this value would overflow, so the projects have to be renumbered before the
    // new one gets its order.
    const qint64 max = std::numeric_limits<qint64>::max();
    Loaded l(withProjects({max, 3, max}));
    const auto id = l.s.addProject(QStringLiteral("After"));
    ASSERT_TRUE(id);
    // Display order was P2 (3), then P1 and P3 (tied, by id text).
    EXPECT_EQ(l.displayed(), (QList<Uuid>{idOf(2), idOf(1), idOf(3), *id}));
    // P2, P1 and P3 become 0, 1 and 2, which leaves 3 for the new project. The stored list is now
    // in display order too.
    EXPECT_EQ(l.storedOrders(), (QList<qint64>{0, 1, 2, 3}));
}

TEST(AppStateProjects, RenameAndRecolour)
{
    Loaded l(withProjects({0, 1}));
    l.h.store->setAutomaticSaves(true);
    EXPECT_TRUE(l.s.renameProject(idOf(1), QStringLiteral("  Work  ")));
    EXPECT_EQ(l.project(idOf(1)).name, QStringLiteral("Work"));
    EXPECT_FALSE(l.s.renameProject(idOf(1), QStringLiteral(" \n ")));
    EXPECT_FALSE(l.s.renameProject(Uuid::generate(), QStringLiteral("x")));
    // Lets the save of the first rename finish, so the count taken next is a clean starting point.
    l.h.timers->advance(500);
    pump();

    const auto saves = l.h.store->saves().size();
    // Renaming to the present name succeeds but changes nothing, so it schedules no save.
    EXPECT_TRUE(l.s.renameProject(idOf(1), QStringLiteral("Work")));
    l.s.recolorProject(idOf(1), QStringLiteral("#7048C9")); // its colour already
    l.s.recolorProject(idOf(1), QStringLiteral("#d9731a"));
    l.s.recolorProject(idOf(1), QStringLiteral("#123456"));
    // The same colour, a lower-case spelling and a colour outside the palette are all ignored.
    EXPECT_EQ(l.s.pendingSaveState(), PendingSaveState::idle());
    l.s.recolorProject(idOf(1), QStringLiteral("#D9731A"));
    EXPECT_EQ(l.project(idOf(1)).color, QStringLiteral("#D9731A"));
    l.h.timers->advance(500);
    pump();
    // Only the one effective recolouring adds a save.
    EXPECT_EQ(l.h.store->saves().size(), saves + 1);
}

TEST(AppStateProjects, Moves)
{
    struct Row {
        const char* name;
        std::function<bool(AppState&)> move;
        // True also for a valid move that ends where the project already was, so it does not prove
        // that something changed.
        bool answer;
        QList<int> displayed; // project numbers afterwards
        QList<qint64> orders; // stored orders afterwards, in stored order
    };
    // Orders 0, 5, 5, 9: P2 and P3 tie and sort by id text.
    const Row rows[] = {
        {"relative to itself",
         [](AppState& s) { return s.moveProject(idOf(2), idOf(2), true); },
         false,
         {1, 2, 3, 4},
         {0, 5, 5, 9}},
        {"offset 0", [](AppState& s) { return s.moveProject(idOf(2), 0); }, false, {1, 2, 3, 4}, {0, 5, 5, 9}},
        {"top up", [](AppState& s) { return s.moveProject(idOf(1), -1); }, false, {1, 2, 3, 4}, {0, 5, 5, 9}},
        {"bottom down", [](AppState& s) { return s.moveProject(idOf(4), 1); }, false, {1, 2, 3, 4}, {0, 5, 5, 9}},
        {"unknown target",
         [](AppState& s) { return s.moveProject(idOf(1), Uuid::generate(), false); },
         false,
         {1, 2, 3, 4},
         {0, 5, 5, 9}},
        {"to the place it has: gaps and ties kept",
         [](AppState& s) { return s.moveProject(idOf(3), idOf(2), true); },
         true,
         {1, 2, 3, 4},
         {0, 5, 5, 9}},
        {"before its upper neighbour",
         [](AppState& s) { return s.moveProject(idOf(3), -1); },
         true,
         {1, 3, 2, 4},
         {0, 1, 2, 3}},
        {"after its lower neighbour",
         [](AppState& s) { return s.moveProject(idOf(1), 1); },
         true,
         {2, 1, 3, 4},
         {0, 1, 2, 3}},
        {"bottom to top",
         [](AppState& s) { return s.moveProject(idOf(4), idOf(1), false); },
         true,
         {4, 1, 2, 3},
         {0, 1, 2, 3}},
    };
    // Every row starts from a newly loaded file, so no move builds on an earlier one.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loaded l(withProjects({0, 5, 5, 9}));
        EXPECT_EQ(row.move(l.s), row.answer);
        QList<Uuid> expected;
        for (int n : row.displayed)
            expected.append(idOf(n));
        EXPECT_EQ(l.displayed(), expected);
        // A real move renumbers from 0 without gaps; otherwise 0, 5, 5, 9 must survive with its
        // gaps and its tie.
        EXPECT_EQ(l.storedOrders(), row.orders);
        // Derived from the expected orders and not from the answer, because moving P3 after P2
        // answers true yet must not schedule a save.
        const bool moved = row.orders != QList<qint64>{0, 5, 5, 9};
        EXPECT_EQ(l.s.pendingSaveState(), moved ? PendingSaveState::scheduled() : PendingSaveState::idle());
        if (moved) {
            // The stored list is in display order after a real move.
            QList<Uuid> stored;
            for (const Project& project : l.s.file().projects)
                stored.append(project.id);
            EXPECT_EQ(stored, expected);
        }
    }
}
