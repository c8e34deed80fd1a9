/*
 * Answers command-line queries straight from the bundle information, and otherwise hands a
 * QApplication and its delegate setup to PelmoraApp, whose exec() result becomes the exit code.
 */
#include "shell/CommandLine.h"
#include "shell/PelmoraApp.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // Answered before QApplication exists, so they need no display and touch no data folder.
    if (const auto answer =
            pelmora::CommandLine::answer(pelmora::CommandLine::arguments(argc, argv), pelmora::BundleInfo::main())) {
        // The byte count comes from the array, so output that holds a zero byte is still written
        // whole.
        std::fwrite(answer->standardOutput.constData(), 1, size_t(answer->standardOutput.size()), stdout);
        std::fwrite(answer->standardError.constData(), 1, size_t(answer->standardError.size()), stderr);
        return answer->exitCode;
    }
    QApplication application(argc, argv);
    pelmora::AppDelegateSetup setup;
    setup.neighbours = pelmora::programNeighbours();
    return pelmora::PelmoraApp(application, std::move(setup)).exec();
}
