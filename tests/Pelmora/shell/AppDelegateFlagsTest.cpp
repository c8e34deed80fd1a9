// The harness flags and the data-folder override: what a harness passes must be read exactly, so that a
// malformed command line never turns into a run on the wrong data.

#include "ProgramArguments.h"
#include "shell/AppDelegate.h"

#include "support/Json.h"

#include <QDir>
#include <gtest/gtest.h>

using pelmora::AppDelegate;
using pelmora::BundleInfo;
using veltrum::JSON;

using pelmora::test::programArguments;

namespace {

// One command line with the answers expected from three separate readers. An empty `fixture` or
// `probe` means that the reader must report nothing, not a default.
struct ArgumentCase {
    const char* name;
    QStringList arguments;
    std::optional<QString> fixture;
    bool check;
    std::optional<AppDelegate::ProbeRequest> probe;
};

TEST(AppDelegateFlags, ArgumentListsAreReadExactly)
{
    // Relative fixture paths are resolved against the current folder, so the expected values are
    // built from it: "data/../tasks.json" must come out as that folder plus "/tasks.json".
    const QString cwd = QDir::currentPath();
    // The seconds are written out in each case, so the default of 30 is visible where a command
    // line gives none.
    const auto probe = [](const char* mode, const char* result, double seconds) {
        return AppDelegate::ProbeRequest{QString::fromUtf8(mode), QString::fromUtf8(result), seconds};
    };
    // The readers scan the list independently, so "--check-notifications" after "--fixture" is
    // both the fixture's path and a set flag. An unknown mode or a missing result gives no probe
    // at all, while bad seconds only change the duration. The fixture path is made absolute; the
    // probe's result path stays as typed, such as "r".
    const ArgumentCase cases[] = {
        {"no flags", programArguments({}), std::nullopt, false, std::nullopt},
        {"fixture last counts as absent", programArguments({"--report-ready", "--fixture"}), std::nullopt, false, std::nullopt},
        {"first of repeated flags wins", programArguments({"--fixture", "/a.json", "--fixture", "/b.json"}),
         QStringLiteral("/a.json"), false, std::nullopt},
        {"a value that is a flag is taken verbatim", programArguments({"--fixture", "--check-notifications"}),
         QDir::cleanPath(cwd + QStringLiteral("/--check-notifications")), true, std::nullopt},
        {"relative fixture from the current folder", programArguments({"--fixture", "data/../tasks.json"}),
         QDir::cleanPath(cwd + QStringLiteral("/tasks.json")), false, std::nullopt},
        {"flags are case-sensitive", programArguments({"--Fixture", "/a.json", "--CHECK-INTEGRATIONS"}), std::nullopt, false,
         std::nullopt},
        {"both check flags", programArguments({"--check-notifications", "--check-integrations"}), std::nullopt, true, std::nullopt},
        {"probe flags without a fixture", programArguments({"--simple-load-mode", "static", "--simple-load-result", "/r.json"}),
         std::nullopt, false, probe("static", "/r.json", 30)},
        {"mode with a capital letter", programArguments({"--simple-load-mode", "Expanded", "--simple-load-result", "/r.json"}),
         std::nullopt, false, std::nullopt},
        {"mode without a result", programArguments({"--simple-load-mode", "hidden"}), std::nullopt, false, std::nullopt},
        {"result last counts as absent", programArguments({"--simple-load-mode", "hidden", "--simple-load-result"}), std::nullopt,
         false, std::nullopt},
        {"seconds 0.25",
         programArguments({"--simple-load-mode", "marquee", "--simple-load-result", "r", "--simple-load-seconds", "0.25"}),
         std::nullopt, false, probe("marquee", "r", 1)},
        {"seconds abc",
         programArguments({"--simple-load-mode", "expanded", "--simple-load-result", "r", "--simple-load-seconds", "abc"}),
         std::nullopt, false, probe("expanded", "r", 30)},
        {"seconds with a space",
         programArguments({"--simple-load-mode", "expanded", "--simple-load-result", "r", "--simple-load-seconds", " 5"}),
         std::nullopt, false, probe("expanded", "r", 30)},
        {"seconds nan",
         programArguments({"--simple-load-mode", "expanded", "--simple-load-result", "r", "--simple-load-seconds", "nan"}),
         std::nullopt, false, probe("expanded", "r", 1)},
        {"seconds 2", programArguments({"--simple-load-mode", "static", "--simple-load-result", "r", "--simple-load-seconds", "2"}),
         std::nullopt, false, probe("static", "r", 2)},
    };
    // Every list goes through all three readers, so a flag meant for one is also shown not to
    // disturb the others.
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppDelegate::fixtureURL(c.arguments), c.fixture);
        EXPECT_EQ(AppDelegate::checkNotifications(c.arguments), c.check);
        EXPECT_EQ(AppDelegate::probeRequest(c.arguments), c.probe);
    }
}

