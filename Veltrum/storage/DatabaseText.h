#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>
#include <exception>
#include <functional>
#include <mutex>
#include <variant>

namespace veltrum {

// The text rules storage shares: the trimming set and the comparison key of project, tag and tag-value
// names. Name keys are stored beside the names, so the rules file may never change once shipped.
class DatabaseText {
public:
    // The one-scalar replacements of "name-rules.json" ("caseFold").
    struct Rules {
        QHash<QString, QString> caseFold;

        // JSONError when the bytes are not an object whose "caseFold" maps texts to texts.
        static Rules decode(const QByteArray& json);
    };

    // Loads the rules once and keeps the outcome: after a failed load every call throws that same error.
    class RulesCache {
    public:
        explicit RulesCache(std::function<Rules()> load);
        const Rules& rules();

    private:
        std::function<Rules()> m_load;
        std::once_flag m_once;
        std::variant<std::monostate, Rules, std::exception_ptr> m_outcome;
    };

    // The 25 characters of the Unicode White_Space property.
    static bool isWhitespace(char32_t scalar);
    // Removes those characters from both ends.
    static QString trimmed(QStringView text);

    // NFC, trimmed, then each scalar replaced through "caseFold". Uses the library's "name-rules.json",
    // loaded on first use; throws its loading error.
    static QString nameKey(QStringView name);
    static QString nameKey(QStringView name, const Rules& rules);
};

} // namespace veltrum
