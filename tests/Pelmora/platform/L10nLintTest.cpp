// Checks the translation tables against the sources: every table must parse, hold each key once and keep
// its key's placeholders; every sentence that names another platform's parts needs its Linux wording in
// the English table. Keys missing from a translation and keys no code uses are only reported.

#include "platform/FormatString.h"
#include "platform/StringsTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <iostream>

using pelmora::StringsTable;
using pelmora::StringsTableError;
using pelmora::FormatString::placeholders;

namespace {

// The build must define PELMORA_SOURCE_DIR as a string literal, because QStringLiteral accepts
// nothing else. The scanned folder "Pelmora" lies directly below it.
const QString sourceRoot = QStringLiteral(PELMORA_SOURCE_DIR);

// One literal key at one call. A key used in several places appears once for each, with `where` as
// "path:line" for the messages.
struct UsedKey {
    QString key;
    QString where;
};

// Reads one C++ string literal body (after its opening quote) into `out`; returns the index after the
// closing quote, or -1 for an escape this reader does not know.
qsizetype readLiteral(const QString& text, qsizetype i, QString& out)
{
    // Characters are appended to `out`, which is never cleared here. literalArgument relies on
    // this to join adjacent literals into one key.
    while (i < text.size()) {
        QChar c = text.at(i++);
        if (c == u'"')
            return i;
        // An ordinary literal cannot run over a line end, so a raw line break means that this is
        // not the text it was taken for.
        if (c == u'\n')
            return -1;
        if (c != u'\\') {
            out.append(c);
            continue;
        }
        if (i >= text.size())
            return -1;
        QChar e = text.at(i++);
        // Escapes outside this list, such as \x or octal ones, end in -1. The call is then
        // reported as unreadable instead of being checked under a wrong key.
        switch (e.unicode()) {
        case u'"':
        case u'\\':
        case u'\'':
            out.append(e);
            break;
        case u'n':
            out.append(u'\n');
            break;
        case u't':
            out.append(u'\t');
            break;
        case u'r':
            out.append(u'\r');
            break;
        case u'u':
        case u'U': {
            int digits = e == u'u' ? 4 : 8;
            bool ok = false;
            uint code = text.mid(i, digits).toUInt(&ok, 16);
            if (!ok)
                return -1;
            // Goes through UCS-4 because a code above 0xFFFF needs two QChars.
            out.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1));
            i += digits;
            break;
        }
        default:
            return -1;
        }
    }
    // The text ended before a closing quote was found.
    return -1;
}

