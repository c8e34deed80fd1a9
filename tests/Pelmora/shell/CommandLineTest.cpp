// What the program answers from its command line alone: help and version on standard output with status 0,
// an unknown option on standard error with status 2, and nothing (start) for every line it accepts.

#include "ProgramArguments.h"
#include "shell/CommandLine.h"

#include "support/Json.h"

#include <gtest/gtest.h>

using pelmora::BundleInfo;
using veltrum::JSON;
namespace CommandLine = pelmora::CommandLine;

using pelmora::test::programArguments;

namespace {

// The text must hold a JSON object, because the result of object() is dereferenced right away.
BundleInfo bundle(const char* json)
{
    return BundleInfo(*JSON::parse(QByteArray(json)).object());
}

TEST(CommandLine, AnswersOrStartsByTheWholeLine)
{
    const BundleInfo info = bundle(R"({"CFBundleShortVersionString": "0.1.0"})");
    // start stands for an empty answer: the program has nothing to say and goes on to launch.
    enum class Kind { start, help, version, unknown };
    struct Case {
        const char* name;
        QStringList arguments;
        Kind kind;
    };
    // A flag that takes a value swallows the next word, whatever it looks like: "--fixture --help"
    // starts the program, while "--fixture /t.json --help" prints the help, because /t.json was
    // the value. In the same way -3 is the value of --simple-load-seconds and no unknown option.
    // An unknown option is reported even when --help follows it. Toolkit options pass with one or
    // two dashes and with "=", but a harness flag joined to its value by "=" is unknown.
    const Case cases[] = {
        {"no options", programArguments({}), Kind::start},
        {"harness flags with values", programArguments({"--fixture", "/t.json", "--report-ready", "--snapshots", "/s"}),
         Kind::start},
        {"probe flags",
         programArguments({"--simple-load-mode", "static", "--simple-load-result", "r", "--simple-load-seconds", "-3",
                           "--verify-marquee-motion"}),
         Kind::start},
        {"a value that looks like help is a value", programArguments({"--fixture", "--help"}), Kind::start},
        {"a value that looks unknown is a value", programArguments({"--snapshots", "--nonsense"}), Kind::start},
        {"a flag without its value at the end", programArguments({"--fixture"}), Kind::start},
        {"toolkit options with one or two dashes", programArguments({"-platform", "offscreen", "--style", "fusion", "-reverse"}),
         Kind::start},
        {"toolkit option with =", programArguments({"-platform=xcb", "-qmljsdebugger=port:1"}), Kind::start},
        {"a plain word is no option", programArguments({"notes.txt"}), Kind::start},
        {"help", programArguments({"--help"}), Kind::help},
        {"short help", programArguments({"-h"}), Kind::help},
        {"help after harness flags", programArguments({"--fixture", "/t.json", "--help"}), Kind::help},
        {"version", programArguments({"--version"}), Kind::version},
        {"unknown long option", programArguments({"--frobnicate"}), Kind::unknown},
        {"unknown single-dash option", programArguments({"-x"}), Kind::unknown},
        {"options are case-sensitive", programArguments({"--Help"}), Kind::unknown},
        {"unknown before help", programArguments({"--bogus", "--help"}), Kind::unknown},
        {"a harness flag written with =", programArguments({"--fixture=/t.json"}), Kind::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CommandLine::Answer> answer = CommandLine::answer(c.arguments, info);
        switch (c.kind) {
        case Kind::start:
            EXPECT_FALSE(answer.has_value());
            break;
        case Kind::help:
            // An assertion that stops the test, since the lines below dereference the answer.
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->exitCode, 0);
            // Compared with helpText() itself, so rewording the help does not break this case;
            // what the help must mention is checked in the next test.
            EXPECT_EQ(answer->standardOutput, CommandLine::helpText().toUtf8());
            EXPECT_TRUE(answer->standardError.isEmpty());
            break;
        case Kind::version:
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->exitCode, 0);
            // Only the first line is compared here. The build line after it is covered by the
            // versionText cases below.
            EXPECT_TRUE(answer->standardOutput.startsWith("Pelmora 0.1.0\n"));
            EXPECT_TRUE(answer->standardError.isEmpty());
            break;
        case Kind::unknown:
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->exitCode, 2);
            EXPECT_TRUE(answer->standardOutput.isEmpty());
            // The prefix ends at the opening quote, so the cases can share it whatever option they
            // name.
            EXPECT_TRUE(answer->standardError.startsWith("pelmora: unknown option \""));
            break;
        }
    }
}

// The list is written out by hand and not taken from the parser, so a new option has to be added
// here as well before its absence from the help is noticed. The environment variables that place
// the program's folders count as part of the help too.
TEST(CommandLine, HelpNamesEveryOptionTheProgramReads)
{
    const QString help = CommandLine::helpText();
    for (const char* option :
         {"--help", "--version", "--fixture", "--report-ready", "--check-integrations", "--check-notifications",
          "--simple-load-mode", "--simple-load-result", "--simple-load-seconds", "--verify-marquee-motion",
          "--snapshots", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "PELMORA_LOG_DIR"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(option))) << option;
}

TEST(CommandLine, VersionNamesTheBuild)
{
    struct Case {
        const char* info;
        const char* text;
    };
    // The first case has no CFBundleVersion, so no "(build ...)" appears, and no channel, which
    // means a release build. The second has both: 417 goes in brackets and "dev" gives a
    // development build. The third shows that the channel is case-sensitive, as "Dev" still counts
    // as release, and that a missing identifier falls back to local.marvolt.
    const Case cases[] = {
        {R"({"CFBundleShortVersionString": "0.1.0", "CFBundleIdentifier": "local.marvolt"})",
         "Pelmora 0.1.0\nrelease build, local.marvolt\n"},
        {R"({"CFBundleShortVersionString": "2.3", "CFBundleVersion": "417", "PelmoraBuildChannel": "dev",
             "CFBundleIdentifier": "local.pelmora.dev"})",
         "Pelmora 2.3 (build 417)\ndevelopment build, local.pelmora.dev\n"},
        {R"({"CFBundleShortVersionString": "2.3", "PelmoraBuildChannel": "Dev"})",
         "Pelmora 2.3\nrelease build, local.marvolt\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLine::versionText(bundle(c.info)), QString::fromUtf8(c.text)) << c.info;
}

} // namespace
