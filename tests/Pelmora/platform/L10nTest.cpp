/*
 * Checks how L10n finds the current language and looks up text in that language's table, falling
 * back to the key when there is no usable entry. Further tests cover plural forms, error sentences
 * and parser warnings, which go through the same tables. Each fixture test writes its tables into
 * a temporary resource folder first and looks keys up afterwards, because nothing clears the cache
 * in between. The language comes from the stored preference unless a call names one.
 */
#include "platform/L10n.h"
#include "platform/Preferences.h"

#include "TestEnvironment.h"
#include "storage/DatabaseError.h"
#include "storage/StoreError.h"
#include "sync/SyncValidationError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pelmora;
using pelmora::test::ScopedEnv;
using pelmora::test::TempDir;

namespace {

// A private resource root with test tables and private preferences; both are put back afterwards.
class L10nTest : public ::testing::Test {
protected:
    // m_home has to be declared before m_preferences, whose file lies inside it.
    L10nTest() : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
        m_env.set("PELMORA_RESOURCES", m_resources.path().toUtf8());
        Preferences::setStandard(&m_preferences);
        // Drops what earlier tests in the process loaded, now that the resource folder and the
        // preferences have been replaced.
        L10n::resetCache();
    }
    ~L10nTest() override
    {
        // Taken back while m_preferences still exists, so the standard pointer never refers to a
        // destroyed object.
        Preferences::setStandard(nullptr);
        L10n::resetCache();
    }

    // Writes the file and leaves the cache alone, so a table belongs before the first lookup of
    // its language.
    void writeTable(const QString& folder, const QByteArray& text)
    {
        m_resources.write(folder + QStringLiteral("/Localizable.strings"), text);
    }
    // Stores the raw text unchecked, which lets tests store values that name no language. The
    // cache is not cleared, since a change has to take effect without that.
    void setLanguage(const QString& raw) { m_preferences.setString(QStringLiteral("appLanguage"), raw); }

    TempDir m_home;
    TempDir m_resources;
    ScopedEnv m_env;
    Preferences m_preferences;
};

} // namespace

