/*
 * Turns names into comparison keys, so that names differing only in outer white space, composition
 * or folded letters get the same key. Rules::decode reads the replacement table, RulesCache loads
 * it once per process for the library's own rules, and nameKey applies it.
 */
#include "storage/DatabaseText.h"

#include "storage/DatabaseResources.h"
#include "support/Json.h"
#include "support/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace veltrum {

// Each check throws a JSONError naming the offending key, and the rules are returned only when all
// entries are texts, so a half-read table never gets out.
DatabaseText::Rules DatabaseText::Rules::decode(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw JSONError(JSONError::Kind::syntax, QString(), parseError.errorString());
    if (!document.isObject())
        throw JSONError(JSONError::Kind::typeMismatch, QString(), QStringLiteral("expected an object"));
    const QJsonObject object = document.object();
    const auto caseFold = object.constFind(QLatin1String("caseFold"));
    if (caseFold == object.constEnd())
        throw JSONError(JSONError::Kind::missingKey, QStringLiteral("caseFold"), QStringLiteral("no such key"));
    if (!caseFold->isObject())
        throw JSONError(JSONError::Kind::typeMismatch, QStringLiteral("caseFold"),
                        QStringLiteral("expected an object"));

    Rules rules;
    const QJsonObject table = caseFold->toObject();
    rules.caseFold.reserve(table.size());
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (!it.value().isString())
            throw JSONError(JSONError::Kind::typeMismatch, QStringLiteral("caseFold.") + it.key(),
                            QStringLiteral("expected a string"));
        rules.caseFold.insert(it.key(), it.value().toString());
    }
    return rules;
}

DatabaseText::RulesCache::RulesCache(std::function<Rules()> load) : m_load(std::move(load))
{
}

const DatabaseText::Rules& DatabaseText::RulesCache::rules()
{
    // The exception is caught inside the call because call_once would otherwise leave the flag
    // unset and run the load again next time. Other threads wait here until the outcome is stored;
    // the returned reference stays valid as long as the cache.
    std::call_once(m_once, [this] {
        try {
            m_outcome = m_load();
        } catch (...) {
            m_outcome = std::current_exception();
        }
    });
    if (const auto* error = std::get_if<std::exception_ptr>(&m_outcome))
        std::rethrow_exception(*error);
    return std::get<Rules>(m_outcome);
}

bool DatabaseText::isWhitespace(char32_t scalar)
{
    return Text::isWhiteSpace(scalar);
}

QString DatabaseText::trimmed(QStringView text)
{
    return Text::trimmed(text);
}

QString DatabaseText::nameKey(QStringView name)
{
    static RulesCache library([] {
        return Rules::decode(
            DatabaseResources::read(DatabaseResources::url(QStringLiteral("name-rules"), QStringLiteral("json"))));
    });
    return nameKey(name, library.rules());
}

QString DatabaseText::nameKey(QStringView name, const Rules& rules)
{
    // Composing comes first because the table is searched one scalar at a time: "e" followed by
    // U+0301 becomes the single scalar U+00E9 and can be found as one key.
    const QString text = trimmed(Text::nfc(name));
    QString key;
    key.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // A scalar above U+FFFF takes two QChars, so U+1F600 gives length 2. An unpaired surrogate
        // is passed on alone with length 1.
        const qsizetype length =
            (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const QString scalar = text.mid(i, length);
        const auto replacement = rules.caseFold.constFind(scalar);
        // A replacement is added as it stands and not looked up again.
        key += replacement == rules.caseFold.constEnd() ? scalar : *replacement;
        i += length;
    }
    return key;
}

} // namespace veltrum