TEST(AppDelegateFlags, ProbeSecondsTakeOnlyAWholeNumber)
{
    // The whole text must be a number; fractions are fine. Text that does not parse, including any
    // stray space, newline or unit, gives 30. Text that parses is raised to at least 1, so "0.25"
    // and "-4" give 1 while "2.5" stays. "nan" does parse and so ends at 1, not 30, and "1e2" is
    // read as 100.
    const std::pair<std::optional<QString>, double> cases[] = {
        {std::nullopt, 30},           {QStringLiteral(""), 30},    {QStringLiteral("2"), 2},
        {QStringLiteral("2.5"), 2.5}, {QStringLiteral("0.25"), 1}, {QStringLiteral("-4"), 1},
        {QStringLiteral("abc"), 30},  {QStringLiteral(" 5"), 30},  {QStringLiteral("5 "), 30},
        {QStringLiteral("5\n"), 30},  {QStringLiteral("5s"), 30},  {QStringLiteral("nan"), 1},
        {QStringLiteral("1e2"), 100},
    };
    for (const auto& [text, seconds] : cases) {
        SCOPED_TRACE(text.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(AppDelegate::probeSeconds(text), seconds);
    }
}

TEST(AppDelegateFlags, DataDirectoryMustBeAbsoluteText)
{
    // Builds a bundle dictionary around the one value under test. With no value the key is left
    // out entirely, so an absent entry is tested apart from an empty one.
    const auto info = [](std::optional<JSON> value) {
        JSON::Object dictionary{{QStringLiteral("CFBundleIdentifier"), JSON(QStringLiteral("local.marvolt"))}};
        if (value)
            dictionary.insert(QStringLiteral("PelmoraDataDirectory"), *value);
        return BundleInfo(dictionary);
    };
    // Only absolute text yields a path, to tasks.json inside that folder, and a trailing slash is
    // not doubled. Relative or empty text, a number and a missing key all give nothing, so no such
    // entry can redirect the data.
    const std::pair<std::optional<JSON>, std::optional<QString>> cases[] = {
        {JSON(QStringLiteral("/abs")), QStringLiteral("/abs/tasks.json")},
        {JSON(QStringLiteral("/abs/")), QStringLiteral("/abs/tasks.json")},
        {JSON(QStringLiteral("rel")), std::nullopt},
        {JSON(QStringLiteral("data/x")), std::nullopt},
        {JSON(QStringLiteral("")), std::nullopt},
        {JSON(42), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        // Labels a failure with the JSON value itself, or "absent" where there is none.
        SCOPED_TRACE(value ? value->data().toStdString() : std::string("absent"));
        EXPECT_EQ(AppDelegate::rehearsalDataURL(info(value)), expected);
    }
}

TEST(AppDelegateFlags, ArgumentReturnsTheNextArgumentUnchanged)
{
    // The spaces around the value must survive, since they may be part of a folder's name.
    EXPECT_EQ(AppDelegate::argument(QStringLiteral("--snapshots"), programArguments({"--snapshots", " out dir "})),
              QStringLiteral(" out dir "));
    // An empty argument is handed back as empty text. Qt treats null and empty strings as equal,
    // so either one satisfies this check.
    EXPECT_EQ(AppDelegate::argument(QStringLiteral("--snapshots"), programArguments({"--snapshots", ""})), QString());
    // The program path is an argument like the others: a flag equal to it is found too.
    EXPECT_EQ(AppDelegate::argument(QStringLiteral("/usr/bin/pelmora"), programArguments({"x"})), QStringLiteral("x"));
}

} // namespace
