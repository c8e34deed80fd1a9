/*
 * Checks that test processes running at once each get their own certificate folder, that the
 * folder goes when its process ends, and that making a certificate without openssl throws a clear
 * error. The first test starts its own executable twice with an environment variable set; each
 * copy then takes the child branch, prints its folder and waits. The parent compares the folders
 * while both copies are alive, closes their standard input and expects the folders to be gone.
 */
#include "TestCertificate.h"
#include "QtPrinters.h"
#include "TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <iostream>
#include <string>

using namespace pelmora::test;

namespace {

const char* const childVariable = "PELMORA_TEST_CERTIFICATE_CHILD";

// The folder that a copy of this test, started as a child process, reports; the child keeps it until its
// standard input closes.
QString readChildFolder(QProcess& child)
{
    QByteArray output;
    // Output can arrive in pieces, so reading goes on until the marker is there and the text ends
    // in a newline; a half-read path is not returned. A child that ends early, or 30 seconds
    // without output, gives an empty string.
    while (!output.contains("\nfolder=") || !output.endsWith('\n')) {
        if (!child.waitForReadyRead(30000))
            return {};
        output += child.readAllStandardOutput();
    }
    const qsizetype start = output.indexOf("\nfolder=") + 8;
    return QString::fromUtf8(output.mid(start, output.indexOf('\n', start) - start));
}

// Test processes run side by side under ctest -j: each needs its own certificate files, since a shared
// folder would be rewritten by one process while another reads it.
TEST(TestCertificateTest, TwoTestProcessesAtOnceGetSeparateFoldersThatGoWithThem)
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        // The leading newline puts the marker at the start of a line whatever gtest printed before
        // it, and std::endl flushes, so the parent is not left waiting for buffered text.
        std::cout << "\nfolder=" << TestCertificate::shared().folder().toStdString() << std::endl;
        std::string line;
        std::getline(std::cin, line);
        return;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    const QStringList arguments = {
        QStringLiteral("--gtest_filter=TestCertificateTest.TwoTestProcessesAtOnceGetSeparateFoldersThatGoWithThem")};
    QProcess first;
    QProcess second;
    // Both children start before either is read, so their lifetimes overlap.
    for (QProcess* child : {&first, &second}) {
        child->setProcessEnvironment(environment);
        child->start(QCoreApplication::applicationFilePath(), arguments);
    }
    const QString firstFolder = readChildFolder(first);
    const QString secondFolder = readChildFolder(second);

    ASSERT_FALSE(firstFolder.isEmpty()) << first.readAllStandardError().toStdString();
    ASSERT_FALSE(secondFolder.isEmpty()) << second.readAllStandardError().toStdString();
    EXPECT_NE(firstFolder, secondFolder);
    EXPECT_NE(firstFolder, TestCertificate::shared().folder());
    for (const QString& folder : {firstFolder, secondFolder})
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/server.pem"))) << folder.toStdString();

    for (QProcess* child : {&first, &second}) {
        child->closeWriteChannel();
        ASSERT_TRUE(child->waitForFinished(30000));
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(firstFolder));
    EXPECT_FALSE(QFileInfo::exists(secondFolder));
}

TEST(TestCertificateTest, WithoutOpensslTheTestFailsSayingSo)
{
    const TempDir emptyFolder;
    const ScopedEnv path("PATH", emptyFolder.path().toUtf8());

    EXPECT_THAT([] { TestCertificate::make(); },
                ::testing::ThrowsMessage<std::runtime_error>(::testing::HasSubstr("openssl command is not on PATH")));
}

} // namespace
