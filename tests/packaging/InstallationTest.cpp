// The build installed into a fresh prefix, as a person or a package installs it: every file where the
// desktop and the program look for it, desktop metadata that Debian's own tools accept, the program finding
// its shared files and helper from there, and the Debian package made from the same rules.

#include "InstalledTree.h"
#include "ProgramTestSupport.h"
#include "platform/BuildIdentity.h"
#include "platform/BundleInfo.h"
#include "platform/InstallLayout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Loaded from the embedded data on the first call and kept for the rest of the run, so the
// returned reference stays valid. The callback passed in ignores whatever it is given.
const BundleInfo& builtInfo()
{
    static const BundleInfo info = BundleInfo::load(BundleInfo::embedded(), QString(), [](const QString&) {});
    return info;
}

// The installed desktop entry, the icons and the metainfo's launchable are all looked up under
// this one id, which falls back to the release identifier when the build info has none.
QString desktopId()
{
    return builtInfo().identifier().value_or(BuildIdentity::releaseIdentifier);
}

// Resolves symbolic links and dot segments, so that two spellings of one place compare equal. A
// path that does not exist gives an empty string.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The exit code stays at -1 unless the tool ran to a normal end, which keeps a tool that could not
// start, crashed or ran out of time apart from one that reported a result.
struct ToolRun {
    int exitCode = -1;
    QString output;
};

// Runs a tool to its end and blocks meanwhile. Standard error is merged into the output, so a
// failed expectation can print everything the tool said. An empty folder keeps the test's own
// working directory.
ToolRun runCapturing(const QString& program, const QStringList& arguments, const QString& folder = QString(),
                     int timeoutMs = 120'000)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        tool.setWorkingDirectory(folder);
    tool.start(program, arguments);
    ToolRun run;
    // The wait also fails when the program could not be started, so a missing tool shows up as -1
    // here and needs no separate check.
    if (tool.waitForFinished(timeoutMs) && tool.exitStatus() == QProcess::NormalExit)
        run.exitCode = tool.exitCode();
    // Read even after a failure: whatever arrived before a timeout or a crash is still useful in
    // the message.
    run.output = QString::fromLocal8Bit(tool.readAll());
    return run;
}

// Feeds the file to the hash as a stream and returns the digest as hex text. A file that cannot be
// opened or read gives an empty array.
QByteArray sha256Of(const QString& file)
{
    QFile input(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!input.open(QIODevice::ReadOnly) || !hash.addData(&input))
        return {};
    return hash.result().toHex();
}

// <id>, <launchable> and the release versions of a metainfo file.
struct Metainfo {
    QString id;
    QString launchable;
    QStringList releases;
};

// Reads the file in one forward pass. An unreadable file leaves the fields empty, and malformed
// XML ends the loop with what was found up to there. If an element such as id occurs more than
// once, the last one wins, while releases are collected in document order.
Metainfo readMetainfo(const QString& file)
{
    Metainfo info;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return info;
    QXmlStreamReader xml(&input);
    while (!xml.atEnd()) {
        // End tags, text and comments are passed over; only an opening tag can carry one of the
        // wanted names.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("id"))
            info.id = xml.readElementText();
        else if (xml.name() == QLatin1String("launchable"))
            info.launchable = xml.readElementText();
        else if (xml.name() == QLatin1String("release"))
            info.releases << xml.attributes().value(QLatin1String("version")).toString();
    }
    return info;
}

