/*
 * Checks where a legal document is opened from: an address in the environment, then one in the
 * bundle info, and otherwise an HTML copy in the interface language. The fixture builds a
 * temporary resource folder and its own preferences, so a test starts from known settings and
 * changes just the one it examines. Expected local addresses come from local(), which builds them
 * from the same folder that PELMORA_RESOURCES points to. The last test leaves the fixture aside
 * and reads the real copies.
 */
#include "platform/LegalDocument.h"

#include "platform/Preferences.h"
#include "platform/Resources.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace pelmora;
using veltrum::JSON;

namespace {

// A resource folder with local copies, private preferences and no legal variables in the environment.
class LegalDocumentTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so m_home must stay declared before
    // m_preferences, whose path is taken from it.
    LegalDocumentTest() : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
        m_env.set("PELMORA_RESOURCES", m_resources.path().toUtf8());
        m_env.unset("PELMORA_TERMS_URL");
        m_env.unset("PELMORA_PRIVACY_URL");
        for (const char* name : {"terms.en", "terms.zh-Hans", "privacy.en", "privacy.zh-Hans"})
            m_resources.write(QStringLiteral("Legal/%1.html").arg(QLatin1String(name)), "<!DOCTYPE html>");
        Preferences::setStandard(&m_preferences);
    }
    // Takes the shared pointer back while m_preferences still exists, since members are destroyed
    // after this body has run.
    ~LegalDocumentTest() override { Preferences::setStandard(nullptr); }

    QUrl local(const QString& name) const
    {
        return QUrl::fromLocalFile(m_resources.file(QStringLiteral("Legal/") + name));
    }

    test::TempDir m_home;
    test::TempDir m_resources;
    test::ScopedEnv m_env;
    Preferences m_preferences;
};

} // namespace

