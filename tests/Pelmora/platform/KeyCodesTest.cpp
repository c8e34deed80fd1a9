// The table between stored key codes and the keys of a Linux keyboard.

#include "platform/KeyCodes.h"

#include <QSet>
#include <Qt>
#include <gtest/gtest.h>

using namespace pelmora;

namespace {

TEST(KeyCodes, EveryKeyRoundTripsThroughItsXKeycode)
{
    const QList<KeyCodes::Entry>& table = KeyCodes::table();
    QSet<quint16> keyCodes;
    QSet<quint32> evdevCodes;
    for (const KeyCodes::Entry& entry : table) {
        SCOPED_TRACE(entry.keyCode);
        EXPECT_FALSE(keyCodes.contains(entry.keyCode));
        EXPECT_FALSE(evdevCodes.contains(entry.evdevCode));
        keyCodes.insert(entry.keyCode);
        evdevCodes.insert(entry.evdevCode);
        const std::optional<quint32> x = KeyCodes::xKeycode(entry.keyCode);
        ASSERT_TRUE(x);
        EXPECT_EQ(*x, entry.evdevCode + 8);
        EXPECT_EQ(KeyCodes::fromXKeycode(*x), entry.keyCode);
        EXPECT_EQ(KeyCodes::fromEvdev(entry.evdevCode), entry.keyCode);
    }
    // Letters, digits, punctuation, the keypad, the named keys, arrows, F1 to F20 and the modifiers.
    EXPECT_GE(table.size(), 110);
    // Keys the table leaves out, and codes below the X server's first keycode.
    EXPECT_EQ(KeyCodes::xKeycode(0x5D), std::nullopt);
    EXPECT_EQ(KeyCodes::fromXKeycode(7), std::nullopt);
    EXPECT_EQ(KeyCodes::fromXKeycode(255), std::nullopt);
}

TEST(KeyCodes, KnownKeysOfTheXServer)
{
    // X keycodes as Xvfb's keymap (and every evdev keymap) has them.
    const std::pair<quint16, quint32> keys[] = {
        {45, 57},   // N
        {17, 28},   // T
        {0, 38},    // A
        {49, 65},   // Space
        {36, 36},   // Return
        {76, 104},  // keypad Enter
        {126, 111}, // Up
        {18, 10},   // 1
        {83, 87},   // keypad 1
        {117, 119}, // Forward Delete
        {51, 22},   // Delete (backspace)
        {53, 9},    // Escape
        {96, 71},   // F5
    };
    for (const auto& [keyCode, x] : keys) {
        SCOPED_TRACE(keyCode);
        EXPECT_EQ(KeyCodes::xKeycode(keyCode), x);
    }
}

TEST(KeyCodes, QtKeysOnAUsLayoutAgreeWithTheScanCodeTable)
{
    // Every key that types a letter, digit or sign on a US layout is found again from the Qt::Key of that
    // character, and the keypad's from the same key with the keypad flag.
    const QSet<quint32> keypadEvdevCodes{55, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 98, 117};
    int checked = 0;
    for (const KeyCodes::Entry& entry : KeyCodes::table()) {
        const QString us = KeyCodes::usCharacters(entry.keyCode);
        if (us.size() != 1 || !us.at(0).isPrint() || us == QStringLiteral(" ") || us == QStringLiteral("<"))
            continue;
        SCOPED_TRACE(us.toStdString());
        const bool keypad = keypadEvdevCodes.contains(entry.evdevCode);
        EXPECT_EQ(KeyCodes::fromQtKey(us.toUpper().at(0).unicode(), keypad), entry.keyCode);
        ++checked;
    }
    EXPECT_EQ(checked, 26 + 10 + 11 + 16);
    const std::tuple<int, bool, quint16> named[] = {
        {Qt::Key_Return, false, 36}, {Qt::Key_Enter, true, 76},      {Qt::Key_Enter, false, 76},
        {Qt::Key_Space, false, 49},  {Qt::Key_Backspace, false, 51}, {Qt::Key_Delete, false, 117},
        {Qt::Key_Escape, false, 53}, {Qt::Key_Up, false, 126},       {Qt::Key_F5, false, 96},
        {Qt::Key_F20, false, 90},    {Qt::Key_Exclam, false, 18},    {Qt::Key_Question, false, 44},
        {Qt::Key_1, true, 83},       {Qt::Key_1, false, 18},
    };
    for (const auto& [key, keypad, code] : named) {
        SCOPED_TRACE(key);
        EXPECT_EQ(KeyCodes::fromQtKey(key, keypad), code);
    }
    EXPECT_EQ(KeyCodes::fromQtKey(Qt::Key_Eacute, false), std::nullopt);
}

} // namespace
