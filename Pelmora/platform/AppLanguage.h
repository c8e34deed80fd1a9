#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

namespace pelmora {

// The interface languages, in the order the settings list them. The raw value is also the locale
// identifier and the name of the language's table folder.
enum class AppLanguage {
    english,
    simplifiedChinese,
    traditionalChinese,
    japanese,
    spanish,
    vietnamese,
    thai,
    indonesian,
    malay
};

namespace AppLanguageRaw {
// "en", "zh-Hans", "zh-Hant", "ja", "es", "vi", "th", "id", "ms"
QString rawValue(AppLanguage language);
// Exactly one of the nine raw values, letter case included ("zh-hans" is none).
std::optional<AppLanguage> fromRawValue(const QString& text);
const QList<AppLanguage>& allCases();
} // namespace AppLanguageRaw

inline size_t qHash(AppLanguage language, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(language), seed);
}

} // namespace pelmora
