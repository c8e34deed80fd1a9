/*
 * Runs the real program as a child process in a throwaway home and looks at its windows through
 * command line X tools. ProgramHome lays out the folders and builds the environment that a
 * ProgramRun starts with; fixtures and preferences have to be written before that start.
 * ProgramRun gathers both output streams in buffers that its waiting and reading methods share,
 * and kills a child that is still running when it goes out of scope. The window functions go
 * through runTool and treat an empty result as "not there" or "not known", so polling loops can
 * simply try again.
 */
#include "ProgramTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSize>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace pelmora::test {

ProgramHome::ProgramHome()
{
    for (const char* folder : {"data", "config", "state", "cache", "runtime", "logs"})
        QDir().mkpath(m_home.file(QString::fromLatin1(folder)));
    // The runtime folder has to belong to its user alone: Qt checks the permissions of
    // XDG_RUNTIME_DIR and complains about wider ones.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment ProgramHome::environment() const
{
    return environmentWithData(dataHome());
}

QProcessEnvironment ProgramHome::environmentWithData(const QString& dataHome) const
{
    // Starts from the test's own environment because the program still needs values such as
    // DISPLAY and PATH; the lines below then replace what would lead to the user's real folders.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_home.file(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.file(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("PELMORA_LOG_DIR"), logDir());
    // A fixed zone and locale keep dates and texts the same on every machine.
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // A platform chosen for the test process must not carry over to the program, which is to open
    // real windows. A test that wants another one inserts it into the returned environment.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("PELMORA_RESOURCES"));
    return env;
}

QString ProgramHome::copyFixture(const QString& relative, const QString& name) const
{
    // Without a name the file keeps its own and loses its folders: "shell/one-task.json" becomes
    // "fixtures/one-task.json" in the home.
    const QString target =
        m_home.file(QStringLiteral("fixtures/") + (name.isEmpty() ? QFileInfo(relative).fileName() : name));
    QDir().mkpath(QFileInfo(target).path());
    // QFile::copy does not overwrite, so a copy from an earlier call has to go first.
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(fixturePath(relative), target)) << relative.toStdString();
    // QFile::copy takes the permissions along, and a fixture from a read-only source tree would
    // leave the program with a file it cannot save.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

void ProgramHome::writePreferences(const QByteArray& json) const
{
    m_home.write(QStringLiteral("config/Pelmora/preferences.json"), json);
}

// Joins the lines of the log files in the order the folder lists them, which need not be the order
// of time. A file that ends in a newline adds an empty last entry, which does no harm to a text
// search.
QList<QByteArray> ProgramHome::logLines() const
{
    QList<QByteArray> lines;
    QDirIterator it(logDir(), {QStringLiteral("*.jsonl")}, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            lines += file.readAll().split('\n');
    }
    return lines;
}

bool ProgramHome::logHas(const QByteArray& module, const QByteArray& event) const
{
    for (const QByteArray& line : logLines()) {
        // A plain text search, not a parse: it relies on the log writing its keys without a space
        // after the colon. Both parts have to be in one line, so a module and an event from
        // different entries do not count.
        if (line.contains("\"module\":\"" + module + "\"") && line.contains("\"event\":\"" + event + "\""))
            return true;
    }
    return false;
}

ProgramRun::ProgramRun(const QProcessEnvironment& environment, const QStringList& arguments, const QString& program)
    : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessEnvironment(environment);
    m_process->start(program.isEmpty() ? QStringLiteral(PELMORA_PROGRAM) : program, arguments);
    // A failed start is recorded and the object stays usable, since a constructor cannot leave
    // through an ASSERT. The methods below cope with a process that never ran.
    EXPECT_TRUE(m_process->waitForStarted(30'000));
}

ProgramRun::~ProgramRun()
{
    // Reached with a live process when an ASSERT leaves a test early. Without the kill the program
    // would keep its window on the shared display and could disturb later tests.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(30'000);
    }
}

std::optional<QByteArray> ProgramRun::readLine(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Output is collected before the deadline and the process state are looked at, so a line
        // printed just before the exit is still returned. An incomplete line stays in the buffer
        // for the next call.
        m_out += m_process->readAllStandardOutput();
        const qsizetype end = m_out.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = m_out.left(end);
            m_out.remove(0, end + 1);
            return line;
        }
        if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
            return std::nullopt;
        // Waits at most a second at a time, so the deadline and the end of the process are looked
        // at again regularly.
        m_process->waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000))));
    }
}

std::optional<int> ProgramRun::signalAndWait(int signalNumber, int timeoutMs)
{
    // A program that never started or has already ended has no pid of its own: QProcess answers 0, and
    // kill(0, ...) would signal this test's whole process group, ctest and its shell included.
    const qint64 child = pid();
    if (child <= 0 || m_process->state() == QProcess::NotRunning) {
        // A program that never started has no exit code to give. One that has already ended goes
        // on to waitForExit(0), which returns the code it ended with.
        if (m_process->error() == QProcess::FailedToStart)
            return std::nullopt;
        return waitForExit(0);
    }
    ::kill(pid_t(child), signalNumber);
    return waitForExit(timeoutMs);
}

