/*
 * Checks how shortcuts are named, stored, recorded from key presses and shown. Stored JSON decodes
 * to a map from action name to binding, and a key event becomes a binding or nothing. A binding
 * holds a key code, modifier flags and a key name; equality looks at the key code too, while the
 * label is built from the flags and the name. The tests share no state, only the flag names, scan
 * codes and event helper declared midway.
 */
#include "state/ShortcutBinding.h"
#include "state/ShortcutAction.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace pelmora;

// The raw values are the names under which bindings are stored, so the round trip matters for
// saved data. Matching is case-sensitive: "QuickAdd" gives nothing. The count, the first and the
// last value have to be updated here when the list of actions changes at those places.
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

// The order of members inside a binding does not matter: newTask starts with its key, quickAdd
// with its key code. The flags are stored in decimal: 524288 is 0x80000, and 786432 is 0xC0000,
// which is 0x80000 + 0x40000. In the last check 8650752 is 0x800000 + 0x40000, and the higher bit
// survives decoding.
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

// One bad member makes decode give nothing at all instead of a shorter map. The case with "ok" and
// "bad" shows it: the first member is valid by itself and is still not returned.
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

// The map is keyed by text, not by ShortcutAction, so a name that matches no action passes through
// decode and encode unchanged.
TEST(ShortcutBinding, ReEncodingKeepsUnknownMembers)
{
    const QByteArray stored = R"({"futureAction":{"keyCode":3,"modifiers":1048576,"key":"F"}})";
    ShortcutBindings bindings = *ShortcutBindingCoding::decode(stored);
    bindings.insert(QStringLiteral("inbox"), ShortcutBinding{34, 0x100000, QStringLiteral("I")});
    const QByteArray encoded = ShortcutBindingCoding::encode(bindings);
    // The output is compact. The key names used here hold no space themselves; one like "Forward
    // Delete" would make this check fail.
    EXPECT_FALSE(encoded.contains(' '));
    const auto again = ShortcutBindingCoding::decode(encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, bindings);
    EXPECT_TRUE(again->contains(QStringLiteral("futureAction")));
}

namespace {

// X keycodes (evdev + 8) of the keys the cases press.
constexpr quint32 scanA = 38, scanQ = 24, scanSlash = 61, scanF5 = 71, scanTab = 23, scanReturn = 36,
                  scanKeypadEnter = 104, scanUp = 111, scan1 = 10, scanKeypad1 = 87, scanN = 57, scanSpace = 65,
                  scanEsc = 9;

// Together the four flags make 0x1E0000, the value expected where all modifiers are held.
constexpr quint64 shift = ShortcutBinding::shiftFlag, control = ShortcutBinding::controlFlag,
                  option = ShortcutBinding::optionFlag, command = ShortcutBinding::commandFlag;

// The two zeros are the native virtual key and the native modifiers. A scanCode of 0 makes an
// event like a synthetic one, which has no physical key to look up.
QKeyEvent keyPress(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode, const QString& text = QString())
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
}

} // namespace

