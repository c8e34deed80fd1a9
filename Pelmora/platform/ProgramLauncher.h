#pragma once

#include <QString>
#include <QStringList>

namespace pelmora {

// Starts another program of the desktop (a settings program, say) on its own, without waiting for it and
// without a shell: the arguments reach it exactly as given. Tests record instead.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // True when the program was found on the PATH and its process started.
    virtual bool start(const QString& program, const QStringList& arguments) = 0;

    // The desktop's unless a test replaced it; the caller of setStandard keeps ownership, and nullptr
    // restores the desktop's.
    static ProgramLauncher& standard();
    static void setStandard(ProgramLauncher* launcher);
};

} // namespace pelmora
