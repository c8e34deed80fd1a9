// The real program asked for help, its version or an unknown option: it answers without a display, and
// without creating the data folder, preferences or logs.

#include "TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct ProgramAnswer {
    // Stays -1 when the program could not start, crashed or ran out of time. No case expects -1,
    // so each of these fails the exit code check.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the built program in an environment put together from nothing. The home, data, config,
// state and log paths all lie under the temporary folder and are not created here, so whatever the
// program creates at them shows up there.
ProgramAnswer runProgram(const pelmora::test::TempDir& home, const QStringList& arguments)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home.file(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.file(QStringLiteral("state")));
    env.insert(QStringLiteral("PELMORA_LOG_DIR"), home.file(QStringLiteral("logs")));
    // A fixed time zone and locale keep the answers from varying with the machine.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // No DISPLAY, no WAYLAND_DISPLAY, no platform override: QApplication could not start here.
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PELMORA_PROGRAM), arguments);
    ProgramAnswer run;
    // waitForFinished also returns false if the program never started. After a timeout, the
    // QProcess destructor kills the program that is still running.
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

TEST(CommandLineProgram, AnswersWithoutADisplayAndTouchesNothing)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        // The text the stream must begin with; an empty string means the stream must be empty.
        const char* outStart;
        const char* errStart;
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage: pelmora", ""},
        {{QStringLiteral("--version")}, 0, "Pelmora ", ""},
        {{QStringLiteral("--no-such-option")}, 2, "", "pelmora: unknown option \"--no-such-option\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // A new folder for each case, so an entry found at the end belongs to this run.
        const pelmora::test::TempDir home;
        const ProgramAnswer run = runProgram(home, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.out.startsWith(c.outStart)) << run.out.toStdString();
        // Every text starts with an empty string, so the check above says nothing when outStart is
        // empty. This one closes the gap: for --version the first character is 'P' and output is
        // required, for the unknown option it is 0 and output is forbidden.
        EXPECT_EQ(run.out.isEmpty(), *c.outStart == 0);
        EXPECT_TRUE(run.err.startsWith(c.errStart)) << run.err.toStdString();
        EXPECT_EQ(run.err.isEmpty(), *c.errStart == 0);
        EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
            << QDir(home.path())
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .join(QLatin1Char(' '))
                   .toStdString();
    }
}

} // namespace
