// Shared main of every test executable: creates the Qt application object the suite needs, then runs
// GoogleTest. Core suites get a QCoreApplication; widget suites a QApplication, on the offscreen
// platform unless a display was set up for them, with a fixed font so that sizes do not drift and with
// animations that end at once.

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdlib>

#ifdef PELMORA_TEST_GUI
#include <QApplication>
#include <QFont>
#ifdef PELMORA_TEST_APP
#include "ui/Motion.h"
#endif
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv)
{
    // Tests never depend on the machine's zone or language unless they set them.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", "UTC");
    if (!qEnvironmentVariableIsSet("LANG"))
        qputenv("LANG", "C.UTF-8");
#ifdef PELMORA_TEST_GUI
    if (!qEnvironmentVariableIsSet("PELMORA_TEST_USE_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
#ifdef PELMORA_TEST_APP
    // Every animation lands on its end value inside the call that starts it.
    pelmora::Motion::setDurationScale(0);
#endif
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
