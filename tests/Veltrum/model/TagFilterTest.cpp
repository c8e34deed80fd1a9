/*
 * These tests check a filter that maps a tag id to the set of value ids selected under it. They
 * build filters by hand and match them against a tagged task, derive from them the tags a new task
 * starts with, and cut them back to the tags that still exist. An empty selection never counts as
 * a condition, whichever way it got into the filter.
 */
#include "model/TagFilter.h"

#include "RuleFixtures.h"

#include <gtest/gtest.h>

using namespace veltrum;
using veltrum::testing::uid;

namespace {

// Tags A (id 1: values 11, 12, 13) and B (id 2: value 21).
const Uuid A = uid(1), A1 = uid(11), A2 = uid(12), A3 = uid(13);
const Uuid B = uid(2), B1 = uid(21);

// The id and title are the same for each task, so only the tags can decide a match.
TodoTask taggedWith(QList<TaskTag> tags)
{
    return TodoTask{.id = uid(100), .title = "t", .tags = std::move(tags)};
}

// Values are appended in the order given. Name and colour are fixed, which leaves id, order and
// value ids as the parts that differ between test tags.
Tag tag(const Uuid& id, qint64 order, QList<Uuid> valueIds)
{
    Tag result{id, "tag", "#7048C9", order, {}};
    for (const Uuid& value : valueIds)
        result.values.append(TagValue{value, "value"});
    return result;
}

} // namespace

TEST(TagFilter, InitialiserDropsEmptySelections)
{
    // Tag A has no selected values, so the constructor leaves it out and the filter equals one
    // built from B alone.
    const TagFilter filter({{A, {}}, {B, {B1}}});
    EXPECT_EQ(filter.values, (QHash<Uuid, QSet<Uuid>>{{B, {B1}}}));
    EXPECT_EQ(filter.count(), 1);
    EXPECT_FALSE(filter.isEmpty());
    EXPECT_EQ(filter, TagFilter({{B, {B1}}}));

    // An empty set put in directly is ignored rather than failing every task.
    TagFilter direct;
    // Writing to the public hash bypasses the constructor's clean-up, so isEmpty and matches must
    // cope with an empty set themselves.
    direct.values.insert(A, {});
    EXPECT_TRUE(direct.isEmpty());
    EXPECT_TRUE(direct.matches(taggedWith({})));
}

TEST(TagFilter, ValuesOfOneTagAreAlternativesAndAllTagsMustMatch)
{
    const TagFilter filter({{A, {A1, A2}}, {B, {B1}}});
    // Counts selected values, not tags: two under A plus one under B.
    EXPECT_EQ(filter.count(), 3);
    const struct {
        const char* name;
        TagFilter filter;
        QList<TaskTag> tags;
        bool matches;
    } cases[] = {
        {"A2 and B1", filter, {{A, A2}, {B, B1}}, true},
        {"B1 and A1 in another order", filter, {{B, B1}, {A, A1}}, true},
        {"A1 alone", filter, {{A, A1}}, false},
        {"A3 and B1", filter, {{A, A3}, {B, B1}}, false},
        {"value id under the wrong tag", filter, {{B, A1}, {A, B1}}, false},
        {"untagged task, empty filter", TagFilter(), {}, true},
        {"untagged task", TagFilter({{B, {B1}}}), {}, false},
    };
    // A task needs one selected value under each filtered tag, in whatever order its tags stand.
    // The value must sit under its own tag: A1 filed under B and B1 under A match nothing.
    for (const auto& c : cases)
        EXPECT_EQ(c.filter.matches(taggedWith(c.tags)), c.matches) << c.name;
}

TEST(TagFilter, NewTasksInheritSingleExistingValuesInTagOrder)
{
    const Uuid C = uid(3), C1 = uid(31);
    const Uuid D = uid(4), D1 = uid(41);
    // Listed out of order on purpose. Orders 0, 0, 1 and 5 give B, C, A, D once the tie between B
    // and C is settled by id; sorting by order alone could leave C ahead of B.
    const QList<Tag> tags = {
        tag(D, 5, {D1}), // selected value deleted from the tag
        tag(A, 1, {A1, A2}),
        tag(C, 0, {C1}), // same order as B, id text sorts after B
        tag(B, 0, {B1}),
    };
    const struct {
        const char* name;
        TagFilter filter;
        QList<TaskTag> expected;
    } cases[] = {
        {"order, then id text", TagFilter({{A, {A2}}, {B, {B1}}, {C, {C1}}}), {{B, B1}, {C, C1}, {A, A2}}},
        {"two selected values are ambiguous", TagFilter({{A, {A1, A2}}, {B, {B1}}}), {{B, B1}}},
        {"deleted value", TagFilter({{D, {uid(42)}}}), {}},
        {"tag not in the list", TagFilter({{uid(9), {uid(91)}}}), {}},
        {"empty filter", TagFilter(), {}},
    };
    // A tag passes on a value only if exactly one is selected and the tag still has it. With A1
    // and A2 both selected, A adds nothing while B still gives B1.
    for (const auto& c : cases)
        EXPECT_EQ(c.filter.inherited(tags), c.expected) << c.name;
}

TEST(TagFilter, CuttingBackFollowsDeletedTagsAndValues)
{
    const QList<Tag> withoutA1 = {tag(A, 0, {A2, A3}), tag(B, 1, {B1})};
    const QList<Tag> withoutA = {tag(B, 1, {B1})};
    const struct {
        const char* name;
        TagFilter filter;
        QList<Tag> tags;
        TagFilter expected;
    } cases[] = {
        {"value A1 deleted", TagFilter({{A, {A1, A2}}}), withoutA1, TagFilter({{A, {A2}}})},
        {"only value deleted", TagFilter({{A, {A1}}}), withoutA1, TagFilter()},
        {"tag A deleted", TagFilter({{A, {A2}}, {B, {B1}}}), withoutA, TagFilter({{B, {B1}}})},
        {"nothing deleted", TagFilter({{A, {A2, A3}}, {B, {B1}}}), withoutA1, TagFilter({{A, {A2, A3}}, {B, {B1}}})},
    };
    // Selections that no longer exist are removed, and a tag left without any goes with them: with
    // A1 as the only selection under A, the result equals an empty filter.
    for (const auto& c : cases) {
        const TagFilter cut = c.filter.normalized(c.tags);
        EXPECT_EQ(cut, c.expected) << c.name;
        EXPECT_EQ(cut.count(), c.expected.count()) << c.name;
    }
}