TEST_F(LegalDocumentTest, OnlineAddressOrLocalCopy)
{
    struct Case {
        const char* name;
        // An unset variable and an empty one are different cases here, which is why this is an
        // optional and not just a QByteArray.
        std::optional<QByteArray> environment; // nothing: unset
        std::optional<JSON> info;
        std::optional<QString> expected; // nothing: the local copy
    };
    const QString online = QStringLiteral("https://legal.example.com/terms");
    const Case cases[] = {
        {"environment wins", QByteArray("https://env.example.com/terms"), JSON(online),
         QStringLiteral("https://env.example.com/terms")},
        {"info when no environment", std::nullopt, JSON(online), online},
        {"plain http in the environment never falls back to info", QByteArray("http://env.example.com/terms"),
         JSON(online), std::nullopt},
        {"an empty variable still counts", QByteArray(""), JSON(online), std::nullopt},
        {"scheme exactly as written", std::nullopt, JSON(QStringLiteral("HTTPS://legal.example.com/terms")),
         std::nullopt},
        {"no host", std::nullopt, JSON(QStringLiteral("https:///terms")), std::nullopt},
        {"blank around the address", QByteArray(" https://env.example.com/terms"), JSON(online), std::nullopt},
        {"not an address", std::nullopt, JSON(QStringLiteral("terms")), std::nullopt},
        {"info not text", std::nullopt, JSON(1), std::nullopt},
        {"nothing configured", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass. The second row sets no variable and expects the info address, so the
        // value set by the first row must be gone by then.
        test::ScopedEnv env;
        if (c.environment)
            env.set("PELMORA_TERMS_URL", *c.environment);
        JSON::Object dictionary;
        // With no info the key is left out altogether, which is a different case from the row
        // where the key is present but holds the number 1.
        if (c.info)
            dictionary.insert(QStringLiteral("PelmoraTermsURL"), *c.info);
        const auto destination = LegalDocuments::destination(LegalDocument::terms, BundleInfo(dictionary));
        // No language has been stored in these preferences, so the fallback is expected to be the
        // English copy.
        EXPECT_EQ(destination, c.expected ? QUrl(*c.expected) : local(QStringLiteral("terms.en.html")));
    }
}

TEST_F(LegalDocumentTest, EachDocumentHasItsOwnSettings)
{
    test::ScopedEnv env("PELMORA_PRIVACY_URL", "https://env.example.com/privacy");
    // Terms has an address in the info alone, privacy in both places. A mix-up of the two
    // variables or the two keys would therefore give a different address in one of the checks.
    const BundleInfo info(
        JSON::Object{{QStringLiteral("PelmoraTermsURL"), JSON(QStringLiteral("https://t.example.com"))},
                     {QStringLiteral("PelmoraPrivacyURL"), JSON(QStringLiteral("https://p.example.com"))}});
    EXPECT_EQ(LegalDocuments::destination(LegalDocument::terms, info), QUrl(QStringLiteral("https://t.example.com")));
    EXPECT_EQ(LegalDocuments::destination(LegalDocument::privacy, info),
              QUrl(QStringLiteral("https://env.example.com/privacy")));
    EXPECT_EQ(LegalDocumentRaw::rawValue(LegalDocument::privacy), QStringLiteral("privacy"));
    EXPECT_EQ(LegalDocumentRaw::fromRawValue(QStringLiteral("terms")), LegalDocument::terms);
    // Raw values are matched with their case: "Terms" is not "terms" and gives nothing.
    EXPECT_EQ(LegalDocumentRaw::fromRawValue(QStringLiteral("Terms")), std::nullopt);
}

TEST_F(LegalDocumentTest, LocalCopyInTheInterfaceLanguage)
{
    for (AppLanguage language : AppLanguageRaw::allCases()) {
        // Traditional Chinese shares the simplified copy, and the other languages get the English
        // one. Because the loop takes its languages from allCases, a newly added language is
        // expected to use English until this condition says otherwise.
        const bool chinese = language == AppLanguage::simplifiedChinese || language == AppLanguage::traditionalChinese;
        const QString part = chinese ? QStringLiteral("zh-Hans") : QStringLiteral("en");
        SCOPED_TRACE(AppLanguageRaw::rawValue(language).toStdString());
        EXPECT_EQ(LegalDocuments::bundledURL(LegalDocument::terms, language),
                  local(QStringLiteral("terms.%1.html").arg(part)));
        EXPECT_EQ(LegalDocuments::bundledURL(LegalDocument::privacy, language),
                  local(QStringLiteral("privacy.%1.html").arg(part)));
    }
    // destination follows the stored language.
    m_preferences.setString(QStringLiteral("appLanguage"), QStringLiteral("zh-Hant"));
    EXPECT_EQ(LegalDocuments::destination(LegalDocument::privacy, BundleInfo()),
              local(QStringLiteral("privacy.zh-Hans.html")));
    // Thai has no copy of its own, so the stored language leads to the English file.
    m_preferences.setString(QStringLiteral("appLanguage"), QStringLiteral("th"));
    EXPECT_EQ(LegalDocuments::destination(LegalDocument::privacy, BundleInfo()),
              local(QStringLiteral("privacy.en.html")));
}

TEST_F(LegalDocumentTest, AMissingCopyGivesNothing)
{
    QFile::remove(m_resources.file(QStringLiteral("Legal/terms.zh-Hans.html")));
    // bundledURL does not put another language in place of a missing file, although terms.en.html
    // is still there.
    EXPECT_EQ(LegalDocuments::bundledURL(LegalDocument::terms, AppLanguage::simplifiedChinese), std::nullopt);
    EXPECT_EQ(LegalDocuments::destination(LegalDocument::terms, BundleInfo()), local(QStringLiteral("terms.en.html")));
    m_preferences.setString(QStringLiteral("appLanguage"), QStringLiteral("zh-Hans"));
    // With Chinese stored, no address configured and the Chinese file gone, destination has
    // nothing left to offer and is empty too. Callers must be ready for that.
    EXPECT_EQ(LegalDocuments::destination(LegalDocument::terms, BundleInfo()), std::nullopt);
}

// The copies that ship: real files in the build tree, self-contained, in their language.
TEST(LegalDocumentFiles, TheFourCopiesShipInTheBuildTree)
{
    test::ScopedEnv env;
    // Without the variable, Resources uses its own root, which is the one under test here; a
    // leftover override would have the test read other files.
    env.unset("PELMORA_RESOURCES");
    for (AppLanguage language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        for (LegalDocument document : LegalDocumentRaw::allCases()) {
            const auto url = LegalDocuments::bundledURL(document, language);
            // Must be an ASSERT, because url is dereferenced right below. The message prints the
            // root that was searched.
            ASSERT_TRUE(url) << Resources::fileRoot().toStdString();
            QFile file(url->toLocalFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(file.readAll());
            SCOPED_TRACE(url->toLocalFile().toStdString());
            EXPECT_TRUE(html.startsWith(QLatin1String("<!DOCTYPE html>")));
            EXPECT_TRUE(html.contains(
                QStringLiteral("<html lang=\"%1\">")
                    .arg(language == AppLanguage::english ? QStringLiteral("en") : QStringLiteral("zh-Hans"))));
            EXPECT_TRUE(html.contains(QLatin1String("<meta charset=\"utf-8\">")));
            EXPECT_TRUE(html.contains(QLatin1String("prefers-color-scheme: dark")));
            // Nothing from elsewhere: no scripts, no outside styles, fonts or pictures.
            for (const char* forbidden : {"<script", "<link", "<img", "@import", "url(", "src=", "http://"})
                EXPECT_FALSE(html.contains(QLatin1String(forbidden), Qt::CaseInsensitive)) << forbidden;
        }
    }
}