std::optional<int> ProgramRun::waitForExit(int timeoutMs)
{
    // waitForFinished also returns false for a process that has already ended, so the timeout
    // counts only while the process is still running.
    if (!m_process->waitForFinished(timeoutMs) && m_process->state() != QProcess::NotRunning)
        return std::nullopt;
    // The last output can arrive together with the exit; taking it here makes the buffers complete
    // for the checks that follow.
    m_out += m_process->readAllStandardOutput();
    m_err += m_process->readAllStandardError();
    // After a crash or a fatal signal the exit code means nothing, so it is not passed on.
    if (m_process->exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process->exitCode();
}

QByteArray ProgramRun::standardError()
{
    m_err += m_process->readAllStandardError();
    return m_err;
}

// Returns what readLine has not taken yet and leaves it in the buffer, so repeated calls give the
// same text plus whatever is new.
QByteArray ProgramRun::standardOutput()
{
    m_out += m_process->readAllStandardOutput();
    return m_out;
}

std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess tool;
    tool.start(program, arguments);
    // A tool that is missing, hangs, crashes or reports an error gives the same empty answer. The
    // QProcess kills a tool that is still running when it goes out of scope.
    if (!tool.waitForFinished(timeoutMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

std::optional<QString> findWindow(const QString& title, qint64 pid, int timeoutMs, bool visible)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Every condition must hold: xdotool matches any one of them by default.
        QStringList arguments{QStringLiteral("search"), QStringLiteral("--all")};
        if (visible)
            arguments << QStringLiteral("--onlyvisible");
        // The title is a regular expression, anchored at both ends: "Pelmora" does not find
        // "Pelmora Dev", and a pattern such as "Pelmora .* Simple Mode" works too. The pid keeps
        // windows of other instances out.
        arguments << QStringLiteral("--pid") << QString::number(pid) << QStringLiteral("--name")
                  << (QLatin1Char('^') + title + QLatin1Char('$'));
        if (const std::optional<QByteArray> found = runTool(QStringLiteral("xdotool"), arguments)) {
            const QList<QByteArray> ids = found->trimmed().split('\n');
            // Splitting empty output still yields one empty entry, so the text of the first id is
            // tested as well as the list.
            if (!ids.isEmpty() && !ids.first().isEmpty())
                return QString::fromLatin1(ids.first());
        }
        QThread::msleep(100);
    }
    return std::nullopt;
}

bool waitForWindowGone(const QString& windowId, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const std::optional<QByteArray> attributes =
            runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId});
        // xwininfo fails for a destroyed window and reports a map state other than IsViewable for
        // a hidden one; both count as gone.
        if (!attributes || !attributes->contains("IsViewable"))
            return true;
        QThread::msleep(100);
    }
    return false;
}

std::optional<QSize> windowSize(const QString& windowId)
{
    const std::optional<QByteArray> geometry =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), windowId});
    if (!geometry)
        return std::nullopt;
    static const QRegularExpression size(QStringLiteral(R"(Geometry: (\d+)x(\d+))"));
    const QRegularExpressionMatch match = size.match(QString::fromLatin1(*geometry));
    if (!match.hasMatch())
        return std::nullopt;
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

std::optional<QRect> windowRect(const QString& windowId, bool frame)
{
    const std::optional<QByteArray> info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId});
    if (!info)
        return std::nullopt;
    const QString text = QString::fromLatin1(*info);
    const auto number = [&text](const char* label) -> std::optional<int> {
        // The label is escaped and the number may be negative, because a window can lie partly
        // beyond the left or upper screen edge.
        const QRegularExpression line(
            QStringLiteral("%1:\\s+(-?\\d+)").arg(QRegularExpression::escape(QLatin1String(label))));
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            return std::nullopt;
        return match.captured(1).toInt();
    };
    const std::optional<int> x = number("Absolute upper-left X");
    const std::optional<int> y = number("Absolute upper-left Y");
    const std::optional<int> width = number("Width");
    const std::optional<int> height = number("Height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    const QRect client(*x, *y, *width, *height);
    if (!frame)
        return client;
    // The frame as the window manager announces it to clients: left, right, top and bottom extents.
    const std::optional<QByteArray> extents =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), windowId, QStringLiteral("_NET_FRAME_EXTENTS")});
    static const QRegularExpression four(QStringLiteral(R"(= (\d+), (\d+), (\d+), (\d+))"));
    // A window without the property, or a failed xprop, leaves nothing to match, and the caller
    // gets no rectangle rather than one without the frame.
    const QRegularExpressionMatch match = four.match(QString::fromLatin1(extents.value_or(QByteArray())));
    if (!match.hasMatch())
        return std::nullopt;
    // The property lists left, right, top, bottom, while adjusted wants left, top, right, bottom,
    // hence the order 1, 3, 2, 4. A client area at (100, 120) of 1180 by 760 with extents 1, 1,
    // 20, 5 becomes a frame at (99, 100) of 1182 by 785.
    return client.adjusted(-match.captured(1).toInt(), -match.captured(3).toInt(), match.captured(2).toInt(),
                           match.captured(4).toInt());
}

} // namespace pelmora::test
