/*
 * Converts interface languages to their text identifiers and back; the reverse lookup compares the
 * text with the raw value of each listed case, so the texts are spelled in the switch alone.
 */
#include "platform/AppLanguage.h"

namespace pelmora {

QString AppLanguageRaw::rawValue(AppLanguage language)
{
    switch (language) {
    case AppLanguage::english:
        return QStringLiteral("en");
    case AppLanguage::simplifiedChinese:
        return QStringLiteral("zh-Hans");
    case AppLanguage::traditionalChinese:
        return QStringLiteral("zh-Hant");
    case AppLanguage::japanese:
        return QStringLiteral("ja");
    case AppLanguage::spanish:
        return QStringLiteral("es");
    case AppLanguage::vietnamese:
        return QStringLiteral("vi");
    case AppLanguage::thai:
        return QStringLiteral("th");
    case AppLanguage::indonesian:
        return QStringLiteral("id");
    case AppLanguage::malay:
        return QStringLiteral("ms");
    }
    // Reached only by a value outside the enumeration, such as a cast integer. The switch has no
    // default, which lets the compiler warn about a language added without a text.
    return QStringLiteral("en");
}

std::optional<AppLanguage> AppLanguageRaw::fromRawValue(const QString& text)
{
    // A language left out of allCases() is not found here even if rawValue() knows it.
    for (AppLanguage language : allCases()) {
        if (rawValue(language) == text)
            return language;
    }
    return std::nullopt;
}

const QList<AppLanguage>& AppLanguageRaw::allCases()
{
    static const QList<AppLanguage> cases{
        AppLanguage::english,  AppLanguage::simplifiedChinese, AppLanguage::traditionalChinese,
        AppLanguage::japanese, AppLanguage::spanish,           AppLanguage::vietnamese,
        AppLanguage::thai,     AppLanguage::indonesian,        AppLanguage::malay,
    };
    return cases;
}

} // namespace pelmora
