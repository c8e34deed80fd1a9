#include "platform/ProgramLauncher.h"

#include <QProcess>
#include <QStandardPaths>

namespace pelmora {

namespace {

class DetachedProgramLauncher final : public ProgramLauncher {
public:
    bool start(const QString& program, const QStringList& arguments) override
    {
        // Looked up on the PATH first: a missing program is a plain "no", with nothing started.
        const QString executable = QStandardPaths::findExecutable(program);
        if (executable.isEmpty())
            return false;
        return QProcess::startDetached(executable, arguments);
    }
};

ProgramLauncher* g_programLauncherReplacement = nullptr;

} // namespace

ProgramLauncher& ProgramLauncher::standard()
{
    if (g_programLauncherReplacement)
        return *g_programLauncherReplacement;
    static DetachedProgramLauncher desktop;
    return desktop;
}

void ProgramLauncher::setStandard(ProgramLauncher* launcher)
{
    g_programLauncherReplacement = launcher;
}

} // namespace pelmora
