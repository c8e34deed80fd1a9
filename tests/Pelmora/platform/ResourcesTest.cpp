/*
 * Checks where resources are looked up: compiled into the program by default, or in a folder named
 * by an environment variable, which then replaces them entirely. The first two tests set or clear
 * that variable and ask in this process. The installed layout and the missing folder need a
 * program of their own, so a probe runs under a temporary tree and its exit code, output and error
 * text are examined.
 */
#include "platform/Resources.h"
#include "platform/InstallLayout.h"

#include "PlatformProbeRun.h"
#include "TestEnvironment.h"
#include "support/Json.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace Resources = pelmora::Resources;
using pelmora::test::probeEnvironment;
using pelmora::test::ProbeRun;
using pelmora::test::runProbe;
using pelmora::test::ScopedEnv;
using pelmora::test::TempDir;

namespace {

TEST(Resources, CompiledInUnlessAFolderReplacesThemWholly)
{
    ScopedEnv env;
    env.unset(Resources::overrideVariable);
    EXPECT_EQ(Resources::root(), QStringLiteral(":/pelmora"));
    EXPECT_EQ(Resources::path(QStringLiteral("data/probe.txt")), QStringLiteral(":/pelmora/data/probe.txt"));
    EXPECT_EQ(Resources::read(QStringLiteral("data/probe.txt")), QByteArray("compiled in\n"));
    EXPECT_EQ(Resources::read(QStringLiteral("data/missing.txt")), std::nullopt);

    TempDir folder;
    folder.write(QStringLiteral("en.lproj/Localizable.strings"), "\"a\" = \"b\";");
    env.set(Resources::overrideVariable, QFile::encodeName(folder.path()));
    EXPECT_EQ(Resources::root(), folder.path());
    EXPECT_EQ(Resources::read(QStringLiteral("en.lproj/Localizable.strings")), QByteArray("\"a\" = \"b\";"));
    // No fallback to the compiled-in copy: this name was readable above, but the folder lacks it.
    EXPECT_EQ(Resources::read(QStringLiteral("data/probe.txt")), std::nullopt);
    EXPECT_EQ(Resources::read(QStringLiteral("en.lproj")), std::nullopt); // a folder is no resource
    // Files another program opens come from the same folder then, so tests control them too.
    EXPECT_EQ(Resources::fileRoot(), folder.path());

    // An empty value counts as unset, as for the core library's resources.
    env.set(Resources::overrideVariable, "");
    EXPECT_EQ(Resources::root(), QStringLiteral(":/pelmora"));
}

TEST(Resources, FileRootIsFoundFromTheExecutableInTheBuildTree)
{
    ScopedEnv env;
    // The override also moves the file root, so it has to be cleared before the build tree's own
    // folder can be expected.
    env.unset(Resources::overrideVariable);
    EXPECT_EQ(Resources::fileRoot(), QDir::cleanPath(QStringLiteral(PELMORA_TEST_SHARE_DIR)));
}

TEST(Resources, FileRootOfAnInstalledProgramIsShareBesideBin)
{
    TempDir prefix;
    const QString shared = QStringLiteral("share/") + pelmora::InstallLayout::name();
    // Creating the Legal folder also creates the share folder above it, so the expected root
    // exists before the probe starts.
    QDir().mkpath(prefix.file(shared + QStringLiteral("/Legal")));
    const ProbeRun run = runProbe(prefix, QStringLiteral("bin/pelmora"));
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const auto out = veltrum::JSON::parse(run.out);
    EXPECT_EQ(out[QStringLiteral("fileRoot")], veltrum::JSON(prefix.file(shared)));
    // Only the file root depends on the install prefix; resources still come from inside the
    // program.
    EXPECT_EQ(out[QStringLiteral("resourcesRoot")], veltrum::JSON(QStringLiteral(":/pelmora")));
}

TEST(Resources, AMissingOverrideFolderStopsTheProcess)
{
    TempDir tree;
    QProcessEnvironment env = probeEnvironment();
    // The path is named but never created, which is the condition under test.
    env.insert(QString::fromLatin1(Resources::overrideVariable), tree.file(QStringLiteral("missing")));
    const ProbeRun run = runProbe(tree, QStringLiteral("bin/pelmora"), env);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("unable to find bundle named Pelmora_Pelmora")) << run.err.constData();
    EXPECT_TRUE(run.out.isEmpty());
}

} // namespace
