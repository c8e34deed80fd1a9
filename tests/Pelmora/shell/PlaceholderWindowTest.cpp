/*
 * Checks that the shown placeholder window carries its title, that its labels treat text as plain
 * rather than markup, and that the application font is 13 pixels.
 */
#include "shell/PlaceholderWindow.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

TEST(PlaceholderWindow, ShowsPlainTextTitle)
{
    pelmora::PlaceholderWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pelmora"));
    const auto labels = window.findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (const QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
}