// The literal argument at `i` (after the call's parenthesis): QStringLiteral("..."), u"..." or plain
// "...", adjacent literals joined. Nothing when the argument is not a literal.
std::optional<QString> literalArgument(const QString& text, qsizetype i, bool& unreadable)
{
    // The pattern takes in the opening quote, so the end of the match is the first character of
    // the literal's body, where readLiteral has to start.
    static const QRegularExpression lead(QStringLiteral("\\G\\s*(?:QStringLiteral\\s*\\(|QString::fromUtf8\\s*\\(|"
                                                        "QLatin1String\\s*\\(|QString\\s*\\()?\\s*(?:u8|u)?\""));
    // Allows nothing but white space between two literals. The parenthesis that closes
    // QStringLiteral, or a comma, therefore ends the value.
    static const QRegularExpression more(QStringLiteral("\\G\\s*(?:u8|u)?\""));
    // The match is tied to offset `i`. Otherwise the search would run on and take a literal from
    // some later call as this argument.
    auto m = lead.match(text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    // A variable or other expression is no error: `unreadable` stays as it was, and scanSources
    // skips the call.
    if (!m.hasMatch())
        return std::nullopt;
    QString value;
    i = m.capturedEnd();
    while (true) {
        i = readLiteral(text, i, value);
        if (i < 0) {
            // The flag is set but never set back, so the caller has to pass in false for each
            // argument.
            unreadable = true;
            return std::nullopt;
        }
        auto next = more.match(text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!next.hasMatch())
            return value;
        i = next.capturedEnd();
    }
}

// A call whose argument is not a literal is in neither list, so keys chosen at run time stay
// unseen by the check.
struct Sources {
    QList<UsedKey> keys;
    QStringList unreadable;
};

// Every literal passed to L10n::tr or L10n::setStaticText (its second argument) in the application's
// sources.
Sources scanSources()
{
    Sources result;
    // This searches plain text and not parsed code: a call written without "L10n::" is not found,
    // while one inside a comment is.
    static const QRegularExpression call(QStringLiteral("\\bL10n::(tr|setStaticText)\\s*\\("));
    QDirIterator it(sourceRoot + QStringLiteral("/Pelmora"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const QString relative = QDir(sourceRoot).relativeFilePath(path);
        // A match ends at the opening parenthesis, so a call nested in the arguments of another is
        // still found by itself.
        for (auto m = call.globalMatch(text); m.hasNext();) {
            auto match = m.next();
            qsizetype at = match.capturedEnd();
            if (match.captured(1) == QLatin1String("setStaticText")) {
                // Skip the first argument (the target) up to its comma at depth 0.
                int depth = 0;
                // In setStaticText(find(a, b), "Key") the comma after a is at depth 1 and is
                // passed over; the one after find(...) is at depth 0 and ends the loop. A closing
                // parenthesis at depth 0 ends the call itself, so the loop stops there too.
                while (at < text.size() && !(depth == 0 && text.at(at) == u',')) {
                    if (text.at(at) == u'(')
                        ++depth;
                    else if (text.at(at) == u')' && --depth < 0)
                        break;
                    ++at;
                }
                // Steps over the comma, so that literalArgument starts at the second argument.
                ++at;
            }
            bool unreadable = false;
            auto key = literalArgument(text, at, unreadable);
            QString where = relative + u':' + QString::number(text.left(match.capturedStart()).count(u'\n') + 1);
            if (unreadable)
                result.unreadable.append(where);
            else if (key)
                result.keys.append({*key, where});
        }
    }
    return result;
}

// One parsed table, with the language code taken from its folder name and the path kept for the
// messages.
struct Table {
    QString code;
    QString path;
    StringsTable table;
};

// A folder without a readable table, or with one that does not parse, adds a line to `failures`
// and is left out of the result, so the other tables are still checked.
QList<Table> readTables(QStringList& failures)
{
    QList<Table> tables;
    QDir resources(sourceRoot + QStringLiteral("/Pelmora/resources"));
    // Sorted by name, so that the messages come in the same order on each run.
    for (const QString& folder : resources.entryList({QStringLiteral("*.lproj")}, QDir::Dirs, QDir::Name)) {
        QString path = resources.filePath(folder + QStringLiteral("/Localizable.strings"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            failures.append(path + QStringLiteral(": no Localizable.strings"));
            continue;
        }
        try {
            // ".lproj" has six characters, so "en.lproj" leaves "en".
            tables.append({folder.chopped(6), path, StringsTable::parse(file.readAll())});
        } catch (const StringsTableError& error) {
            failures.append(path + QStringLiteral(": ") + error.description());
        }
    }
    return tables;
}

// Gives the key as the code writes it: "%lld tasks#one" becomes "%lld tasks". The pattern is tied
// to the end and to the six category names, so a "#" elsewhere in a sentence stays.
QString pluralBase(const QString& key)
{
    static const QRegularExpression suffix(QStringLiteral("#(zero|one|two|few|many|other)$"));
    QString base = key;
    base.remove(suffix);
    return base;
}

// Words of the original desktop platform that Linux users would not recognise.
bool namesOtherPlatform(const QString& text)
{
    // Matching is by whole word and by case: "Options" and "Machine" pass, and so does "Control".
    // The signs in the last group are the Command, Option and Control key symbols; they stand
    // outside \b because they are not word characters.
    static const QRegularExpression words(
        QStringLiteral("\\bMac\\b|\\bmacOS\\b|\\bSystem (Settings|Preferences)\\b|\\bKeychain\\b|\\bmenu bar\\b|"
                       "\\bFinder\\b|\\bDock\\b|\\bCommand\\b|\\bOption\\b|[\u2318\u2325\u2303]"));
    return words.match(text).hasMatch();
}

} // namespace

TEST(L10nLint, TablesAndSourcesAgree)
{
    Sources sources = scanSources();
    QStringList failures;
    for (const QString& where : sources.unreadable)
        failures.append(where + QStringLiteral(": a literal key this check cannot read"));

    // `english` will point into this list, so the list must not change until the test ends.
    QList<Table> tables = readTables(failures);
    const Table* english = nullptr;
    for (const Table& t : tables) {
        if (t.code == QLatin1String("en"))
            english = &t;
        for (const QString& key : t.table.duplicateKeys())
            failures.append(t.path + QStringLiteral(": duplicate key \"%1\"").arg(key));
        for (const StringsTable::Entry& entry : t.table.entries()) {
            // A plural form is compared with its base key, so "%lld task" under "%lld tasks#one"
            // has to keep the %lld.
            if (placeholders(entry.value) != placeholders(pluralBase(entry.key)))
                failures.append(t.path + QStringLiteral(":%1: placeholders differ from the key's: \"%2\"")
                                             .arg(QString::number(entry.line), entry.key));
        }
    }
    // Ends the test here because the table is dereferenced below.
    ASSERT_NE(english, nullptr) << "no en.lproj table";

    QSet<QString> used;
    for (const UsedKey& u : sources.keys)
        used.insert(u.key);

    // Sentences that name the Mac need their Linux wording, and that wording must not name it again.
    QSet<QString> platformKeys;
    // Keys are gathered from the code and then from the tables, so a sentence that only a table
    // holds needs a Linux wording as well. Plural forms count once, under their base key.
    for (const UsedKey& u : sources.keys) {
        if (namesOtherPlatform(u.key))
            platformKeys.insert(u.key);
    }
    for (const Table& t : tables) {
        for (const StringsTable::Entry& entry : t.table.entries()) {
            if (namesOtherPlatform(pluralBase(entry.key)))
                platformKeys.insert(pluralBase(entry.key));
        }
    }
    for (const QString& key : platformKeys) {
        // A key without an entry is shown as written, so without this wording a Linux user would
        // read the sentence about the Mac.
        std::optional<QString> wording = english->table.value(key);
        if (!wording)
            failures.append(QStringLiteral("en.lproj: no Linux wording for \"%1\"").arg(key));
        else if (namesOtherPlatform(*wording))
            failures.append(QStringLiteral("en.lproj: the wording of \"%1\" still names the Mac").arg(key));
    }

    // Reported only: the translations catch up later, and tables may run ahead of the code.
    for (const Table& t : tables) {
        // The English keys are already English text, so a key missing from this table is not a
        // gap.
        if (t.code == QLatin1String("en"))
            continue;
        int missing = 0;
        for (const QString& key : used) {
            if (!t.table.contains(key))
                ++missing;
        }
        std::cout << "[ l10n     ] " << t.code.toStdString() << ": " << missing << " of " << used.size()
                  << " keys used in code have no translation\n";
    }
    for (const Table& t : tables) {
        QStringList unused;
        for (const StringsTable::Entry& entry : t.table.entries()) {
            // Code passes the base key, so "%lld tasks#one" counts as used wherever "%lld tasks"
            // is.
            if (!used.contains(pluralBase(entry.key)))
                unused.append(entry.key);
        }
        if (!unused.isEmpty())
            std::cout << "[ warning  ] " << t.code.toStdString() << ": " << unused.size()
                      << " keys no code uses yet, e.g. \"" << unused.first().toStdString() << "\"\n";
    }
    std::cout << "[ l10n     ] " << used.size() << " keys in " << sources.keys.size() << " calls\n";

    // A single expectation prints the whole list, so one run shows every problem collected above.
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}

// The check itself must see what it is meant to catch.
TEST(L10nLint, RecognisesPlatformWords)
{
    EXPECT_TRUE(namesOtherPlatform(QStringLiteral("Saved on this Mac")));
    // The apostrophe is a word boundary, so "Mac's" is caught like "Mac".
    EXPECT_TRUE(namesOtherPlatform(QStringLiteral("Turning this on uploads this Mac's tasks")));
    EXPECT_TRUE(namesOtherPlatform(QStringLiteral("(macOS error %d)")));
    EXPECT_TRUE(namesOtherPlatform(QStringLiteral("Enable Pelmora in System Settings \u2192 Notifications.")));
    EXPECT_TRUE(namesOtherPlatform(QStringLiteral("Show icon in menu bar")));
    EXPECT_TRUE(namesOtherPlatform(QStringLiteral("with Command, Control, or Option.")));
    EXPECT_FALSE(namesOtherPlatform(QStringLiteral("Saved on this computer")));
    // Guards the word boundaries: "Machine" starts with "Mac", and "menus" with the first word of
    // "menu bar".
    EXPECT_FALSE(namesOtherPlatform(QStringLiteral("Machine learning in menus")));
    EXPECT_FALSE(namesOtherPlatform(QStringLiteral("Options")));
}

TEST(L10nLint, ReadsLiteralArguments)
{
    bool unreadable = false;
    // The doubled backslashes put the escape itself into the sample, as it stands in a source
    // file, so readLiteral has to decode it.
    const QString code = QStringLiteral("L10n::tr(QStringLiteral(\"No project \\u201C%@\\u201D.\"))");
    // "L10n::tr(" has nine characters, so offset 9 is the start of the argument.
    EXPECT_EQ(literalArgument(code, 9, unreadable), QStringLiteral("No project \u201C%@\u201D."));
    // The line break lies between the two literals and not inside one, which makes it white space
    // that the join may cross.
    const QString joined = QStringLiteral("(QStringLiteral(\"The data \"\n    \"file\"))");
    EXPECT_EQ(literalArgument(joined, 1, unreadable), QStringLiteral("The data file"));
    EXPECT_EQ(literalArgument(QStringLiteral("(key)"), 1, unreadable), std::nullopt);
    // The argument `key` was refused as no literal, which must not count as unreadable.
    EXPECT_FALSE(unreadable);
}
