// Every way of ending the program must go through the quit coordinator, which keeps unsaved work from
// being lost and flushes the log. This fails on any other quit() or exit() in the application's sources.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The source without comments and string literals, line breaks kept so line numbers still match.
QString code(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // The text is read once with one mode at a time, so a marker counts only where it has meaning:
    // two slashes inside a string start no comment, and a quote inside a comment opens no literal.
    enum { plain, line, block, string, character } mode = plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        switch (mode) {
        case plain:
            if (c == u'/' && next == u'/') {
                mode = line;
            } else if (c == u'/' && next == u'*') {
                mode = block;
                ++i;
            } else if (c == u'"') {
                mode = string;
                // The quotes stay and only what stands between them goes, so "exit(" becomes ""
                // and can match nothing.
                out.append(c);
            } else if (c == u'\'') {
                mode = character;
                out.append(c);
            } else {
                out.append(c);
            }
            break;
        case line:
            if (c == u'\n') {
                mode = plain;
                out.append(c);
            }
            break;
        case block:
            if (c == u'\n')
                out.append(c);
            if (c == u'*' && next == u'/') {
                mode = plain;
                // Without this step the closing slash would be copied out as code, and could even
                // open a new comment with a slash right after it.
                ++i;
            }
            break;
        case string:
        case character:
            // An escape takes the next character with it, so the quote in \" does not end the
            // literal.
            if (c == u'\\') {
                ++i;
            } else if ((mode == string && c == u'"') || (mode == character && c == u'\'')) {
                mode = plain;
                out.append(c);
            } else if (c == u'\n') {
                out.append(c);
            }
            break;
        }
    }
    return out;
}

// Whether a line of code (comments and literals removed) ends the program other than through the
// coordinator.
bool endsTheProgram(const QString& line)
{
    // The word boundary keeps out m_exit(, since an underscore is a word character. The second
    // alternative needs no parenthesis: it catches &QCoreApplication::quit handed to connect() as
    // a pointer.
    static const QRegularExpression call(
        QStringLiteral(R"(\b(quit|exit|_exit|_Exit|quick_exit)\s*\(|::(quit|exit)\b)"));
    // Matched against the text left of a call and tied to its end, so a coordinator named earlier
    // in the line excuses nothing. For self->quitCoordinator().quit() that text ends in
    // "quitCoordinator().", which passes; ignoring case lets both quitCoordinator and
    // m_coordinator through.
    static const QRegularExpression throughCoordinator(QStringLiteral(R"(coordinator(\(\))?\s*(\.|->)\s*$)"),
                                                       QRegularExpression::CaseInsensitiveOption);
    // Each match is judged by itself, as one line can hold an allowed call and a forbidden one.
    QRegularExpressionMatchIterator matches = call.globalMatch(line);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Asking the coordinator itself is the one allowed way.
        if (!throughCoordinator.match(line.left(match.capturedStart())).hasMatch())
            return true;
    }
    return false;
}

TEST(QuitLint, OnlyTheCoordinatorEndsTheProgram)
{
    const QString root = QStringLiteral(PELMORA_SOURCE_DIR "/Pelmora");
    QStringList offences;
    int files = 0;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral("/shell/QuitCoordinator.cpp")) ||
            path.endsWith(QStringLiteral("/shell/QuitCoordinator.h")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        // The whole file is stripped before it is split, because a block comment can span lines.
        const QStringList lines = code(QString::fromUtf8(file.readAll())).split(QLatin1Char('\n'));
        for (qsizetype n = 0; n < lines.size(); ++n) {
            if (endsTheProgram(lines.at(n)))
                offences.append(
                    QStringLiteral("%1:%2: %3").arg(path.mid(root.size() + 1)).arg(n + 1).arg(lines.at(n).trimmed()));
        }
    }
    // A wrong root would yield no files and therefore no offences; this keeps an empty scan from
    // passing.
    EXPECT_GT(files, 20);
    EXPECT_TRUE(offences.isEmpty()) << offences.join(QLatin1Char('\n')).toStdString();
}

TEST(QuitLint, FindsEveryWayOutButTheCoordinator)
{
    const std::pair<const char*, bool> lines[] = {
        {"qApp->quit();", true},
        {"QCoreApplication::exit(1);", true},
        {"connect(a, &A::done, qApp, &QCoreApplication::quit);", true},
        {"std::exit(0);", true},
        {"::_exit(3);", true},
        {"loop.quit ();", true},
        {"co_await self->quitCoordinator().quit();", false},
        {"m_coordinator->quit();", false},
        {"quit.requestQuit();", false},
        {"onExit(); m_exit(2); const int exitCode = 0;", false},
    };
    for (const auto& [line, offends] : lines)
        EXPECT_EQ(endsTheProgram(QString::fromLatin1(line)), offends) << line;
}

TEST(QuitLint, SeesThroughCommentsButNotPastThem)
{
    // The space after the block comment survives the stripping, hence the trimming in the checks
    // below.
    const QString sample = QStringLiteral("a(); // quit()\n/* exit(1) */ b();\nqApp->quit();\n\"exit(\";\n");
    const QStringList lines = code(sample).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.at(0).trimmed(), QStringLiteral("a();"));
    EXPECT_EQ(lines.at(1).trimmed(), QStringLiteral("b();"));
    EXPECT_EQ(lines.at(2).trimmed(), QStringLiteral("qApp->quit();"));
    EXPECT_EQ(lines.at(3).trimmed(), QStringLiteral("\"\";"));
}

} // namespace
