#pragma once

#include "support/Error.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <variant>

namespace veltrum {

// A failed JSON read, write or decode. `path` names the failing key path ("tasks[3].createdAt").
class JSONError : public Error {
public:
    enum class Kind { syntax, typeMismatch, missingKey, invalidValue, nonFiniteNumber };
    JSONError(Kind kind, QString path, QString detail);
    QString description() const override;
    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QString& detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_path;
    QString m_detail;
};

// A dynamic JSON value. Numbers are doubles; integral doubles below 2^53 are written without a fraction.
// Equality: same case; numbers as IEEE doubles; strings canonically equivalent; arrays in order;
// objects by key set and values. An absent member and a member holding null differ.
class JSON {
public:
    using Array = QList<JSON>;
    using Object = QMap<QString, JSON>; // ordered by key, so sorted output needs no extra work
    enum class Type { boolean, number, string, array, object, null };

    JSON() = default; // null
    JSON(std::nullptr_t) {}
    JSON(bool b) : m_value(b) {}
    JSON(double n) : m_value(n) {}
    JSON(int n) : m_value(double(n)) {}
    JSON(qint64 n) : m_value(double(n)) {}
    JSON(const QString& s) : m_value(s) {}
    JSON(const char*) = delete; // say QStringLiteral or QString::fromUtf8
    JSON(Array a) : m_value(std::move(a)) {}
    JSON(Object o) : m_value(std::move(o)) {}

    Type type() const;
    bool isNull() const { return type() == Type::null; }
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    std::optional<QString> string() const;
    const Array* array() const;
    const Object* object() const;
    Array* array();
    Object* object();
    // A member of an object (a null member yields null); nothing when absent or not an object.
    std::optional<JSON> operator[](const QString& key) const;

    // Strict reading of one JSON text (UTF-8). Throws JSONError(syntax) on any fault.
    static JSON parse(const QByteArray& utf8);

    // Compact text: no spaces or line breaks, "/" written as "\/". Throws JSONError(nonFiniteNumber).
    QByteArray data() const;
    // Pretty text: two-space indent, object keys sorted, "/" written as "\/", a space after ":".
    QByteArray pretty() const;

    friend bool operator==(const JSON& a, const JSON& b);

    // Round trips through a type's own JSON form: T::fromJSON(const JSON&) and T::toJSON().
    template <typename T>
    T decode() const
    {
        return T::fromJSON(*this);
    }
    template <typename T>
    static JSON from(const T& value)
    {
        return value.toJSON();
    }

private:
    std::variant<std::monostate, bool, double, QString, Array, Object> m_value;
};

} // namespace veltrum
