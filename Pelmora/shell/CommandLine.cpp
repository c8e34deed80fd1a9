/*
 * Decides from the argument list alone whether the program starts or prints something and exits.
 * arguments() decodes argv, and answer() walks the result from left to right until one argument
 * settles the matter, taking its text from helpText() or versionText(). The option sets tell that
 * walk which arguments to pass over and which of them also use up the next one.
 */
#include "shell/CommandLine.h"

#include "platform/BuildIdentity.h"

#include <QSet>

namespace pelmora::CommandLine {

namespace {

// The program's own options that take the next argument as their value.
const QSet<QString> optionsWithValue = {
    QStringLiteral("--fixture"),
    QStringLiteral("--simple-load-mode"),
    QStringLiteral("--simple-load-result"),
    QStringLiteral("--simple-load-seconds"),
    QStringLiteral("--snapshots"),
};
// Options in these two sets are only recognised here, not acted on. One that is in neither set,
// and is no toolkit option, makes answer() refuse the start with status 2.
const QSet<QString> optionsWithoutValue = {
    QStringLiteral("--check-notifications"),
    QStringLiteral("--check-integrations"),
    QStringLiteral("--report-ready"),
    QStringLiteral("--verify-marquee-motion"),
};

// Options QApplication reads itself, written with one dash or two (Qt accepts both).
const QSet<QString> toolkitOptionsWithValue = {
    QStringLiteral("platform"),
    QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"),
    QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),
    QStringLiteral("style"),
    QStringLiteral("stylesheet"),
    QStringLiteral("session"),
    QStringLiteral("display"),
    QStringLiteral("geometry"),
    QStringLiteral("title"),
    QStringLiteral("name"),
    QStringLiteral("visual"),
    QStringLiteral("cmap"),
    QStringLiteral("font"),
    QStringLiteral("fn"),
};
// Toolkit names are stored without dashes because toolkitName() strips them before the lookup.
const QSet<QString> toolkitOptionsWithoutValue = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
    QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("testability"),
};

// Reduces the accepted spellings to one name: "-style", "--style" and "--style=fusion" all give
// "style". The argument must begin with a dash, since at least one character is always cut off.
QString toolkitName(const QString& argument)
{
    QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
    return name.section(QLatin1Char('='), 0, 0);
}

QByteArray line(const QString& text)
{
    return text.toUtf8() + '\n';
}

} // namespace

// Decodes with the locale's encoding, as file names in arguments need. The program path stays at
// index 0, which answer() relies on when it starts at 1.
QStringList arguments(int argc, char** argv)
{
    QStringList list;
    list.reserve(argc);
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: pelmora [option...]\n"
        "\n"
        "Pelmora, a to-do application. Without options it opens the main window on your data folder; a second\n"
        "start on the same data folder brings the running one to the front.\n"
        "\n"
        "Options:\n"
        "  -h, --help                     print this text and exit\n"
        "  --version                      print the version and the build, and exit\n"
        "\n"
        "Diagnostic runs (for test harnesses):\n"
        "  --fixture FILE                 work on the JSON task file FILE instead of the data folder\n"
        "  --report-ready                 with --fixture: print \"Pelmora ready: N tasks\" once loaded\n"
        "  --check-integrations           print a JSON report on notifications and the global shortcut, "
        "then quit\n"
        "  --check-notifications          the same as --check-integrations\n"
        "  --simple-load-mode MODE        with --fixture and --simple-load-result: measure the simple-mode\n"
        "                                 window in MODE (expanded, marquee, static or hidden)\n"
        "  --simple-load-result FILE      where that measurement is written\n"
        "  --simple-load-seconds N        how long it runs (default 30, at least 1)\n"
        "  --verify-marquee-motion        with --simple-load-mode: sample the title line's motion every 20 ms\n"
        "  --snapshots FOLDER             with --fixture: draw diagnostic snapshots into FOLDER\n"
        "\n"
        "The toolkit's own options (-platform NAME, -style NAME, -reverse, ...) are accepted as well.\n"
        "\n"
        "Where things live:\n"
        "  data          $XDG_DATA_HOME/Marvolt (default ~/.local/share/Marvolt)\n"
        "  preferences   $XDG_CONFIG_HOME/Pelmora/preferences.json (default ~/.config/Pelmora)\n"
        "  logs          $PELMORA_LOG_DIR, else $XDG_STATE_HOME/Pelmora (default ~/.local/state/Pelmora)\n");
}

// Version 1.2 with build 34 gives "Pelmora 1.2 (build 34)", then a second line with the kind of
// build and the identifier. A missing version shows as "?", and a missing or empty build leaves
// out the parentheses.
QString versionText(const BundleInfo& info)
{
    const QString version = info.string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("?"));
    const std::optional<QString> build = info.string(QStringLiteral("CFBundleVersion"));
    QString text = QStringLiteral("Pelmora %1").arg(version);
    if (build && !build->isEmpty())
        text += QStringLiteral(" (build %1)").arg(*build);
    text += QLatin1Char('\n');
    text += BuildIdentity::isDevelopment(info) ? QStringLiteral("development build") : QStringLiteral("release build");
    text += QStringLiteral(", ") + info.identifier().value_or(BuildIdentity::releaseIdentifier) + QLatin1Char('\n');
    return text;
}

// The first decisive argument wins: "--help --bogus" prints the help with status 0, while "--bogus
// --help" ends with status 2.
std::optional<Answer> answer(const QStringList& arguments, const BundleInfo& info)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h"))
            return Answer{0, helpText().toUtf8(), {}};
        if (argument == QStringLiteral("--version"))
            return Answer{0, versionText(info).toUtf8(), {}};
        // The match is on the whole argument, so "--fixture=tasks.json" is an unknown option.
        // After "--fixture", a following "--help" is taken as the file name and prints nothing.
        // When the value is missing at the end of the list, the index just runs past it and the
        // program starts.
        if (optionsWithValue.contains(argument)) {
            ++i; // its value, whatever it looks like
            continue;
        }
        // Plain words and a lone dash are not options, so they pass without complaint.
        if (optionsWithoutValue.contains(argument) || !argument.startsWith(QLatin1Char('-')) ||
            argument == QStringLiteral("-"))
            continue;
        const QString name = toolkitName(argument);
        if (toolkitOptionsWithoutValue.contains(name))
            continue;
        if (toolkitOptionsWithValue.contains(name)) {
            // "-style fusion" uses up the next argument, whereas "-style=fusion" carries its own
            // value and must not swallow the one after it.
            if (!argument.contains(QLatin1Char('=')))
                ++i;
            continue;
        }
        // Matched by prefix and without skipping anything, so a value has to be attached to the
        // argument itself.
        if (name.startsWith(QStringLiteral("qmljsdebugger")))
            continue;
        return Answer{2,
                      {},
                      line(QStringLiteral("pelmora: unknown option \"%1\"\n"
                                          "Try \"pelmora --help\" for the list of options.")
                               .arg(argument))};
    }
    return std::nullopt;
}

} // namespace pelmora::CommandLine
