#include "state/ShortcutBinding.h"
#include "state/ShortcutAction.h"

#include <gtest/gtest.h>

using namespace pelmora;

TEST(ShortcutAction, RawValuesRoundTripInDeclarationOrder)
{
    const QList<ShortcutAction>& all = ShortcutActions::allCases();
    ASSERT_EQ(all.size(), 13);
    EXPECT_EQ(ShortcutActions::rawValue(all.first()), QStringLiteral("quickAdd"));
    EXPECT_EQ(ShortcutActions::rawValue(all.last()), QStringLiteral("closeDetails"));
    for (ShortcutAction action : all)
        EXPECT_EQ(ShortcutActions::fromRawValue(ShortcutActions::rawValue(action)), action);
    EXPECT_EQ(ShortcutActions::fromRawValue(QStringLiteral("QuickAdd")), std::nullopt);
    EXPECT_EQ(ShortcutActions::englishTitle(ShortcutAction::quickAdd), QStringLiteral("Quick add (anywhere)"));
    EXPECT_EQ(ShortcutActions::title(ShortcutAction::previousTask), QStringLiteral("Select previous task"));
}

TEST(ShortcutBinding, DecodesTheStoredForm)
{
    const auto decoded = ShortcutBindingCoding::decode(
        R"({"newTask":{"key":"N","modifiers":786432,"keyCode":45},"quickAdd":{"keyCode":49,"modifiers":524288,"key":"Space"}})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->value(QStringLiteral("quickAdd")), (ShortcutBinding{49, 0x80000, QStringLiteral("Space")}));
    EXPECT_EQ(decoded->value(QStringLiteral("newTask")), (ShortcutBinding{45, 0xC0000, QStringLiteral("N")}));
    // Flags beyond the four modifiers are taken as stored.
    EXPECT_EQ(ShortcutBindingCoding::decode(R"({"today":{"keyCode":17,"modifiers":8650752,"key":"T"}})")
                  ->value(QStringLiteral("today"))
                  .modifiers,
              8650752u);
}

TEST(ShortcutBinding, RefusesTheWholeMapForOneBadMember)
{
    const char* bad[] = {
        R"({"quickAdd":{"keyCode":49,"modifiers":524288}})",                  // no key
        R"({"quickAdd":{"keyCode":"49","modifiers":524288,"key":"Space"}})",  // wrong type
        R"({"quickAdd":{"keyCode":65536,"modifiers":524288,"key":"Space"}})", // beyond 16 bits
        R"({"quickAdd":{"keyCode":49,"modifiers":-1,"key":"Space"}})",        // negative flags
        R"({"quickAdd":{"keyCode":49.5,"modifiers":524288,"key":"Space"}})",  // not an integer
        R"({"ok":{"keyCode":1,"modifiers":0,"key":"A"},"bad":null})",         // one member of many
        R"([{"keyCode":49,"modifiers":524288,"key":"Space"}])",               // not an object
        R"({"quickAdd":)",                                                    // not JSON
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ShortcutBindingCoding::decode(text), std::nullopt);
    }
}

TEST(ShortcutBinding, ReEncodingKeepsUnknownMembers)
{
    const QByteArray stored = R"({"futureAction":{"keyCode":3,"modifiers":1048576,"key":"F"}})";
    ShortcutBindings bindings = *ShortcutBindingCoding::decode(stored);
    bindings.insert(QStringLiteral("inbox"), ShortcutBinding{34, 0x100000, QStringLiteral("I")});
    const QByteArray encoded = ShortcutBindingCoding::encode(bindings);
    EXPECT_FALSE(encoded.contains(' '));
    const auto again = ShortcutBindingCoding::decode(encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, bindings);
    EXPECT_TRUE(again->contains(QStringLiteral("futureAction")));
}