// Checks the installed tree from the outside, without starting the program: first that the files
// exist, then that the standard tools accept the metadata, and last that the metadata's values
// agree with the build and with the install path.
TEST(Installation, PutsEveryFileWhereTheDesktopLooksAndTheMetadataValidates)
{
    // Blanks, quotes, a dollar and a percent sign: the desktop entry must still name the program exactly.
    const InstalledTree tree(QStringLiteral("Pelmora install/with \"quotes\" $HOME 100%"));
    ASSERT_TRUE(tree.installed()) << tree.installLog().toStdString();
    const QString id = desktopId();
    const QString entryFile = tree.path(QStringLiteral("share/applications/%1.desktop").arg(id));
    const QStringList metainfoFiles =
        QDir(tree.path(QStringLiteral("share/metainfo"))).entryList({QStringLiteral("*.metainfo.xml")}, QDir::Files);
    // The only entry is taken by first() below, so any other count has to stop the test here.
    ASSERT_EQ(metainfoFiles.size(), 1) << metainfoFiles.join(QLatin1Char(' ')).toStdString();
    const QString metainfoFile = tree.path(QStringLiteral("share/metainfo/") + metainfoFiles.first());

    for (const QString& program : {QStringLiteral("bin/") + InstallLayout::name(),
                                   QStringLiteral("libexec/%1/PelmoraCredentials").arg(InstallLayout::name())})
        EXPECT_TRUE(QFileInfo(tree.path(program)).isExecutable()) << program.toStdString();
    for (const QString& file :
         {entryFile, metainfoFile, tree.path(QStringLiteral("share/%1/Legal/terms.en.html").arg(InstallLayout::name())),
          tree.path(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(id))})
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    // With size 16 the path contains 16x16, as both %1 marks take the same value. An icon that is
    // missing or cannot be decoded loads as a null image of size 0 by 0, so this one comparison
    // covers existence, format and dimensions.
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString icon =
            tree.path(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(QString::number(size), id));
        EXPECT_EQ(QImage(icon).size(), QSize(size, size)) << icon.toStdString();
    }

    // Debian 12's validator predates version 1.5 of the format, which added SingleMainWindow: it reports
    // exactly those two as errors, and nothing else may be reported.
    const ToolRun desktopCheck = runCapturing(QStringLiteral("desktop-file-validate"), {entryFile});
    QStringList complaints;
    // The validator puts the file's name and other text before each message, so the two accepted
    // messages are matched by the end of the line. Any other line of output counts as a complaint.
    for (const QString& line : desktopCheck.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.endsWith(
                QStringLiteral(R"(value "1.5" for key "Version" in group "Desktop Entry" is not a known version)")) &&
            !line.endsWith(QStringLiteral(R"(file contains key "SingleMainWindow" in group "Desktop Entry", but keys )"
                                          R"(extending the format should start with "X-")")))
            complaints << line;
    }
    // Exit code 1 is accepted because the two tolerated errors are enough to make the validator
    // fail, and 0 because a validator that knows the newer format reports neither. A missing or
    // crashed tool gives -1 and fails here, even if it left no complaints.
    EXPECT_TRUE(desktopCheck.exitCode == 0 || desktopCheck.exitCode == 1) << desktopCheck.output.toStdString();
    EXPECT_EQ(complaints, QStringList()) << desktopCheck.output.toStdString();
    // The --no-net option keeps the validator from checking remote addresses, so the result does
    // not depend on a connection.
    const ToolRun metainfoCheck = runCapturing(QStringLiteral("appstreamcli"),
                                               {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfoFile});
    EXPECT_EQ(metainfoCheck.exitCode, 0) << metainfoCheck.output.toStdString();

    // The entry is the program's own (its name is the program's desktop file name), starts the installed copy
    // and names the class the program's windows carry.
    const QMap<QString, QString> entry = readDesktopEntry(entryFile);
    // Exec has to split into exactly one argument. The prefix contains blanks, quotes, a dollar
    // and a percent sign, so an error in quoting would show up as extra arguments or a changed
    // path.
    EXPECT_EQ(execArguments(entry.value(QStringLiteral("Exec"))),
              QStringList{tree.path(QStringLiteral("bin/") + InstallLayout::name())})
        << entry.value(QStringLiteral("Exec")).toStdString();
    // TryExec holds a bare path rather than a command line, so its value is compared without
    // splitting it into arguments.
    EXPECT_EQ(entry.value(QStringLiteral("TryExec")), tree.path(QStringLiteral("bin/") + InstallLayout::name()));
    EXPECT_EQ(entry.value(QStringLiteral("Icon")), id);
    const bool development = BuildIdentity::isDevelopment(builtInfo());
    // Development and release builds carry different names and window classes; the expected pair
    // follows the same build info the id came from.
    EXPECT_EQ(entry.value(QStringLiteral("Name")),
              development ? QStringLiteral("Pelmora Dev") : QStringLiteral("Pelmora"));
    EXPECT_EQ(entry.value(QStringLiteral("StartupWMClass")),
              development ? QStringLiteral("PelmoraDev") : QStringLiteral("Pelmora"));

    const Metainfo metainfo = readMetainfo(metainfoFile);
    // The component is found by its file's name and started through the desktop entry.
    EXPECT_EQ(metainfo.id + QStringLiteral(".metainfo.xml"), metainfoFiles.first());
    EXPECT_EQ(metainfo.launchable, id + QStringLiteral(".desktop"));
    // The list must hold exactly one release, and its version must be the one this build carries.
    EXPECT_EQ(metainfo.releases,
              QStringList{builtInfo().string(QStringLiteral("CFBundleShortVersionString")).value_or(QString())});
}

