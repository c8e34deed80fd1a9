#pragma once

#include "TestEnvironment.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pelmora::test {

// A private home for runs of the real program: its own XDG folders (the runtime folder private, as the
// desktop makes it), log folder, zone and language; the display and session bus of the test run.
class ProgramHome {
public:
    ProgramHome();

    QProcessEnvironment environment() const;
    QString dataHome() const { return m_home.file(QStringLiteral("data")); }
    QString configHome() const { return m_home.file(QStringLiteral("config")); }
    QString runtimeDir() const { return m_home.file(QStringLiteral("runtime")); }
    QString logDir() const { return m_home.file(QStringLiteral("logs")); }
    // A copy of a fixture from tests/data, placed in this home.
    QString copyFixture(const QString& relative, const QString& name = QString()) const;
    // Writes the preferences file the program reads.
    void writePreferences(const QByteArray& json) const;
    // Every log line written so far, of every file in the log folder.
    QList<QByteArray> logLines() const;
    bool logHas(const QByteArray& module, const QByteArray& event) const;
    const TempDir& folder() const { return m_home; }

    // Another home's data and config, sharing this runtime folder (two data folders side by side).
    QProcessEnvironment environmentWithData(const QString& dataHome) const;

private:
    TempDir m_home;
};

// One run of the program; killed if the test leaves it running.
class ProgramRun {
public:
    ProgramRun(const QProcessEnvironment& environment, const QStringList& arguments,
               const QString& program = QString());
    ~ProgramRun();

    QProcess& process() { return *m_process; }
    qint64 pid() const { return m_process->processId(); }
    // Waits for a whole line on standard output; the line without its line feed.
    std::optional<QByteArray> readLine(int timeoutMs = 60'000);
    // Sends a signal and waits for the end; the exit status, or nothing when it did not end normally.
    std::optional<int> signalAndWait(int signalNumber, int timeoutMs = 60'000);
    std::optional<int> waitForExit(int timeoutMs = 60'000);
    QByteArray standardError();
    QByteArray standardOutput();

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// The X window of a process with this exact title, once it is mapped; nothing after the time-out.
std::optional<QString> findWindow(const QString& title, qint64 pid, int timeoutMs = 60'000, bool visible = true);
// Waits until the window is no longer viewable; false after the time-out.
bool waitForWindowGone(const QString& windowId, int timeoutMs = 60'000);
// Width and height of an X window as the server has it.
std::optional<QSize> windowSize(const QString& windowId);
// An X window's place on the screen and its size; with `frame`, of the window with the frame the window
// manager puts around it (its _NET_FRAME_EXTENTS).
std::optional<QRect> windowRect(const QString& windowId, bool frame = false);
// Runs a tool and answers its standard output (nothing when it failed).
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, int timeoutMs = 30'000);

} // namespace pelmora::test
