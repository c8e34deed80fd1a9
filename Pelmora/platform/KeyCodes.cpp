/*
 * Translates keys between stored key codes, evdev codes, X keycodes, Qt keys and US characters,
 * using constant tables. The table of physical keys is indexed once, on first use, in both
 * directions, and the X functions reach that index by way of the evdev ones, shifting by a fixed
 * offset. Qt keys have their own tables because a Qt key names a symbol, not a position. A key
 * that cannot be translated yields an empty optional, never 0, because 0x00 is the real code of
 * the A key.
 */
#include "platform/KeyCodes.h"

#include <QHash>
#include <Qt>
#include <array>

namespace pelmora::KeyCodes {

namespace {

// One physical key: its stored virtual key code, its evdev code and what it types unshifted on a US layout.
struct KeyRow {
    // Must be unique among the rows, as must the evdev code: the index keeps just the last row
    // inserted under a code, so a duplicate would hide an earlier key.
    quint16 keyCode;
    quint32 evdev;
    // Not unique: both the main row's 0 (0x1D) and the keypad's 0 (0x52) type "0", so a key cannot
    // be found from its text. Some keys type a control character, such as "\r" for Return; an
    // empty text marks a key that types nothing.
    const char* us;
};

// clang-format off
constexpr std::array keyRows{
    // Letters.
    KeyRow{0x00, 30, "a"}, KeyRow{0x0B, 48, "b"}, KeyRow{0x08, 46, "c"}, KeyRow{0x02, 32, "d"},
    KeyRow{0x0E, 18, "e"}, KeyRow{0x03, 33, "f"}, KeyRow{0x05, 34, "g"}, KeyRow{0x04, 35, "h"},
    KeyRow{0x22, 23, "i"}, KeyRow{0x26, 36, "j"}, KeyRow{0x28, 37, "k"}, KeyRow{0x25, 38, "l"},
    KeyRow{0x2E, 50, "m"}, KeyRow{0x2D, 49, "n"}, KeyRow{0x1F, 24, "o"}, KeyRow{0x23, 25, "p"},
    KeyRow{0x0C, 16, "q"}, KeyRow{0x0F, 19, "r"}, KeyRow{0x01, 31, "s"}, KeyRow{0x11, 20, "t"},
    KeyRow{0x20, 22, "u"}, KeyRow{0x09, 47, "v"}, KeyRow{0x0D, 17, "w"}, KeyRow{0x07, 45, "x"},
    KeyRow{0x10, 21, "y"}, KeyRow{0x06, 44, "z"},
    // Main-row digits.
    KeyRow{0x1D, 11, "0"}, KeyRow{0x12, 2, "1"}, KeyRow{0x13, 3, "2"}, KeyRow{0x14, 4, "3"},
    KeyRow{0x15, 5, "4"}, KeyRow{0x17, 6, "5"}, KeyRow{0x16, 7, "6"}, KeyRow{0x1A, 8, "7"},
    KeyRow{0x1C, 9, "8"}, KeyRow{0x19, 10, "9"},
    // Punctuation.
    KeyRow{0x1B, 12, "-"}, KeyRow{0x18, 13, "="}, KeyRow{0x21, 26, "["}, KeyRow{0x1E, 27, "]"},
    KeyRow{0x2A, 43, "\\"}, KeyRow{0x29, 39, ";"}, KeyRow{0x27, 40, "'"}, KeyRow{0x32, 41, "`"},
    KeyRow{0x2B, 51, ","}, KeyRow{0x2F, 52, "."}, KeyRow{0x2C, 53, "/"},
    // The extra key left of Z on ISO keyboards.
    KeyRow{0x0A, 86, "<"},
    // Numeric keypad.
    KeyRow{0x52, 82, "0"}, KeyRow{0x53, 79, "1"}, KeyRow{0x54, 80, "2"}, KeyRow{0x55, 81, "3"},
    KeyRow{0x56, 75, "4"}, KeyRow{0x57, 76, "5"}, KeyRow{0x58, 77, "6"}, KeyRow{0x59, 71, "7"},
    KeyRow{0x5B, 72, "8"}, KeyRow{0x5C, 73, "9"}, KeyRow{0x41, 83, "."}, KeyRow{0x43, 55, "*"},
    KeyRow{0x45, 78, "+"}, KeyRow{0x4E, 74, "-"}, KeyRow{0x4B, 98, "/"}, KeyRow{0x51, 117, "="},
    KeyRow{0x4C, 96, "\r"},
    // Named keys.
    KeyRow{0x24, 28, "\r"}, KeyRow{0x30, 15, "\t"}, KeyRow{0x31, 57, " "}, KeyRow{0x33, 14, "\b"},
    KeyRow{0x35, 1, "\x1b"}, KeyRow{0x75, 111, "\x7f"}, KeyRow{0x72, 110, ""}, KeyRow{0x73, 102, ""},
    KeyRow{0x77, 107, ""}, KeyRow{0x74, 104, ""}, KeyRow{0x79, 109, ""},
    // Arrows.
    KeyRow{0x7B, 105, ""}, KeyRow{0x7C, 106, ""}, KeyRow{0x7D, 108, ""}, KeyRow{0x7E, 103, ""},
    // Function keys.
    KeyRow{0x7A, 59, ""}, KeyRow{0x78, 60, ""}, KeyRow{0x63, 61, ""}, KeyRow{0x76, 62, ""},
    KeyRow{0x60, 63, ""}, KeyRow{0x61, 64, ""}, KeyRow{0x62, 65, ""}, KeyRow{0x64, 66, ""},
    KeyRow{0x65, 67, ""}, KeyRow{0x6D, 68, ""}, KeyRow{0x67, 87, ""}, KeyRow{0x6F, 88, ""},
    KeyRow{0x69, 183, ""}, KeyRow{0x6B, 184, ""}, KeyRow{0x71, 185, ""}, KeyRow{0x6A, 186, ""},
    KeyRow{0x40, 187, ""}, KeyRow{0x4F, 188, ""}, KeyRow{0x50, 189, ""}, KeyRow{0x5A, 190, ""},
    // Modifier keys (Command is the Super key) and the volume keys.
    KeyRow{0x37, 125, ""}, KeyRow{0x36, 126, ""}, KeyRow{0x38, 42, ""}, KeyRow{0x3C, 54, ""},
    KeyRow{0x3A, 56, ""}, KeyRow{0x3D, 100, ""}, KeyRow{0x3B, 29, ""}, KeyRow{0x3E, 97, ""},
    KeyRow{0x39, 58, ""}, KeyRow{0x48, 115, ""}, KeyRow{0x49, 114, ""}, KeyRow{0x4A, 113, ""},
};

// Qt::Key on a US layout → key code, for keys that are not on the keypad. Shifted symbols name the key
// that types them.
constexpr std::pair<int, quint16> mainKeys[] = {
    {Qt::Key_A, 0x00}, {Qt::Key_B, 0x0B}, {Qt::Key_C, 0x08}, {Qt::Key_D, 0x02}, {Qt::Key_E, 0x0E},
    {Qt::Key_F, 0x03}, {Qt::Key_G, 0x05}, {Qt::Key_H, 0x04}, {Qt::Key_I, 0x22}, {Qt::Key_J, 0x26},
    {Qt::Key_K, 0x28}, {Qt::Key_L, 0x25}, {Qt::Key_M, 0x2E}, {Qt::Key_N, 0x2D}, {Qt::Key_O, 0x1F},
    {Qt::Key_P, 0x23}, {Qt::Key_Q, 0x0C}, {Qt::Key_R, 0x0F}, {Qt::Key_S, 0x01}, {Qt::Key_T, 0x11},
    {Qt::Key_U, 0x20}, {Qt::Key_V, 0x09}, {Qt::Key_W, 0x0D}, {Qt::Key_X, 0x07}, {Qt::Key_Y, 0x10},
    {Qt::Key_Z, 0x06},
    {Qt::Key_0, 0x1D}, {Qt::Key_1, 0x12}, {Qt::Key_2, 0x13}, {Qt::Key_3, 0x14}, {Qt::Key_4, 0x15},
    {Qt::Key_5, 0x17}, {Qt::Key_6, 0x16}, {Qt::Key_7, 0x1A}, {Qt::Key_8, 0x1C}, {Qt::Key_9, 0x19},
    {Qt::Key_ParenRight, 0x1D}, {Qt::Key_Exclam, 0x12}, {Qt::Key_At, 0x13}, {Qt::Key_NumberSign, 0x14},
    {Qt::Key_Dollar, 0x15}, {Qt::Key_Percent, 0x17}, {Qt::Key_AsciiCircum, 0x16}, {Qt::Key_Ampersand, 0x1A},
    {Qt::Key_Asterisk, 0x1C}, {Qt::Key_ParenLeft, 0x19},
    {Qt::Key_Minus, 0x1B}, {Qt::Key_Underscore, 0x1B}, {Qt::Key_Equal, 0x18}, {Qt::Key_Plus, 0x18},
    {Qt::Key_BracketLeft, 0x21}, {Qt::Key_BraceLeft, 0x21}, {Qt::Key_BracketRight, 0x1E},
    {Qt::Key_BraceRight, 0x1E}, {Qt::Key_Backslash, 0x2A}, {Qt::Key_Bar, 0x2A}, {Qt::Key_Semicolon, 0x29},
    {Qt::Key_Colon, 0x29}, {Qt::Key_Apostrophe, 0x27}, {Qt::Key_QuoteDbl, 0x27}, {Qt::Key_QuoteLeft, 0x32},
    {Qt::Key_AsciiTilde, 0x32}, {Qt::Key_Comma, 0x2B}, {Qt::Key_Less, 0x2B}, {Qt::Key_Period, 0x2F},
    {Qt::Key_Greater, 0x2F}, {Qt::Key_Slash, 0x2C}, {Qt::Key_Question, 0x2C},
    {Qt::Key_Return, 0x24}, {Qt::Key_Tab, 0x30}, {Qt::Key_Backtab, 0x30}, {Qt::Key_Space, 0x31},
    {Qt::Key_Backspace, 0x33}, {Qt::Key_Escape, 0x35}, {Qt::Key_Delete, 0x75},
    {Qt::Key_Left, 0x7B}, {Qt::Key_Right, 0x7C}, {Qt::Key_Down, 0x7D}, {Qt::Key_Up, 0x7E},
};

// The same for keys reported with Qt::KeypadModifier.
constexpr std::pair<int, quint16> keypadKeys[] = {
    {Qt::Key_0, 0x52}, {Qt::Key_1, 0x53}, {Qt::Key_2, 0x54}, {Qt::Key_3, 0x55}, {Qt::Key_4, 0x56},
    {Qt::Key_5, 0x57}, {Qt::Key_6, 0x58}, {Qt::Key_7, 0x59}, {Qt::Key_8, 0x5B}, {Qt::Key_9, 0x5C},
    {Qt::Key_Period, 0x41}, {Qt::Key_Asterisk, 0x43}, {Qt::Key_Plus, 0x45}, {Qt::Key_Minus, 0x4E},
    {Qt::Key_Slash, 0x4B}, {Qt::Key_Equal, 0x51}, {Qt::Key_Enter, 0x4C},
};
// clang-format on

struct KeyIndex {
    // The two hashes hold positions in this list rather than pointers, so they stay valid while
    // the list grows during the build.
    QList<Entry> entries;
    QHash<quint16, qsizetype> byKeyCode;
    QHash<quint32, qsizetype> byEvdev;
};

const KeyIndex& keyIndex()
{
    // Built by the first caller and constant from then on. The language makes this initialization
    // thread-safe, so readers need no lock.
    static const KeyIndex index = [] {
        KeyIndex made;
        for (const KeyRow& row : keyRows) {
            // The list's size before the append is the position the new entry will get: the first
            // row, A, is stored under 0. Both inserts must therefore come before the append.
            made.byKeyCode.insert(row.keyCode, made.entries.size());
            made.byEvdev.insert(row.evdev, made.entries.size());
            made.entries.append(Entry{row.keyCode, row.evdev});
        }
        return made;
    }();
    return index;
}

// The X server's keycodes start at 8, which the kernel's codes leave free.
constexpr quint32 xKeycodeOffset = 8;

} // namespace

// The reference stays valid for the life of the process, and the entries keep the order of the
// rows above.
const QList<Entry>& table()
{
    return keyIndex().entries;
}

// Looks up the position by key code, then reads the entry there: 0x00 (A) gives 30.
std::optional<quint32> evdevCode(quint16 keyCode)
{
    const KeyIndex& index = keyIndex();
    const auto found = index.byKeyCode.constFind(keyCode);
    if (found == index.byKeyCode.constEnd())
        return std::nullopt;
    return index.entries.at(*found).evdevCode;
}

// The reverse lookup, through the other hash: 30 gives 0x00. Here too a found result may be 0, so
// callers must test the optional itself and not its value.
std::optional<quint16> fromEvdev(quint32 code)
{
    const KeyIndex& index = keyIndex();
    const auto found = index.byEvdev.constFind(code);
    if (found == index.byEvdev.constEnd())
        return std::nullopt;
    return index.entries.at(*found).keyCode;
}

// Goes through the evdev code: 0x00 (A) gives 30, and adding 8 makes 38.
std::optional<quint32> xKeycode(quint16 keyCode)
{
    const std::optional<quint32> code = evdevCode(keyCode);
    if (!code)
        return std::nullopt;
    return *code + xKeycodeOffset;
}

std::optional<quint16> fromXKeycode(quint32 keycode)
{
    // The subtraction is unsigned, so a keycode of 7 would wrap round to 4294967295 without this
    // check. Keycode 8 passes but gives evdev code 0, which no row has, so it also ends as
    // nothing.
    if (keycode < xKeycodeOffset)
        return std::nullopt;
    return fromEvdev(keycode - xKeycodeOffset);
}

// Tries the most specific source first: the keypad table if flagged, then Enter, the main table,
// the function keys and last the navigation keys. Modifier and volume keys have rows in the key
// table but no translation here.
std::optional<quint16> fromQtKey(int qtKey, bool keypad)
{
    // A miss here is not final. With NumLock off, the keypad's 4 may arrive as Left with the
    // keypad flag; it is not in this table, so it falls through and becomes the arrow key, 0x7B.
    // The order matters for keys in both tables: a flagged Plus gives 0x45, an unflagged one 0x18.
    if (keypad) {
        for (const auto& [key, code] : keypadKeys)
            if (key == qtKey)
                return code;
    }
    // Without the keypad flag, Enter is still the keypad's.
    if (qtKey == Qt::Key_Enter)
        return quint16(0x4C);
    // A shifted symbol and its unshifted partner give the same key, so Plus and Equal both return
    // 0x18. Less returns the comma key, 0x2B, as on a US layout; the extra ISO key, 0x0A, is never
    // the result although its row types "<".
    for (const auto& [key, code] : mainKeys)
        if (key == qtKey)
            return code;
    // Qt numbers F1 to F20 consecutively, so the distance from F1 is the index, while the stored
    // codes follow no order and need a table: F5 is index 4 and gives 0x60. The range and the
    // array's length must change together, since at() throws beyond the end.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20) {
        static constexpr std::array<quint16, 20> functionKeys{0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62,
                                                              0x64, 0x65, 0x6D, 0x67, 0x6F, 0x69, 0x6B,
                                                              0x71, 0x6A, 0x40, 0x4F, 0x50, 0x5A};
        return functionKeys.at(std::size_t(qtKey - Qt::Key_F1));
    }
    // The keypad flag makes no difference for these: Home sent by the keypad's 7 with NumLock off
    // gives the separate Home key, 0x73, and not 0x59.
    switch (qtKey) {
    case Qt::Key_Insert:
        return quint16(0x72);
    case Qt::Key_Home:
        return quint16(0x73);
    case Qt::Key_End:
        return quint16(0x77);
    case Qt::Key_PageUp:
        return quint16(0x74);
    case Qt::Key_PageDown:
        return quint16(0x79);
    default:
        return std::nullopt;
    }
}

// Scans the rows, as the index does not carry the text. An unknown code and a key that types
// nothing both give an empty text, so the result cannot tell whether a key code is in the table.
QString usCharacters(quint16 keyCode)
{
    for (const KeyRow& row : keyRows)
        if (row.keyCode == keyCode)
            return QString::fromLatin1(row.us);
    return QString();
}

} // namespace pelmora::KeyCodes