TEST(AppLanguage, RawValuesAreExactAndInSettingsOrder)
{
    QStringList raw;
    for (AppLanguage language : AppLanguageRaw::allCases()) {
        raw.append(AppLanguageRaw::rawValue(language));
        EXPECT_EQ(AppLanguageRaw::fromRawValue(raw.last()), language);
    }
    // The order is part of the expectation, not just the set of codes.
    EXPECT_EQ(raw.join(u' '), QStringLiteral("en zh-Hans zh-Hant ja es vi th id ms"));
    // Matching is exact: other case, a region suffix, a bare "zh" and a leading space all give no
    // language.
    for (const char* other : {"zh-hans", "ZH-HANT", "EN", "en-US", "zh", " ja", ""})
        EXPECT_EQ(AppLanguageRaw::fromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST_F(L10nTest, LanguageComesFromTheStoredPreferenceOnEveryCall)
{
    // Nothing has been stored yet, so this is the default.
    EXPECT_EQ(L10n::language(), AppLanguage::english);
    EXPECT_EQ(L10n::locale().bcp47Name(), QStringLiteral("en"));
    setLanguage(QStringLiteral("ja"));
    EXPECT_EQ(L10n::language(), AppLanguage::japanese);
    EXPECT_EQ(L10n::locale().language(), QLocale::Japanese);
    setLanguage(QStringLiteral("zh-Hant"));
    EXPECT_EQ(L10n::language(), AppLanguage::traditionalChinese);
    // The language before this was Traditional Chinese, so English here shows that an unknown
    // value leads to the default and not to the last valid language.
    setLanguage(QStringLiteral("zh-hans"));
    EXPECT_EQ(L10n::language(), AppLanguage::english);
    setLanguage(QString());
    EXPECT_EQ(L10n::language(), AppLanguage::english);
    // A number is not read as a position in the list. Counting from 0, entry 4 would be Spanish.
    m_preferences.setInteger(QStringLiteral("appLanguage"), 4);
    EXPECT_EQ(L10n::language(), AppLanguage::english);
    m_preferences.remove(QStringLiteral("appLanguage"));
    EXPECT_EQ(L10n::language(), AppLanguage::english);
}

TEST_F(L10nTest, LooksKeysUpInTheChosenLanguage)
{
    // The escapes in these tables are UTF-8 bytes, as a table file holds them; the expected values
    // below give the same words as code points.
    writeTable(QStringLiteral("ja.lproj"), "\"Today\" = \"\xE4\xBB\x8A\xE6\x97\xA5\";\n");
    writeTable(QStringLiteral("zh-hans.lproj"), "\"Today\" = \"\xE4\xBB\x8A\xE5\xA4\xA9\";\n");
    // In the English table the key is itself an English sentence, replaced here by its Linux
    // wording.
    writeTable(QStringLiteral("en.lproj"), "\"Saved on this Mac\" = \"Saved on this computer\";\n");

    setLanguage(QStringLiteral("ja"));
    EXPECT_EQ(L10n::tr(QStringLiteral("Today")), QStringLiteral("\u4ECA\u65E5"));
    // A key missing from the Japanese table comes back as written.
    EXPECT_EQ(L10n::tr(QStringLiteral("Tomorrow")), QStringLiteral("Tomorrow"));
    // A folder in lower case only still serves Simplified Chinese; Traditional Chinese has none.
    EXPECT_EQ(L10n::tr(QStringLiteral("Today"), AppLanguage::simplifiedChinese), QStringLiteral("\u4ECA\u5929"));
    // Traditional Chinese does not borrow the Simplified table, although that one has the key.
    EXPECT_EQ(L10n::tr(QStringLiteral("Today"), AppLanguage::traditionalChinese), QStringLiteral("Today"));
    // No folder at all: English keys.
    EXPECT_EQ(L10n::tr(QStringLiteral("Today"), AppLanguage::thai), QStringLiteral("Today"));
    // The language passed in wins over the stored one, which is still Japanese here.
    EXPECT_EQ(L10n::tr(QStringLiteral("Saved on this Mac"), AppLanguage::english),
              QStringLiteral("Saved on this computer"));

    // The language is read on every call.
    setLanguage(QStringLiteral("en"));
    // The English table has no entry for this key, so the key itself is the text.
    EXPECT_EQ(L10n::tr(QStringLiteral("Today")), QStringLiteral("Today"));
    EXPECT_EQ(L10n::tr(QStringLiteral("Saved on this Mac")), QStringLiteral("Saved on this computer"));
}

TEST_F(L10nTest, AMalformedTableCountsAsAbsent)
{
    // The second entry lacks its closing semicolon. The literal is split after \xB1 because a hex
    // escape in C++ takes in every hex digit that follows, and the "a" of "ana" is one.
    writeTable(QStringLiteral("es.lproj"), "\"Today\" = \"Hoy\";\n\"Tomorrow\" = \"Ma\xC3\xB1"
                                           "ana\"\n");
    // This entry is well formed and stands before the broken one, yet it is not used: a table is
    // taken whole or not at all.
    EXPECT_EQ(L10n::tr(QStringLiteral("Today"), AppLanguage::spanish), QStringLiteral("Today"));
    EXPECT_EQ(L10n::tr(QStringLiteral("Tomorrow"), AppLanguage::spanish), QStringLiteral("Tomorrow"));
}

TEST_F(L10nTest, ATranslationWithOtherPlaceholdersIsNotUsed)
{
    // The first translation drops the %@ and the third renames {count} to {n}, so both are passed
    // over for their keys. The second keeps both placeholders and only changes their order by
    // position, which is allowed.
    writeTable(QStringLiteral("es.lproj"), "\"Exported %lld tasks to %@.\" = \"Exportadas %lld tareas.\";\n"
                                           "\"%@ of %@\" = \"%2$@ de %1$@\";\n"
                                           "\"{count} to sync\" = \"{n} por sincronizar\";\n"
                                           "\"Today\" = \"Hoy\";\n");
    const QString exported = L10n::tr(QStringLiteral("Exported %lld tasks to %@."), AppLanguage::spanish);
    // With the Spanish text the file name would have been lost; with the key both arguments find
    // their place.
    EXPECT_EQ(L10n::format(exported, 3, QStringLiteral("a.json")), QStringLiteral("Exported 3 tasks to a.json."));
    // %2$@ takes the second argument, so "A", "B" gives "B de A".
    EXPECT_EQ(L10n::format(L10n::tr(QStringLiteral("%@ of %@"), AppLanguage::spanish), QStringLiteral("A"),
                           QStringLiteral("B")),
              QStringLiteral("B de A"));
    EXPECT_EQ(L10n::tr(QStringLiteral("{count} to sync"), AppLanguage::spanish), QStringLiteral("{count} to sync"));
    // The rest of the table stays in use.
    EXPECT_EQ(L10n::tr(QStringLiteral("Today"), AppLanguage::spanish), QStringLiteral("Hoy"));
}

TEST_F(L10nTest, PluralLookupTakesTheLanguagesCategory)
{
    // Only the singular has an entry. For 0 and 2 the English category is "other", which finds
    // neither "#other" nor a plain entry, so the key "%lld tasks" is used.
    writeTable(QStringLiteral("en.lproj"), "\"%lld tasks#one\" = \"%lld task\";\n");
    writeTable(QStringLiteral("ja.lproj"), "\"%lld tasks\" = \"%lld \xE4\xBB\xB6\";\n");
    const QString key = QStringLiteral("%lld tasks");
    struct Case {
        qint64 count;
        AppLanguage language;
        QString expected;
    };
    const Case cases[] = {
        {0, AppLanguage::english, QStringLiteral("0 tasks")},
        {1, AppLanguage::english, QStringLiteral("1 task")},
        {2, AppLanguage::english, QStringLiteral("2 tasks")},
        // Japanese has only "other", and no "#other" entry: the plain translation.
        {1, AppLanguage::japanese, QStringLiteral("1 \u4EF6")},
        // No table at all: the key.
        {1, AppLanguage::spanish, QStringLiteral("1 tasks")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The count is passed twice: tr uses it to choose the form and returns a text that still
        // holds %lld, which format then fills in.
        EXPECT_EQ(L10n::format(L10n::tr(key, c.count, c.language), c.count), c.expected);
    }
    EXPECT_EQ(L10n::pluralCategory(1, AppLanguage::english), QStringLiteral("one"));
    // The category comes from the language's rules and needs no table: Spanish has "one" for 1,
    // although the lookup above had no Spanish table and gave "1 tasks".
    EXPECT_EQ(L10n::pluralCategory(1, AppLanguage::spanish), QStringLiteral("one"));
    EXPECT_EQ(L10n::pluralCategory(1, AppLanguage::thai), QStringLiteral("other"));
}

TEST_F(L10nTest, ErrorSentences)
{
    // The table holds a single sentence, with %@ for the version. Its key must match the English
    // sentence character for character.
    writeTable(QStringLiteral("es.lproj"),
               "\"This file uses unsupported data version %@. The file has been preserved.\" = "
               "\"Este archivo usa la versi\xC3\xB3n %@. Se ha conservado.\";\n");
    // The language is still English and has no table here, so the key is used with 3 in place of
    // %@.
    EXPECT_EQ(L10n::errorDescription(veltrum::StoreError::unsupportedVersion(3)),
              QStringLiteral("This file uses unsupported data version 3. The file has been preserved."));
    EXPECT_EQ(L10n::errorDescription(veltrum::StoreError::notLoaded()),
              QStringLiteral("Data could not be loaded. Saving is disabled to protect the original file."));
    // These compare with the error's own description(), so the English sentence has to be the same
    // in both places.
    EXPECT_EQ(L10n::errorDescription(veltrum::StoreError::changedOnDisk()),
              veltrum::StoreError::changedOnDisk().description());
    EXPECT_EQ(L10n::errorDescription(veltrum::StoreError::missingPrimaryWithBackup()),
              veltrum::StoreError::missingPrimaryWithBackup().description());
    EXPECT_EQ(L10n::errorDescription(veltrum::StoreError::duplicateIdentifiers()),
              veltrum::StoreError::duplicateIdentifiers().description());
    EXPECT_EQ(L10n::errorDescription(veltrum::SyncValidationError::limitExceeded()),
              veltrum::SyncValidationError::message);
    // An exception of no known kind gives its what() text.
    EXPECT_EQ(L10n::errorDescription(std::runtime_error("disk on fire")), QStringLiteral("disk on fire"));

    setLanguage(QStringLiteral("es"));
    // The stored language now picks the Spanish entry, and the number goes into the translated
    // sentence.
    EXPECT_EQ(L10n::errorDescription(veltrum::StoreError::unsupportedVersion(12)),
              QStringLiteral("Este archivo usa la versi\u00F3n 12. Se ha conservado."));
    // Other errors keep their own sentence.
    EXPECT_EQ(L10n::errorDescription(veltrum::DatabaseError::invalidData()),
              veltrum::DatabaseError::invalidData().description());
}

TEST_F(L10nTest, ParserWarningsKeepTheProjectName)
{
    // The doubled backslash leaves \U201C in the table's text. The table parser has to turn this
    // escape into the quotation mark, or the key would not match the one looked up.
    writeTable(QStringLiteral("ja.lproj"),
               "\"No project \\U201C%@\\U201D.\" = \"\xE3\x83\x97\xE3\x83\xAD\xE3\x82\xB8\xE3\x82\xA7\xE3\x82\xAF"
               "\xE3\x83\x88\xE3\x80\x8C%@\xE3\x80\x8D\xE3\x81\xAF\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B"
               "\xE3\x82\x93\";\n"
               "\"Reminder time has passed.\" = \"\xE9\x81\x8E\xE5\x8E\xBB\";\n");
    struct Case {
        QString warning;
        QString english;
        QString japanese;
    };
    // The expected Japanese sentence, with QString's %1 where the table has %@, so that each row
    // can put in its own project name.
    const QString missingJa = QStringLiteral("\u30D7\u30ED\u30B8\u30A7\u30AF\u30C8\u300C%1\u300D\u306F\u3042\u308A"
                                             "\u307E\u305B\u3093");
    // For a warning with a name, the sentence is looked up with %@ in place of the name, and the
    // name is put back into the translation: "Work" turns up inside the Japanese brackets.
    // "Multiple projects match" has no entry in this table, so it stays English.
    const Case cases[] = {
        {QStringLiteral("No project \u201CWork\u201D."), QStringLiteral("No project \u201CWork\u201D."),
         missingJa.arg(QStringLiteral("Work"))},
        {QStringLiteral("No project \u201C\u201D."), QStringLiteral("No project \u201C\u201D."),
         missingJa.arg(QString())},
        // A name holding a placeholder is inserted as text.
        {QStringLiteral("No project \u201C50%@\u201D."), QStringLiteral("No project \u201C50%@\u201D."),
         missingJa.arg(QStringLiteral("50%@"))},
        // Cut off before the closing mark: looked up whole, so it stays as it is.
        {QStringLiteral("No project \u201CWork"), QStringLiteral("No project \u201CWork"),
         QStringLiteral("No project \u201CWork")},
        {QStringLiteral("Multiple projects match \u201CHo\u201D."),
         QStringLiteral("Multiple projects match \u201CHo\u201D."),
         QStringLiteral("Multiple projects match \u201CHo\u201D.")},
        {QStringLiteral("Reminder time has passed."), QStringLiteral("Reminder time has passed."),
         QStringLiteral("\u904E\u53BB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning.toStdString());
        setLanguage(QStringLiteral("en"));
        EXPECT_EQ(L10n::parserWarning(c.warning), c.english);
        // Switches the language for the same warning with no cache reset, so each row also covers
        // a change of language between two calls.
        setLanguage(QStringLiteral("ja"));
        EXPECT_EQ(L10n::parserWarning(c.warning), c.japanese);
    }
}
