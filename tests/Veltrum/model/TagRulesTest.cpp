/*
 * These tests cover the rules for tag names, for unique ids in a file, and for cleaning the tag
 * references of tasks. Names are trimmed and then judged by length and by likeness to other names.
 * Cleaning is checked on a bare list of references and on a whole file, and both must agree. Most
 * cases use one shared pair of tags, which tests copy before changing.
 */
#include "model/TagRules.h"

#include "RuleFixtures.h"

#include <gtest/gtest.h>

using namespace veltrum;
using veltrum::testing::uid;

namespace {

// Repeats whole strings, so a piece made of several code points stays together as one visible
// character.
QString repeated(const QString& piece, int times)
{
    QString result;
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

// Tag A (id 1) with values A1 (11) and A2 (12); tag C (id 3) with value C1 (31).
const QList<Tag> tags = {
    Tag{uid(1), "A", "#7048C9", 0, {TagValue{uid(11), "A1"}, TagValue{uid(12), "A2"}}},
    Tag{uid(3), "C", "#D9731A", 1, {TagValue{uid(31), "C1"}}},
};

} // namespace

TEST(TagRules, NameLengthCountsUserPerceivedCharactersAfterTrimming)
{
    // Four emoji joined by three zero-width joiners: 11 UTF-16 units that show as one character.
    // Thirty-two of them take 352 units and must still pass a limit of 32.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    // Two regional indicators make one flag. Repeated, they form an unbroken run that has to be
    // split into pairs to be counted correctly.
    const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
    const QString eAcute = QString::fromUtf8("e\u0301");
    const QString hangul = QString::fromUtf8("\u1112\u1161\u11AB"); // one syllable from conjoining jamo

    const struct {
        const char* name;
        QString text;
        bool valid;
    } cases[] = {
        {"empty", "", false},
        {"blanks only", " \t\n\u3000", false},
        {"one letter", "a", true},
        {"32 letters", repeated("a", 32), true},
        {"33 letters", repeated("a", 33), false},
        {"32 letters and blanks", "  " + repeated("a", 32) + " \n", true},
        {"32 family emoji", repeated(family, 32), true},
        {"33 family emoji", repeated(family, 33), false},
        {"32 flags", repeated(flag, 32), true},
        {"32 combining accents", repeated(eAcute, 32), true},
        {"33 combining accents", repeated(eAcute, 33), false},
        {"32 conjoining syllables", repeated(hangul, 32), true},
        {"lone combining mark", QString::fromUtf8("\u0301"), true},
    };
    // A name needs 1 to 32 characters after trimming. "32 letters and blanks" has 36 units before
    // trimming and passes. The ideographic space U+3000 is trimmed like other blanks, while a
    // combining mark with no base letter counts as one character.
    for (const auto& c : cases)
        EXPECT_EQ(TagRules::validName(c.text, {}), c.valid) << c.name;
}

TEST(TagRules, NamesMustDifferIgnoringCaseAndCanonicalForm)
{
    const struct {
        const char* name;
        QString proposed;
        QStringList among;
        bool valid;
    } cases[] = {
        {"same letters in another case", "Work", {"Home", "WORK"}, false},
        {"judged after trimming", "  work ", {"Work"}, false},
        {"the given names are not trimmed", "Work", {"Work "}, true},
        {"a longer name", "Work", {"Work2"}, true},
        {"composed and decomposed accent", QString::fromUtf8("Caf\u00E9"), {QString::fromUtf8("CAFE\u0301")}, false},
        {"accent is not ignored", QString::fromUtf8("Caf\u00E9"), {"Cafe"}, true},
        {"Greek capital and small sigma", QString::fromUtf8("\u03A3"), {QString::fromUtf8("\u03C3")}, false},
        {"emoji name taken", QString::fromUtf8("\U0001F525"), {QString::fromUtf8("\U0001F525")}, false},
        {"no other names", "Anything", {}, true},
    };
    // Only the proposed name is trimmed, so "  work " clashes with "Work" but "Work" does not
    // clash with "Work ". Case and composed or decomposed spelling make no difference, yet the
    // accent itself does: "Café" may stand beside "Cafe".
    for (const auto& c : cases)
        EXPECT_EQ(TagRules::validName(c.proposed, c.among), c.valid) << c.name;
}

TEST(TagRules, IdentifiersMustBeUniqueAmongTagsAndWithinEachTag)
{
    // Builds a file with tags only; projects and tasks stay empty. The parameter hides the shared
    // list of the same name.
    const auto fileWith = [](QList<Tag> tags) { return TodoFile{2, {}, {}, std::move(tags)}; };
    EXPECT_TRUE(TagRules::hasUniqueIdentifiers(fileWith({})));
    EXPECT_TRUE(TagRules::hasUniqueIdentifiers(fileWith(tags)));

    // One value id under two tags is allowed.
    QList<Tag> shared = tags;
    // Value ids need to be unique only within their tag, so a value is identified by tag id and
    // value id together.
    shared[1].values.append(TagValue{uid(11), "also A1's id"});
    EXPECT_TRUE(TagRules::hasUniqueIdentifiers(fileWith(shared)));

    QList<Tag> twoTags = tags;
    // Both tags now have id 1, which is refused even though their values differ.
    twoTags[1].id = uid(1);
    EXPECT_FALSE(TagRules::hasUniqueIdentifiers(fileWith(twoTags)));

    QList<Tag> twoValues = tags;
    // Both values of the first tag now have id 11, the clash that is refused inside one tag.
    twoValues[0].values[1].id = uid(11);
    EXPECT_FALSE(TagRules::hasUniqueIdentifiers(fileWith(twoValues)));
}

TEST(TagRules, CleaningKeepsTheFirstValidValuePerTag)
{
    const struct {
        const char* name;
        QList<TaskTag> input;
        QList<Tag> against;
        QList<TaskTag> expected;
    } cases[] = {
        {"unknown value, then A1, then A2, then unknown tag",
         {{uid(1), uid(99)}, {uid(1), uid(11)}, {uid(1), uid(12)}, {uid(2), uid(21)}},
         tags,
         {{uid(1), uid(11)}}},
        {"input order kept", {{uid(3), uid(31)}, {uid(1), uid(12)}}, tags, {{uid(3), uid(31)}, {uid(1), uid(12)}}},
        {"a value of another tag", {{uid(3), uid(11)}}, tags, {}},
        {"no tags exist", {{uid(1), uid(11)}}, {}, {}},
        {"nothing to clean", {}, tags, {}},
        {"all valid", {{uid(1), uid(11)}, {uid(3), uid(31)}}, tags, {{uid(1), uid(11)}, {uid(3), uid(31)}}},
        {"one tag twice, both valid",
         {{uid(1), uid(12)}, {uid(3), uid(31)}, {uid(1), uid(11)}},
         tags,
         {{uid(1), uid(12)}, {uid(3), uid(31)}}},
        {"many references, one tag repeated",
         QList<TaskTag>(20, TaskTag{uid(3), uid(31)}) + QList<TaskTag>{{uid(1), uid(11)}},
         tags,
         {{uid(3), uid(31)}, {uid(1), uid(11)}}},
    };
    // A reference stays if its tag exists and owns the value, and only the first such reference
    // per tag is kept. Validity comes before position: in the first case value 99 is unknown and
    // does not use up tag 1's place, so 11 is kept and the later 12 is dropped. The survivors keep
    // their input order.
    for (const auto& c : cases) {
        EXPECT_EQ(TagRules::normalized(c.input, c.against), c.expected) << c.name;
        // The whole file's cleaning gives each task what the list's gives.
        const TodoTask task{.id = uid(100), .title = "t", .tags = c.input};
        // The same task is put in twice, so cleaning must treat each task by itself and not
        // remember tags seen in the one before.
        const TodoFile file = TagRules::normalized(TodoFile{2, {}, {task, task}, c.against});
        for (const TodoTask& cleaned : file.tasks)
            EXPECT_EQ(cleaned.tags, c.expected) << c.name;
    }
}

TEST(TagRules, CleaningAFileTouchesOnlyTaskTagsAndVersion)
{
    const Project project{uid(500), "Work", "#7048C9", 0};
    // Already valid, so it must come back equal in each field, notes included.
    TodoTask kept{.id = uid(100), .title = "kept", .notes = "n", .tags = {{uid(3), uid(31)}}};
    TodoTask cleaned{
        .id = uid(101), .title = "cleaned", .tags = {{uid(1), uid(99)}, {uid(1), uid(12)}, {uid(1), uid(11)}}};
    // Starts at version 1, so the 2 expected below has to come from the cleaning.
    const TodoFile file{1, {project}, {kept, cleaned}, tags};

    const TodoFile result = TagRules::normalized(file);
    EXPECT_EQ(result.version, 2);
    EXPECT_EQ(result.projects, file.projects);
    EXPECT_EQ(result.tags, file.tags);
    // Stops the test here if the number of tasks is wrong, since the lines below index into the
    // list.
    ASSERT_EQ(result.tasks.size(), 2);
    EXPECT_EQ(result.tasks[0], kept);
    // The file holds its own copy, so this changes only the expected value. Value 99 is unknown,
    // 12 is the first valid one and 11 comes too late. Comparing whole tasks then shows that
    // nothing but the tags changed.
    cleaned.tags = {{uid(1), uid(12)}};
    EXPECT_EQ(result.tasks[1], cleaned);
}