// Runs the probe in the environment of a newly made home and parses the JSON it prints. Standard
// output is read apart from standard error here, since mixed-in messages would break the parsing.
// A bad run is recorded as a failure and gives an empty object, so the caller's lookups then yield
// empty strings.
QJsonObject probeAnswer(const InstalledTree& tree, const QString& probe)
{
    ProgramHome home;
    QProcess run;
    // Has to be set before the start, as a running process keeps the environment it was given.
    run.setProcessEnvironment(home.environment());
    run.start(probe, {});
    if (!run.waitForFinished(60'000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        ADD_FAILURE() << "the probe in " << tree.prefix().toStdString()
                      << " did not end well: " << run.readAllStandardError().constData();
        return {};
    }
    return QJsonDocument::fromJson(run.readAllStandardOutput()).object();
}

// Asks the same probe twice in one installed tree, first complete and then with the credentials
// helper removed. The order matters, because the first half checks the very file that the second
// half deletes.
TEST(Installation, TheProgramFindsItsSharedFilesAndHelperWhereTheyAreInstalled)
{
    const InstalledTree tree;
    ASSERT_TRUE(tree.installed()) << tree.installLog().toStdString();
    // The program's own lookups, run from the installed bin/.
    const QString probe = tree.path(QStringLiteral("bin/install-probe"));
    // The probe has to sit in the installed bin/ for its lookups to start from there. QFile::copy
    // carries the permissions over, so the copy can be executed.
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELMORA_INSTALL_PROBE), probe));

    QJsonObject answer = probeAnswer(tree, probe);
    // Captures the answer by reference, so after the second run assigns a new answer the same
    // lambda reads that one. A key that is absent gives an empty string.
    const auto text = [&answer](const char* key) { return answer.value(QLatin1String(key)).toString(); };
    EXPECT_EQ(canonical(text("fileRoot")), canonical(tree.path(QStringLiteral("share/") + InstallLayout::name())));
    // The probe reports documents as URLs, so they are turned back into local paths before the
    // comparison.
    EXPECT_EQ(QUrl(text("termsEnglish")).toLocalFile(),
              canonical(tree.path(QStringLiteral("share/%1/Legal/terms.en.html").arg(InstallLayout::name()))));
    EXPECT_EQ(QUrl(text("privacyChinese")).toLocalFile(),
              canonical(tree.path(QStringLiteral("share/%1/Legal/privacy.zh-Hans.html").arg(InstallLayout::name()))));
    // The probe asked for the sentence with "this Mac"; the expected answer says "this computer",
    // which shows that the wording is adapted to the platform.
    EXPECT_EQ(text("translated"), QStringLiteral("Choose a file on this computer or a connected drive."));
    EXPECT_EQ(canonical(text("helper")),
              canonical(tree.path(QStringLiteral("libexec/%1/PelmoraCredentials").arg(InstallLayout::name()))));
    EXPECT_EQ(text("store"), QStringLiteral("helper"));

    // Without its helper the installed program keeps to the helper's way of failing: no crash, no credentials
    // kept anywhere else.
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("libexec/%1/PelmoraCredentials").arg(InstallLayout::name()))));
    // Lookups happen inside the probe's process, so it must run again to notice that the helper is
    // gone.
    answer = probeAnswer(tree, probe);
    EXPECT_EQ(text("store"), QStringLiteral("helper"));
    // The store is still the helper's kind, and the failure appears only on reading, as an error
    // code the probe caught.
    EXPECT_EQ(text("read"), QStringLiteral("secure_storage_unavailable"));
}

