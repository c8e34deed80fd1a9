/*
 * Checks how the program's bundle information is generated at build time, embedded, overridden by
 * an Info.json file, and turned into a development flag and a credential service name. The tests
 * follow that path: the generator tool, the embedded result, BundleInfo::load with override files,
 * a probe program run with a file beside it, and last the identity rules. An override replaces the
 * embedded dictionary as a whole; one that is not a JSON object brings a warning and leaves the
 * embedded one in force.
 */
#include "platform/BundleInfo.h"
#include "platform/BuildIdentity.h"

#include "PlatformProbeRun.h"
#include "TestEnvironment.h"
#include "support/Files.h"

#include <QProcess>
#include <gtest/gtest.h>

using pelmora::BundleInfo;
using pelmora::test::TempDir;
using veltrum::JSON;

namespace {

// The text must hold a JSON object, since the result is dereferenced at once.
JSON::Object object(const char* text)
{
    return *JSON::parse(QByteArray(text)).object();
}

TEST(BundleInfo, TheGeneratorLeavesOutEmptyValuesAndWritesThroughTheJSONWriter)
{
    TempDir tmp;
    const QString output = tmp.file(QStringLiteral("Info.json"));
    QProcess tool;
    // The tool takes the output path and then KEY=VALUE pairs. Two of the four pairs have nothing
    // after the equals sign, so only two keys may appear in the file.
    tool.start(QStringLiteral(PELMORA_WRITE_INFO),
               {output, QStringLiteral("CFBundleIdentifier=local.marvolt"), QStringLiteral("PelmoraDataDirectory="),
                QStringLiteral("SUFeedURL=https://example.org/feed \"x\""), QStringLiteral("PelmoraBuildChannel=")});
    // Waits up to a minute, so a slow machine does not fail the test.
    ASSERT_TRUE(tool.waitForFinished(60'000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    const QByteArray written = veltrum::Files::read(output);
    // Compared byte for byte, which fixes the layout as well: two-space indent, slashes written as
    // \/, quotes escaped and a line feed at the end.
    EXPECT_EQ(written, "{\n  \"CFBundleIdentifier\": \"local.marvolt\",\n"
                       "  \"SUFeedURL\": \"https:\\/\\/example.org\\/feed \\\"x\\\"\"\n}\n");
}

TEST(BundleInfo, TheBuildEmbedsItsCacheValues)
{
    // An empty path and no warning handler: only the embedded data can supply the values.
    const BundleInfo info = BundleInfo::load(BundleInfo::embedded(), QString(), {});
    EXPECT_EQ(info.identifier(), QStringLiteral(PELMORA_EXPECTED_IDENTIFIER));
    // Keys whose cache value is empty are absent, never empty strings.
    for (auto it = info.dictionary().cbegin(); it != info.dictionary().cend(); ++it)
        EXPECT_NE(it->string(), QString()) << it.key().toStdString();
}

TEST(BundleInfo, AnOverrideReplacesTheEmbeddedOneWhollyUnlessItIsNoObject)
{
    const QByteArray embedded = R"({"CFBundleIdentifier": "local.marvolt", "CFBundleVersion": "7"})";
    TempDir tmp;
    // The second row shows replacing as opposed to merging: CFBundleVersion is gone, and the
    // number 5 stays a number. An empty object is still an object, so it wins and leaves nothing.
    // "[1]" is valid JSON but no object, so it is treated like broken text. A missing file is
    // normal and gives no warning.
    const struct {
        const char* name;
        std::optional<QByteArray> file; // nothing: no override file
        const char* expected;
        bool warns;
    } cases[] = {
        {"no override", std::nullopt, R"({"CFBundleIdentifier": "local.marvolt", "CFBundleVersion": "7"})", false},
        {"override with its own types", QByteArray(R"({"CFBundleIdentifier": "local.x", "PelmoraDataDirectory": 5})"),
         R"({"CFBundleIdentifier": "local.x", "PelmoraDataDirectory": 5})", false},
        {"empty object", QByteArray("{}"), "{}", false},
        {"array", QByteArray("[1]"), R"({"CFBundleIdentifier": "local.marvolt", "CFBundleVersion": "7"})", true},
        {"not JSON", QByteArray("{"), R"({"CFBundleIdentifier": "local.marvolt", "CFBundleVersion": "7"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as a folder name, so each case has a path of its own and cannot
        // pick up another's file.
        const QString path = tmp.file(QString::fromUtf8(c.name) + QStringLiteral("/Info.json"));
        if (c.file)
            tmp.write(QString::fromUtf8(c.name) + QStringLiteral("/Info.json"), *c.file);
        QStringList warnings;
        const BundleInfo info = BundleInfo::load(embedded, path, [&](const QString& line) { warnings.append(line); });
        EXPECT_EQ(info.dictionary(), object(c.expected));
        // ASSERT, because the next check reads the first warning and must not run on an empty
        // list.
        ASSERT_EQ(warnings.size(), c.warns ? 1 : 0);
        if (c.warns) {
            EXPECT_TRUE(warnings[0].contains(path)) << warnings[0].toStdString();
        }
    }
}

TEST(BundleInfo, TheRunningProgramReadsInfoJsonBesideItsExecutable)
{
    TempDir tree;
    // Lays out a small installation in which the file sits in the same folder as the program.
    tree.write(QStringLiteral("bin/Info.json"),
               R"({"CFBundleIdentifier": "local.rehearsal", "PelmoraDataDirectory": 5, "PelmoraBuildChannel": "dev"})");
    const auto run = pelmora::test::runProbe(tree, QStringLiteral("bin/pelmora"));
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // A valid override must be silent; the error output is used only for the warning tested below.
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
    const JSON out = JSON::parse(run.out);
    EXPECT_EQ(out[QStringLiteral("info")], JSON(object(R"({"CFBundleIdentifier": "local.rehearsal",
                                                           "PelmoraDataDirectory": 5, "PelmoraBuildChannel": "dev"})")));
    EXPECT_EQ(out[QStringLiteral("isDevelopment")], JSON(true));
    // The identifier decides the service although the channel is "dev", because a data folder key
    // is present too.
    EXPECT_EQ(out[QStringLiteral("credentialService")], JSON(QStringLiteral("local.rehearsal.account")));

    tree.write(QStringLiteral("bin/Info.json"), "not json");
    const auto fallback = pelmora::test::runProbe(tree, QStringLiteral("bin/pelmora"));
    // A broken file does not stop the program: it warns, carries on with the embedded data and
    // still exits with 0.
    ASSERT_EQ(fallback.exitCode, 0) << fallback.err.constData();
    // The path is compared in the file system's own encoding, so the test also holds for folders
    // with non-ASCII names.
    const QByteArray expectedLine = "pelmora: " + QFile::encodeName(tree.file(QStringLiteral("bin/Info.json"))) +
                                    " is not a JSON object; using the built-in Info.json\n";
    EXPECT_EQ(fallback.err, expectedLine);
    EXPECT_EQ(JSON::parse(fallback.out)[QStringLiteral("info")], JSON(JSON::parse(BundleInfo::embedded())));
}

TEST(BuildIdentity, DevelopmentAndCredentialServiceFollowTheBundle)
{
    // Development means the channel is exactly the string "dev"; other case, a trailing space, a
    // number or a list do not count. The service is the identifier plus ".account" if the
    // identifier is a non-empty string and the data folder key exists, even as null. Otherwise the
    // channel chooses between the two built-in names.
    const struct {
        const char* info;
        bool development;
        const char* service;
    } cases[] = {
        {R"({})", false, "local.marvolt.account"},
        {R"({"CFBundleIdentifier": "local.marvolt"})", false, "local.marvolt.account"},
        {R"({"PelmoraBuildChannel": "dev"})", true, "local.pelmora.dev.account"},
        {R"({"PelmoraBuildChannel": "Dev"})", false, "local.marvolt.account"},
        {R"({"PelmoraBuildChannel": "dev "})", false, "local.marvolt.account"},
        {R"({"PelmoraBuildChannel": 1})", false, "local.marvolt.account"},
        {R"({"PelmoraBuildChannel": ["dev"]})", false, "local.marvolt.account"},
        // A regular build that only sets the data folder keeps the built-in service.
        {R"({"CFBundleIdentifier": "local.marvolt", "PelmoraDataDirectory": "/data"})", false, "local.marvolt.account"},
        {R"({"CFBundleIdentifier": "local.pelmora.dev", "PelmoraDataDirectory": "/data", "PelmoraBuildChannel": "dev"})",
         true, "local.pelmora.dev.account"},
        // Its own identifier and data folder (of any type) wins, also over "dev".
        {R"({"CFBundleIdentifier": "local.rehearsal", "PelmoraDataDirectory": "/data"})", false,
         "local.rehearsal.account"},
        {R"({"CFBundleIdentifier": "local.rehearsal", "PelmoraDataDirectory": 5, "PelmoraBuildChannel": "dev"})", true,
         "local.rehearsal.account"},
        {R"({"CFBundleIdentifier": "local.rehearsal", "PelmoraDataDirectory": null})", false,
         "local.rehearsal.account"},
        // Without the data folder key the identifier does not matter.
        {R"({"CFBundleIdentifier": "local.rehearsal", "PelmoraBuildChannel": "dev"})", true,
         "local.pelmora.dev.account"},
        {R"({"CFBundleIdentifier": "local.rehearsal"})", false, "local.marvolt.account"},
        // Without an identifier it falls to the channel.
        {R"({"PelmoraDataDirectory": "/data", "PelmoraBuildChannel": "dev"})", true, "local.pelmora.dev.account"},
        {R"({"PelmoraDataDirectory": "/data"})", false, "local.marvolt.account"},
        {R"({"CFBundleIdentifier": 7, "PelmoraDataDirectory": "/data"})", false, "local.marvolt.account"},
        {R"({"CFBundleIdentifier": "", "PelmoraDataDirectory": "/data"})", false, "local.marvolt.account"},
    };
    for (const auto& c : cases) {
        // Built straight from a dictionary, so neither the embedded data nor a file on disk plays
        // a part.
        const BundleInfo info(object(c.info));
        // The two answers are independent: "local.rehearsal" with a data folder and channel "dev"
        // is a development build, yet keeps its own service name.
        EXPECT_EQ(pelmora::BuildIdentity::isDevelopment(info), c.development) << c.info;
        EXPECT_EQ(pelmora::BuildIdentity::credentialService(info), QString::fromUtf8(c.service)) << c.info;
    }
}

} // namespace
