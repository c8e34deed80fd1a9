#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <concepts>
#include <type_traits>
#include <variant>

namespace pelmora {

// One value for a placeholder: a text or an integer.
class FormatArgument {
public:
    FormatArgument(const QString& text) : m_value(text) {}
    FormatArgument(const char16_t* text) : m_value(QString::fromUtf16(text)) {}
    FormatArgument(QLatin1StringView text) : m_value(QString(text)) {}
    template <std::integral T>
    requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char>) FormatArgument(T number)
    {
        if constexpr (std::is_signed_v<T>)
            m_value = qint64(number);
        else
            m_value = quint64(number);
    }

    bool isText() const { return std::holds_alternative<QString>(m_value); }
    // The text, or the integer in decimal.
    QString text() const;

private:
    std::variant<QString, qint64, quint64> m_value;
};

// printf-like formatting of translated sentences. Placeholders: %@ (any value), %d %i %u with the length
// modifiers l and ll, an optional argument position (%2$@), the flags 0 and - and a width (%02d); %% is a
// percent sign. Integers are plain ASCII digits without grouping, whatever the language.
namespace FormatString {

// Never reads past `arguments`: a placeholder without a value, and anything that is not a placeholder,
// stays as written. Argument texts are inserted as they are, never scanned again.
QString format(const QString& text, const QList<FormatArgument>& arguments);

// What a translation must keep of its key: one "n:spec" per placeholder (n the argument it takes, spec
// what follows the position, as "@" or "02d"), and each "{name}" the callers replace themselves; sorted.
QStringList placeholders(const QString& text);

} // namespace FormatString
} // namespace pelmora
