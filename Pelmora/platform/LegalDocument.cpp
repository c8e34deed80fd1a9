/*
 * Decides which address to open for a legal document. destination() takes one configured text,
 * lets onlineURL() judge it, and turns to bundledURL() when it is refused.
 */
#include "platform/LegalDocument.h"

#include "platform/L10n.h"
#include "platform/Resources.h"

#include <QFileInfo>
#include <QtGlobal>

namespace pelmora {

QString LegalDocumentRaw::rawValue(LegalDocument document)
{
    switch (document) {
    case LegalDocument::terms:
        return QStringLiteral("terms");
    case LegalDocument::privacy:
        return QStringLiteral("privacy");
    }
    return QStringLiteral("terms");
}

std::optional<LegalDocument> LegalDocumentRaw::fromRawValue(const QString& text)
{
    for (LegalDocument document : allCases()) {
        // Searches with rawValue() itself, so the two directions cannot drift apart. The match is
        // exact, and "Terms" gives nothing.
        if (rawValue(document) == text)
            return document;
    }
    return std::nullopt;
}

const QList<LegalDocument>& LegalDocumentRaw::allCases()
{
    static const QList<LegalDocument> cases{LegalDocument::terms, LegalDocument::privacy};
    return cases;
}

const char* LegalDocuments::environmentVariable(LegalDocument document)
{
    // Whatever is not "terms" counts as privacy here and in infoKey(), so a third document would
    // need its own branch in both.
    return document == LegalDocument::terms ? "PELMORA_TERMS_URL" : "PELMORA_PRIVACY_URL";
}

QString LegalDocuments::infoKey(LegalDocument document)
{
    return document == LegalDocument::terms ? QStringLiteral("PelmoraTermsURL") : QStringLiteral("PelmoraPrivacyURL");
}

std::optional<QUrl> LegalDocuments::destination(LegalDocument document, const BundleInfo& info)
{
    const char* variable = environmentVariable(document);
    // A variable that is set but empty gives an empty text rather than nothing. onlineURL()
    // refuses it, so setting it empty selects the local copy.
    const std::optional<QString> candidate = qEnvironmentVariableIsSet(variable)
                                                 ? std::optional<QString>(qEnvironmentVariable(variable))
                                                 : info.string(infoKey(document));
    if (std::optional<QUrl> online = onlineURL(candidate))
        return online;
    return bundledURL(document, L10n::language());
}

std::optional<QUrl> LegalDocuments::onlineURL(const std::optional<QString>& text)
{
    // QUrl lower-cases the scheme, so "exactly https" is checked on the text itself.
    if (!text || !text->startsWith(QLatin1String("https:")))
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    // "https:page" passes the prefix test but names no host, so it is refused here.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> LegalDocuments::bundledURL(LegalDocument document, AppLanguage language)
{
    // Both Chinese variants share the "zh-Hans" copy and other languages get the English one: the
    // terms in Japanese are "Legal/terms.en.html".
    const bool chinese = language == AppLanguage::simplifiedChinese || language == AppLanguage::traditionalChinese;
    const QString name = LegalDocumentRaw::rawValue(document) + u'.' +
                         (chinese ? QStringLiteral("zh-Hans") : QStringLiteral("en")) + QStringLiteral(".html");
    const QFileInfo file(Resources::fileRoot() + QStringLiteral("/Legal/") + name);
    // A folder of that name does not count as the document either.
    if (!file.isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(file.absoluteFilePath());
}

} // namespace pelmora
