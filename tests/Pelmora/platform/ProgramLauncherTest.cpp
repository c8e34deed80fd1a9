// The desktop's program launcher: a program missing from the PATH is a plain refusal, and the arguments
// reach the program as they are, with no shell between.

#include "platform/ProgramLauncher.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

using namespace pelmora;

TEST(ProgramLauncher, StartsProgramsFromThePathWithTheirArgumentsAsGiven)
{
    pelmora::test::TempDir folder;
    const QString odd = folder.file(QStringLiteral("a name; with $(spaces) & 'quotes'"));
    ASSERT_TRUE(ProgramLauncher::standard().start(QStringLiteral("touch"), {odd}));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(odd) && waited.elapsed() < 10'000)
        QThread::msleep(10);
    EXPECT_TRUE(QFileInfo::exists(odd));

    EXPECT_FALSE(ProgramLauncher::standard().start(QStringLiteral("pelmora-test-no-such-program"), {}));
}
