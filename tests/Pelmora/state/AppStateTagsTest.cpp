#include "ListsFixture.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::ListSelection;
using veltrum::Project;
using veltrum::Tag;
using veltrum::TagValue;
using veltrum::TaskTag;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

// Builds a repeatable id by padding n with zeros to twelve digits, so idOf(11) ends in
// 000000000011 and expected lists can be written out. The parse result is dereferenced unchecked,
// so n must not be negative: a minus sign would land among the digits.
Uuid idOf(int n)
{
    return *Uuid::parse(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

Tag tag(int n, const QString& name, qint64 order, const QString& color = QStringLiteral("#6B7280"),
        QList<TagValue> values = {})
{
    return Tag{idOf(n), name, color, order, values};
}

// The harness must be declared before the reference: members are initialised in declaration order,
// and s is bound to what h.build() returns.
struct Loaded {
    StateHarness h;
    AppState& s;
    explicit Loaded(const TodoFile& file) : s(h.build())
    {
        h.store->setAutomaticSaves(true);
        h.loadWith(file);
    }
    const Tag& find(const Uuid& id) const
    {
        for (const Tag& t : s.file().tags) {
            if (t.id == id)
                return t;
        }
        // The return type is a reference, so a missing tag cannot be reported as null. The
        // exception fails the test at once instead of letting later checks read something
        // unrelated.
        throw std::runtime_error("no such tag");
    }
    // Lets any scheduled save happen, then tells whether another one is scheduled afterwards.
    int savesAfter(const std::function<void()>& action)
    {
        h.timers->advance(500);
        pump();
        // The baseline is taken after the first advance, so a save left over from earlier edits
        // counts as "before". With two saves by then and three at the end, the result is 1.
        const auto before = h.store->saves().size();
        action();
        h.timers->advance(500);
        pump();
        return int(h.store->saves().size() - before);
    }
};

TodoFile withTags(QList<Tag> tags)
{
    TodoFile file;
    file.tags = tags;
    return file;
}

} // namespace

TEST(AppStateTags, NamesFollowTheTagRules)
{
    Loaded l{TodoFile()};
    const auto work = l.s.addTag(QStringLiteral("  Work  "));
    ASSERT_TRUE(work);
    EXPECT_EQ(l.find(*work).name, QStringLiteral("Work"));
    EXPECT_EQ(l.s.tagValueFocus(), work);
    // Names are compared ignoring case, so "work" clashes with the stored "Work". The next name is
    // only white space and has nothing left after trimming.
    EXPECT_EQ(l.s.addTag(QStringLiteral("work")), std::nullopt);
    EXPECT_EQ(l.s.addTag(QStringLiteral(" \n ")), std::nullopt);
    // The limit is 32 characters: 33 are refused, and 32 on the next line are accepted.
    EXPECT_EQ(l.s.addTag(QString(33, QLatin1Char('x'))), std::nullopt);
    EXPECT_TRUE(l.s.addTag(QString(32, QLatin1Char('y'))));
    // Each of these characters takes two UTF-16 units, so the name has a QString size of 64 but 32
    // characters. Accepting it shows that the limit does not count code units.
    QString emoji;
    for (int i = 0; i < 32; ++i)
        emoji += QStringLiteral("\U0001F600");
    EXPECT_TRUE(l.s.addTag(emoji));

    const auto other = l.s.addTag(QStringLiteral("Other"));
    EXPECT_TRUE(l.s.addTagValue(QStringLiteral("Work"), *other)); // a value may share a tag's name
    EXPECT_TRUE(l.s.addTagValue(QStringLiteral("Work"), *work));
    EXPECT_EQ(l.s.addTagValue(QStringLiteral("WORK"), *work), std::nullopt);
    EXPECT_EQ(l.s.tagValueFocus(), other); // adding values leaves the focus alone

    // Renaming to the identical name succeeds without a save. Changing only the case is a real
    // change with one save, and the tag must not be treated as a duplicate of itself.
    EXPECT_EQ(l.savesAfter([&] { EXPECT_TRUE(l.s.renameTag(*work, QStringLiteral("Work"))); }), 0);
    EXPECT_EQ(l.savesAfter([&] { EXPECT_TRUE(l.s.renameTag(*work, QStringLiteral("work"))); }), 1);
    EXPECT_EQ(l.find(*work).name, QStringLiteral("work"));
    EXPECT_FALSE(l.s.renameTag(*work, QStringLiteral("other")));

    // The first value is the "Work" added above. Its id is kept because the renames below change
    // the name, and "Home" is added behind it.
    const Uuid value = l.find(*work).values.first().id;
    EXPECT_TRUE(l.s.addTagValue(QStringLiteral("Home"), *work));
    EXPECT_FALSE(l.s.renameTagValue(value, *work, QStringLiteral("home")));
    EXPECT_TRUE(l.s.renameTagValue(value, *work, QStringLiteral(" Office ")));
    EXPECT_EQ(l.find(*work).values.first().name, QStringLiteral("Office"));
    EXPECT_FALSE(l.s.renameTagValue(value, *other, QStringLiteral("x"))); // a value of another tag
}

TEST(AppStateTags, ColoursAndOrders)
{
    const QStringList& palette = Project::palette();
    struct Row {
        const char* name;
        QList<QString> used;
        QString expected;
    };
    // The expected colour is the least used one, with ties going to the earliest in the palette.
    // When all eight are used once, the first wins again; when the first is used twice, the second
    // wins. Colours outside the palette do not count.
    const Row rows[] = {
        {"none used", {}, palette.at(0)},
        {"first and third used", {palette.at(0), palette.at(2)}, palette.at(1)},
        {"all eight used", QList<QString>(palette.cbegin(), palette.cend()), palette.at(0)},
        {"all eight and one more", QList<QString>(palette.cbegin(), palette.cend()) << palette.at(0), palette.at(1)},
        {"only colours off the palette", {QStringLiteral("#7048c9")}, palette.at(0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QList<Tag> tags;
        for (int i = 0; i < row.used.size(); ++i)
            tags.append(tag(i + 1, QStringLiteral("t%1").arg(i), i, row.used[i]));
        Loaded l(withTags(tags));
        const auto id = l.s.addTag(QStringLiteral("new"));
        EXPECT_EQ(l.find(*id).color, row.expected);
    }

    Loaded l(
        withTags({tag(1, QStringLiteral("a"), 0), tag(2, QStringLiteral("b"), 5), tag(3, QStringLiteral("c"), 9)}));
    // The new order is the highest existing one plus one, 9 + 1 = 10, and not the number of tags,
    // which would give 3 and put the new tag between "a" and "b".
    EXPECT_EQ(l.find(*l.s.addTag(QStringLiteral("d"))).order, 10);

    Loaded m(
        withTags({tag(1, QStringLiteral("a"), 0), tag(2, QStringLiteral("b"), 5), tag(3, QStringLiteral("c"), 9)}));
    // The first tag has nowhere to go, so the call must not cause a save either.
    EXPECT_EQ(m.savesAfter([&] { m.s.moveTagUp(idOf(1)); }), 0);
    // Tag 3 passes tag 2, and the orders 0, 5, 9 are rewritten as 0, 1, 2. The loop reads the tags
    // as they lie in the file, so the list itself must be in the new sequence too.
    m.s.moveTagUp(idOf(3));
    QList<QPair<Uuid, qint64>> stored;
    for (const Tag& t : m.s.file().tags)
        stored.append({t.id, t.order});
    EXPECT_EQ(stored, (QList<QPair<Uuid, qint64>>{{idOf(1), 0}, {idOf(3), 1}, {idOf(2), 2}}));

    // This differs from the accepted colour below only in the case of its letters, and it leaves
    // the old colour in place.
    m.s.recolorTag(idOf(1), QStringLiteral("#d9731a"));
    EXPECT_EQ(m.find(idOf(1)).color, QStringLiteral("#6B7280"));
    m.s.recolorTag(idOf(1), QStringLiteral("#D9731A"));
    EXPECT_EQ(m.find(idOf(1)).color, QStringLiteral("#D9731A"));

    const qint64 max = std::numeric_limits<qint64>::max();
    // One more than the highest order would overflow qint64. The tags are therefore renumbered in
    // their sorted sequence first: "b" goes from 4 to 0, "a" from the maximum to 1, and the new
    // tag gets 2.
    Loaded n(withTags({tag(1, QStringLiteral("a"), max), tag(2, QStringLiteral("b"), 4)}));
    const auto added = n.s.addTag(QStringLiteral("c"));
    QList<QPair<Uuid, qint64>> renumbered;
    for (const Tag& t : n.s.file().tags)
        renumbered.append({t.id, t.order});
    EXPECT_EQ(renumbered, (QList<QPair<Uuid, qint64>>{{idOf(2), 0}, {idOf(1), 1}, {*added, 2}}));
}

TEST(AppStateTags, TaskTags)
{
    const QList<Tag> tags{
        tag(1, QStringLiteral("A"), 0, QStringLiteral("#6B7280"), {TagValue{idOf(11), QStringLiteral("a1")}}),
        tag(2, QStringLiteral("B"), 1, QStringLiteral("#6B7280"),
            {TagValue{idOf(21), QStringLiteral("b1")}, TagValue{idOf(22), QStringLiteral("b2")}}),
        tag(3, QStringLiteral("C"), 2, QStringLiteral("#6B7280"), {TagValue{idOf(31), QStringLiteral("c1")}})};
    // Builds a new file on each call, so every move below starts from the tag sequence 1, 2, 3.
    const auto fileWithTask = [&] {
        TodoFile file = withTags(tags);
        TodoTask task;
        task.id = idOf(100);
        task.title = QStringLiteral("tagged");
        task.createdAt = utc(2025, 3, 1);
        task.tags = {TaskTag{idOf(1), idOf(11)}, TaskTag{idOf(2), idOf(21)}, TaskTag{idOf(3), idOf(31)}};
        file.tasks.append(task);
        return file;
    };
    const auto order = [](const AppState& s) {
        QList<Uuid> ids;
        for (const TaskTag& t : s.file().tasks.first().tags)
            ids.append(t.tagId);
        return ids;
    };
    struct Row {
        int offset;
        QList<int> expected;
    };
    // The offset is a gap in the list before the move, from 0 in front to 3 at the end. Tag 2
    // stands at index 1, so gap 2 lies directly behind it and changes nothing. Offsets 4 and -1
    // are out of range and are ignored.
    for (const Row& row :
         {Row{0, {2, 1, 3}}, Row{3, {1, 3, 2}}, Row{4, {1, 2, 3}}, Row{-1, {1, 2, 3}}, Row{2, {1, 2, 3}}}) {
        SCOPED_TRACE(row.offset);
        Loaded l(fileWithTask());
        l.s.moveTaskTag(idOf(100), idOf(2), row.offset);
        QList<Uuid> expected;
        for (int n : row.expected)
            expected.append(idOf(n));
        EXPECT_EQ(order(l.s), expected);
    }

    Loaded l(fileWithTask());
    l.s.setTaskTag(idOf(100), idOf(2), idOf(31)); // a value of another tag
    EXPECT_EQ(l.s.file().tasks.first().tags.at(1), (TaskTag{idOf(2), idOf(21)}));
    l.s.setTaskTag(idOf(100), idOf(2), idOf(22)); // replaced in place
    EXPECT_EQ(l.s.file().tasks.first().tags,
              (QList<TaskTag>{{idOf(1), idOf(11)}, {idOf(2), idOf(22)}, {idOf(3), idOf(31)}}));
    // An empty value takes the tag off the task. Setting it again does not bring back its old
    // place.
    l.s.setTaskTag(idOf(100), idOf(1), std::nullopt);
    EXPECT_EQ(order(l.s), (QList<Uuid>{idOf(2), idOf(3)}));
    l.s.setTaskTag(idOf(100), idOf(1), idOf(11)); // appended at the end
    EXPECT_EQ(order(l.s), (QList<Uuid>{idOf(2), idOf(3), idOf(1)}));
}

TEST(AppStateTags, FiltersBelongToOneListEach)
{
    ListsFixture f;
    StateHarness h;
    AppState& s = h.build();
    h.loadWith(f.file);
    s.setSelection(ListSelection::inbox());
    s.toggleTagFilter(f.context, f.contextHome);
    EXPECT_EQ(s.activeTagFilter().count(), 1);
    s.setSelection(ListSelection::today());
    EXPECT_EQ(s.activeTagFilter().count(), 0);
    // With no filter on Today, the visible tasks and the unfiltered ones must agree in number.
    EXPECT_EQ(s.tasks().size(), s.baseTasks().size());
    s.setSelection(ListSelection::project(f.work));
    EXPECT_EQ(s.activeTagFilter().count(), 0);

    // Inbox kept its filter while other lists were selected, so this second toggle switches the
    // value off. Had the filter been lost, the toggle would switch it on and the checks below
    // would fail.
    s.setSelection(ListSelection::inbox());
    s.toggleTagFilter(f.context, f.contextHome);
    // The entry stays, as an empty filter.
    ASSERT_TRUE(s.tagFilters().contains(ListSelection::inbox()));
    EXPECT_TRUE(s.tagFilters().value(ListSelection::inbox()).values.isEmpty());
    EXPECT_EQ(s.pendingSaveState(), PendingSaveState::idle()); // filters are not data

    s.toggleTagFilter(f.context, Uuid::generate()); // no such value
    s.toggleTagFilter(Uuid::generate(), f.contextHome);
    EXPECT_TRUE(s.tagFilters().value(ListSelection::inbox()).values.isEmpty());

    s.setSelection(ListSelection::today());
    s.selectTask(f.openToday);
    s.clearTagFilter(f.context); // Today has no entry: nothing changes, the selection is reconciled
    EXPECT_FALSE(s.tagFilters().contains(ListSelection::today()));
    EXPECT_EQ(s.selectedID(), f.openToday);
    // Clearing by tag removes both of its values but keeps the list's entry. Clearing without a
    // tag removes the entry itself, and only for the selected list, so Inbox keeps its own.
    s.toggleTagFilter(f.context, f.contextHome);
    s.toggleTagFilter(f.context, f.contextOffice);
    s.clearTagFilter(f.context);
    EXPECT_TRUE(s.tagFilters().contains(ListSelection::today()));
    EXPECT_EQ(s.activeTagFilter().count(), 0);
    s.clearTagFilter();
    EXPECT_FALSE(s.tagFilters().contains(ListSelection::today()));
    EXPECT_TRUE(s.tagFilters().contains(ListSelection::inbox()));
}
