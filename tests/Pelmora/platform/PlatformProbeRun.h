#pragma once

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace pelmora::test {

struct ProbeRun {
    int exitCode = -1; // -1 when it crashed or stopped itself
    QByteArray out;
    QByteArray err;
};

// The environment of a probe run: this one without the resource override.
inline QProcessEnvironment probeEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PELMORA_RESOURCES"));
    return env;
}

// Runs a copy of the platform probe placed at `relativeExe` below `tree`.
inline ProbeRun runProbe(const TempDir& tree, const QString& relativeExe,
                         const QProcessEnvironment& env = probeEnvironment())
{
    const QString exe = tree.file(relativeExe);
    QDir().mkpath(QFileInfo(exe).path());
    // A copy, not a link: the executable's folder is taken after links are resolved.
    if (!QFileInfo::exists(exe)) {
        EXPECT_TRUE(QFile::copy(QStringLiteral(PELMORA_PLATFORM_PROBE), exe));
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(tree.path());
    process.start(exe, {});
    EXPECT_TRUE(process.waitForFinished(60'000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

} // namespace pelmora::test