// Builds the package with CPack from the finished build tree, then inspects it with dpkg-deb
// alone. Nothing is installed on the machine: fields and listing are read from the archive, and
// the files are unpacked into a temporary folder.
TEST(DebianPackage, DependsOnWhatTheProgramsLinkAndShipsTheProgramUnchanged)
{
    TempDir out;
    // The output goes to a temporary folder, which keeps the package out of the build tree and
    // lets the search below find just this run's result. Packaging gets 300 seconds instead of the
    // default 120.
    const ToolRun cpack =
        runCapturing(QStringLiteral(PELMORA_CPACK),
                     {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                      QStringLiteral(PELMORA_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out.path()},
                     out.path(), 300'000);
    ASSERT_EQ(cpack.exitCode, 0) << cpack.output.toStdString();
    const QStringList packages = QDir(out.path()).entryList({QStringLiteral("pelmora*.deb")}, QDir::Files);
    // Exactly one package must match, since the checks below read only the first name.
    ASSERT_EQ(packages.size(), 1) << cpack.output.toStdString();
    const QString deb = out.file(packages.first());

    const ToolRun name =
        runCapturing(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Package")});
    EXPECT_EQ(name.output.trimmed(), InstallLayout::name());
    const ToolRun fields =
        runCapturing(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    ASSERT_EQ(fields.exitCode, 0) << fields.output.toStdString();
    // Computed from what the programs link: Qt's widgets, D-Bus and SVG, SQLite, ICU, libsecret, xkbcommon.
    for (const char* library : {"libqt6widgets6", "libqt6dbus6", "libqt6svg6", "libsqlite3-0", "libicu",
                                "libsecret-1-0", "libxkbcommon-x11-0", "libc6"})
        EXPECT_TRUE(fields.output.contains(QLatin1String(library))) << library << " in " << fields.output.toStdString();

    const ToolRun listing = runCapturing(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
    ASSERT_EQ(listing.exitCode, 0);
    for (const QString& line : listing.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The path is the last column of a listing line: one ending in " ./usr/bin/" gives
        // "./usr/bin/". Apart from the archive's root entry, everything has to lie under /usr.
        const QString path = line.section(QLatin1Char(' '), -1);
        EXPECT_TRUE(path.startsWith(QStringLiteral("./usr/")) || path == QStringLiteral("./")) << line.toStdString();
    }

    // Extraction with -x only unpacks the files and runs none of the package's install scripts.
    const QString root = out.file(QStringLiteral("root"));
    ASSERT_EQ(runCapturing(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root}).exitCode, 0);
    // The helper is paired with the program's bytes: both arrive exactly as built.
    EXPECT_EQ(sha256Of(root + QStringLiteral("/usr/bin/") + InstallLayout::name()),
              sha256Of(QStringLiteral(PELMORA_PROGRAM)));
    EXPECT_EQ(sha256Of(root + QStringLiteral("/usr/libexec/%1/PelmoraCredentials").arg(InstallLayout::name())),
              sha256Of(QStringLiteral(PELMORA_HELPER)));
    // The entry is read from the unpacked tree, yet its Exec must name /usr/bin without that
    // folder, because it has to be right for the place where the package will be installed.
    const QMap<QString, QString> entry =
        readDesktopEntry(root + QStringLiteral("/usr/share/applications/%1.desktop").arg(desktopId()));
    EXPECT_EQ(execArguments(entry.value(QStringLiteral("Exec"))),
              QStringList{QStringLiteral("/usr/bin/") + InstallLayout::name()});
}

} // namespace