// A press needs a modifier other than Shift to become a binding. The scan code, when there is one,
// decides over the Qt key: Qt::Key_End with the scan code of keypad 1 still gives key code 83 and
// the name "1", and Qt::Key_Exclam with that of the main-row 1 gives 18 and "1".
TEST(ShortcutBinding, KeyPressesWithTheirScanCodes)
{
    // Without an X keymap (this suite has no display) the key's characters come from the US layout.
    struct Case {
        const char* name;
        QKeyEvent event;
        std::optional<ShortcutBinding> binding;
    };
    // In the results Ctrl becomes control, Alt becomes option, and Super, which Qt reports as
    // Meta, becomes command.
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, alt = Qt::AltModifier, super = Qt::MetaModifier,
                                shiftKey = Qt::ShiftModifier, keypad = Qt::KeypadModifier;
    // In the rows with scan code 0 the keypad flag is all that separates 83 from 18 for the digit
    // 1. Names follow the binding's own terms, not Qt's: Qt::Key_Backspace is "Delete", and
    // Qt::Key_Delete is "Forward Delete".
    const Case cases[] = {
        {"Shift alone is not enough", keyPress(Qt::Key_A, shiftKey, scanA, "A"), std::nullopt},
        {"no modifier", keyPress(Qt::Key_A, {}, scanA, "a"), std::nullopt},
        {"Ctrl+A", keyPress(Qt::Key_A, ctrl, scanA, "\x01"), ShortcutBinding{0, control, "A"}},
        {"lower case is stored upper case", keyPress(Qt::Key_Q, super, scanQ, "q"), ShortcutBinding{12, command, "Q"}},
        {"Super+Shift+/ is punctuation", keyPress(Qt::Key_Question, super | shiftKey, scanSlash, "?"), std::nullopt},
        {"function key", keyPress(Qt::Key_F5, super, scanF5), std::nullopt},
        {"Tab", keyPress(Qt::Key_Tab, alt, scanTab, "\t"), std::nullopt},
        {"Return", keyPress(Qt::Key_Return, alt, scanReturn, "\r"), ShortcutBinding{36, option, "Return"}},
        {"keypad Enter", keyPress(Qt::Key_Enter, alt | keypad, scanKeypadEnter, "\r"),
         ShortcutBinding{76, option, "Return"}},
        {"all four with the up arrow", keyPress(Qt::Key_Up, ctrl | alt | shiftKey | super, scanUp),
         ShortcutBinding{126, 0x1E0000, QStringLiteral("↑")}},
        // Shift+1 types "!", but the key's name is what it types without modifiers.
        {"Ctrl+Shift+1", keyPress(Qt::Key_Exclam, ctrl | shiftKey, scan1, "!"),
         ShortcutBinding{18, control | shift, "1"}},
        // The keypad and group flags are not stored.
        {"keypad 1", keyPress(Qt::Key_End, ctrl | keypad | Qt::GroupSwitchModifier, scanKeypad1),
         ShortcutBinding{83, control, "1"}},
        {"Ctrl+Alt+Space", keyPress(Qt::Key_Space, ctrl | alt, scanSpace, " "),
         ShortcutBinding{49, control | option, "Space"}},
        {"Esc", keyPress(Qt::Key_Escape, super, scanEsc), ShortcutBinding{53, command, "Esc"}},
        {"a key the table does not know", keyPress(Qt::Key_unknown, ctrl, 250), std::nullopt},
        // Synthetic events without a scan code: the key by its Qt::Key on a US layout.
        {"synthetic Ctrl+Alt+N", keyPress(Qt::Key_N, ctrl | alt, 0), ShortcutBinding{45, control | option, "N"}},
        {"synthetic keypad 1", keyPress(Qt::Key_1, super | keypad, 0), ShortcutBinding{83, command, "1"}},
        {"synthetic main-row 1", keyPress(Qt::Key_1, super, 0), ShortcutBinding{18, command, "1"}},
        {"synthetic Delete", keyPress(Qt::Key_Backspace, ctrl, 0), ShortcutBinding{51, control, "Delete"}},
        {"synthetic Forward Delete", keyPress(Qt::Key_Delete, ctrl, 0),
         ShortcutBinding{117, control, "Forward Delete"}},
        {"synthetic letter outside ASCII", keyPress(Qt::Key_Eacute, ctrl, 0, "é"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutBinding::fromKeyEvent(c.event), c.binding);
    }
}

// The two 1 keys have key codes 18 and 83, Return and keypad Enter have 36 and 76. So the bindings
// differ even though a user reads the same label for both.
TEST(ShortcutBinding, KeypadAndMainRowShareALabelButNotABinding)
{
    const auto mainRow = ShortcutBinding::fromKeyEvent(keyPress(Qt::Key_1, Qt::AltModifier, scan1, "1"));
    const auto keypad =
        ShortcutBinding::fromKeyEvent(keyPress(Qt::Key_1, Qt::AltModifier | Qt::KeypadModifier, scanKeypad1, "1"));
    // No text is passed for either Enter key, so the name "Return" cannot come from typed
    // characters.
    const auto enter = ShortcutBinding::fromKeyEvent(keyPress(Qt::Key_Return, Qt::AltModifier, scanReturn));
    const auto keypadEnter =
        ShortcutBinding::fromKeyEvent(keyPress(Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier, scanKeypadEnter));
    // The checks below dereference all four, so a missing one has to end the test here.
    ASSERT_TRUE(mainRow && keypad && enter && keypadEnter);
    EXPECT_EQ(mainRow->label(), keypad->label());
    EXPECT_NE(*mainRow, *keypad);
    EXPECT_EQ(enter->label(), QStringLiteral("Alt+Return"));
    EXPECT_EQ(keypadEnter->label(), enter->label());
    EXPECT_NE(*enter, *keypadEnter);
}

// fromKey takes the key code and the characters as given, so no event or layout is involved. A
// letter is stored in upper case, "z" as "Z". Flags outside the four modifiers are dropped here,
// whereas decode keeps them as stored.
TEST(ShortcutBinding, CharactersTheKeyTypes)
{
    // What a non-US layout may report: only one ASCII letter or digit names a key.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("z"), QStringLiteral("Z")}, {QStringLiteral("7"), QStringLiteral("7")},
        {QStringLiteral("é"), std::nullopt},        {QStringLiteral("ß"), std::nullopt}, // upper case "SS"
        {QStringLiteral("ab"), std::nullopt},       {QString(), std::nullopt},
        {QStringLiteral("§"), std::nullopt},        {QStringLiteral("٣"), std::nullopt}, // a digit, not ASCII
    };
    for (const auto& [characters, name] : cases) {
        SCOPED_TRACE(characters.toStdString());
        const auto binding = ShortcutBinding::fromKey(6, control, characters);
        // When the characters name no key there is no binding, so key is read only after testing
        // for one.
        EXPECT_EQ(binding ? std::optional<QString>(binding->key) : std::nullopt, name);
    }
    // Only the four modifiers are kept.
    EXPECT_EQ(ShortcutBinding::fromKey(6, control | 0x10000 | 0x800000, QStringLiteral("z"))->modifiers, control);
}

