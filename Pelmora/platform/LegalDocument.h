#pragma once

#include "platform/AppLanguage.h"
#include "platform/BundleInfo.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace pelmora {

// The terms of use and the privacy policy, and where each is read: a configured online address, else the
// copy that ships with the program in the interface language.
enum class LegalDocument { terms, privacy };

namespace LegalDocumentRaw {
// "terms", "privacy"
QString rawValue(LegalDocument document);
std::optional<LegalDocument> fromRawValue(const QString& text);
const QList<LegalDocument>& allCases();
} // namespace LegalDocumentRaw

namespace LegalDocuments {

// PELMORA_TERMS_URL, PELMORA_PRIVACY_URL
const char* environmentVariable(LegalDocument document);
// "PelmoraTermsURL", "PelmoraPrivacyURL"
QString infoKey(LegalDocument document);

// The environment variable when it is set (even empty; the bundle information is then not read), else the
// bundle's value when it is text; that address when it is acceptable online, else the local copy for the
// current interface language; nothing when neither exists.
std::optional<QUrl> destination(LegalDocument document, const BundleInfo& info = BundleInfo::main());

// The address when the text, as written, starts with the scheme "https" and names a host.
std::optional<QUrl> onlineURL(const std::optional<QString>& text);

// The local copy "Legal/<raw value>.<zh-Hans or en>.html" below the resource file root, as a file URL;
// nothing when the file is missing.
std::optional<QUrl> bundledURL(LegalDocument document, AppLanguage language);

} // namespace LegalDocuments
} // namespace pelmora
