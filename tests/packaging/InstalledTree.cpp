/*
 * Installs the build into a temporary prefix by running CMake, and gives tests the readers they
 * need to compare the result with its desktop entry. The constructor blocks until the installation
 * ends and keeps the outcome and output for the test to check. The readers are free functions
 * without shared state. An Exec value passes through two layers: readDesktopEntry() undoes the
 * string escapes, then execArguments() undoes the quoting, so they must run in that order.
 */
#include "InstalledTree.h"

#include "ProgramTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace pelmora::test {

// `m_prefix` is built from `m_dir`, so `m_dir` has to stay declared first in the class.
InstalledTree::InstalledTree(const QString& folder) : m_prefix(m_dir.file(folder))
{
    QDir().mkpath(m_prefix);
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(PELMORA_CMAKE), {QStringLiteral("--install"), QStringLiteral(PELMORA_BUILD_DIR),
                                                  QStringLiteral("--prefix"), m_prefix});
    // A start failure or a time-out of two minutes ends the chain at waitForFinished(), before an
    // exit code that means nothing is read.
    m_installed =
        install.waitForFinished(120'000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
    m_log = QString::fromLocal8Bit(install.readAll());
}

QMap<QString, QString> readDesktopEntry(const QString& file)
{
    QMap<QString, QString> entry;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inGroup = false;
    for (const QString& line : QString::fromUtf8(input.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header switches reading on or off, so a Name in a later action group
            // cannot replace the entry's own.
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString raw = line.mid(equals + 1);
        QString value;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw.at(i) != QLatin1Char('\\') || i + 1 == raw.size()) {
                value += raw.at(i);
                continue;
            }
            const QChar next = raw.at(++i);
            // `a\sb` becomes `a b`, while an unknown escape such as `\;` keeps its backslash for
            // whoever splits the value later.
            value += next == QLatin1Char('s')    ? QStringLiteral(" ")
                     : next == QLatin1Char('n')  ? QStringLiteral("\n")
                     : next == QLatin1Char('t')  ? QStringLiteral("\t")
                     : next == QLatin1Char('r')  ? QStringLiteral("\r")
                     : next == QLatin1Char('\\') ? QStringLiteral("\\")
                                                 : QStringLiteral("\\") + next;
        }
        entry.insert(line.left(equals).trimmed(), value);
    }
    return entry;
}

std::optional<QStringList> execArguments(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool quoted = false;
    // Kept apart from `current` being empty, so that `""` gives an empty argument while a run of
    // blanks gives none.
    bool inArgument = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\')) {
                if (i + 1 == exec.size() || !QStringLiteral("\"`$\\").contains(exec.at(i + 1)))
                    return std::nullopt;
                current += exec.at(++i);
            } else if (c == QLatin1Char('%')) {
                // Inside quotes `50%%` gives `50%`; a single percent sign makes the whole value
                // malformed.
                if (i + 1 == exec.size() || exec.at(i + 1) != QLatin1Char('%'))
                    return std::nullopt;
                current += exec.at(++i);
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ')) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            // A quote may open in the middle of an argument: `a"b c"d` is the one argument `ab
            // cd`.
            quoted = true;
            inArgument = true;
        } else if (QStringLiteral("\t\n'\\><~|&;$*?#()`").contains(c)) {
            return std::nullopt; // reserved outside quotes
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments << current;
    return arguments;
}

std::optional<QString> windowClass(const QString& windowId)
{
    const std::optional<QByteArray> answer =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), windowId, QStringLiteral("WM_CLASS")});
    if (!answer)
        return std::nullopt;
    // xprop prints the instance name first and the class second, hence the second capture below.
    static const QRegularExpression pair(QString::fromLatin1(R"re(WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)")re"));
    const QRegularExpressionMatch match = pair.match(QString::fromUtf8(*answer));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(2);
}

} // namespace pelmora::test