// Labels list the modifiers in the order Ctrl, Alt, Shift, Super, and then the key, however the
// flags were combined. A binding without modifiers is labelled by its key alone.
TEST(ShortcutBinding, LabelsAndHotKeyMasks)
{
    struct Case {
        ShortcutBinding binding;
        QString label;
        // The mask uses other bits than the stored flags: control 0x1000, option 0x800, shift
        // 0x200 and command 0x100. All four add up to 0x1B00, and shift with command to 0x300.
        quint32 carbon;
    };
    const Case cases[] = {
        {{49, control | option, "Space"}, QStringLiteral("Ctrl+Alt+Space"), 0x1800},
        {{40, shift | command, "K"}, QStringLiteral("Shift+Super+K"), 0x300},
        {{125, command, QStringLiteral("↓")}, QStringLiteral("Super+↓"), 0x100},
        {{0, control, "A"}, QStringLiteral("Ctrl+A"), 0x1000},
        {{49, option, "Space"}, QStringLiteral("Alt+Space"), 0x800},
        {{126, 0x1E0000, QStringLiteral("↑")}, QStringLiteral("Ctrl+Alt+Shift+Super+↑"), 0x1B00},
        // Caps Lock, the numeric pad and the function key take no part, as stored values may hold them.
        {{17, 0x10000 | 0x200000 | 0x800000 | command, "T"}, QStringLiteral("Super+T"), 0x100},
        {{17, 0, "T"}, QStringLiteral("T"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(c.binding.label(), c.label);
        EXPECT_EQ(c.binding.carbonModifiers(), c.carbon);
    }
    // The stored form's example.
    const auto decoded =
        ShortcutBindingCoding::decode(R"({"quickAdd":{"keyCode":49,"modifiers":524288,"key":"Space"}})");
    // Follows one stored value all the way: 524288 is the option flag, which is shown as "Alt" and
    // gives the mask 0x800.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->value(QStringLiteral("quickAdd")).label(), QStringLiteral("Alt+Space"));
    EXPECT_EQ(decoded->value(QStringLiteral("quickAdd")).carbonModifiers(), 0x800u);
}
