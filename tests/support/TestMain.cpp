// Shared main of every test executable: creates the Qt application object the suite needs, then runs
// GoogleTest. Core suites get a QCoreApplication; widget suites a QApplication, on the offscreen
// platform unless a display was set up for them, with a fixed font so that sizes do not drift and with
// animations that end at once.
//
// Suites that need the test run's X server (their ctest entries set PELMORA_TEST_USE_DISPLAY) skip every
// test with a message when there is none, as under a plain ctest outside scripts/with-test-services.sh.
// The test command sets PELMORA_TEST_SERVICES_REQUIRED: there a missing display fails them instead, so
// no test can pass by not running.

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef PELMORA_TEST_GUI
#include <QApplication>
#include <QFont>
#ifdef PELMORA_TEST_APP
#include "ui/Motion.h"
#endif
#else
#include <QCoreApplication>
#endif

namespace {

// True when DISPLAY names a local X server that accepts a connection on its socket. A display on
// another host is taken as reachable; connecting to it is the suite's business.
bool displayReachable()
{
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    const std::size_t colon = display.rfind(':');
    if (display.empty() || colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return true;
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return false;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + number;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

const char* const missingDisplayText = "needs the test run's X server, and DISPLAY names none that answers; run it "
                                      "through scripts/with-test-services.sh";

// Skips every test of the run. GoogleTest prints the message alone, so it carries the mark ctest looks for.
class MissingDisplay : public ::testing::Environment {
public:
    void SetUp() override { GTEST_SKIP() << "[  SKIPPED ] This suite " << missingDisplayText; }
};

} // namespace

int main(int argc, char** argv)
{
    // Tests never depend on the machine's zone or language unless they set them.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", "UTC");
    if (!qEnvironmentVariableIsSet("LANG"))
        qputenv("LANG", "C.UTF-8");
    const bool wantsDisplay = qEnvironmentVariableIsSet("PELMORA_TEST_USE_DISPLAY");
    const bool missingDisplay = wantsDisplay && !displayReachable();
#ifdef PELMORA_TEST_GUI
    // Without its display the suite still lists its tests, on the offscreen platform, and then skips them.
    if (!wantsDisplay || missingDisplay)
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
    if (missingDisplay && !GTEST_FLAG_GET(list_tests)) {
        // A failure inside GoogleTest's set-up would still read as skipped to ctest: end here instead.
        if (qEnvironmentVariableIsSet("PELMORA_TEST_SERVICES_REQUIRED")) {
            std::fprintf(stderr, "This suite %s.\n", missingDisplayText);
            return 1;
        }
        ::testing::AddGlobalTestEnvironment(new MissingDisplay);
    }
    return RUN_ALL_TESTS();
}
