#pragma once

#include "platform/BundleInfo.h"

#include <QByteArray>
#include <QStringList>
#include <optional>

// The questions the program answers from its command line alone, before any display or data folder is
// touched: its options, its version, and options it does not know.
namespace pelmora::CommandLine {

struct Answer {
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;

    friend bool operator==(const Answer&, const Answer&) = default;
};

// The arguments as the process got them, the program path first; no QCoreApplication is needed.
QStringList arguments(int argc, char** argv);

// Nothing when the program should start; otherwise what to print and the exit status. "--help" and
// "--version" answer with status 0, an option nobody knows with status 2. The value after an option that
// takes one is never read as an option itself, and the toolkit's own options (-platform, -style, ...) pass.
std::optional<Answer> answer(const QStringList& arguments, const BundleInfo& info);

// The usage text and the version line.
QString helpText();
QString versionText(const BundleInfo& info);

} // namespace pelmora::CommandLine
