#pragma once

#include "support/Error.h"
#include "support/Uuid.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <variant>

namespace veltrum {

// A failed JSON read, write or decode. `path` names the failing key path ("tasks[3].createdAt"); it is
// empty for the top level and for syntax errors, whose detail carries the byte offset instead.
class JSONError : public Error {
public:
    enum class Kind { syntax, typeMismatch, missingKey, invalidValue, nonFiniteNumber };
    JSONError(Kind kind, QString path, QString detail);
    QString description() const override;
    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QString& detail() const { return m_detail; }

    // The same error with `prefix` put in front of its path ("tasks[3]" + "createdAt").
    JSONError prefixed(const QString& prefix) const;

private:
    Kind m_kind;
    QString m_path;
    QString m_detail;
};

// A dynamic JSON value. Numbers are doubles; integral doubles below 2^53 are written without a fraction.
// Equality: same case; numbers as IEEE doubles; strings canonically equivalent; arrays in order;
// objects by key set and values. An absent member and a member holding null differ.
//
// A number that came from an integer (a qint64 argument, or integer digits without fraction or exponent
// in parsed text) also keeps that integer, so 64-bit values beyond 2^53 survive a round trip: the writers
// put out its exact digits and integer() gives it back. Equality never looks at it.
class JSON {
public:
    using Array = QList<JSON>;
    using Object = QMap<QString, JSON>; // ordered by key, so sorted output needs no extra work
    enum class Type { boolean, number, string, array, object, null };

    JSON() = default; // null
    JSON(std::nullptr_t) {}
    JSON(bool b) : m_value(b) {}
    JSON(double n) : m_value(Number{n, false, 0}) {}
    JSON(int n) : m_value(Number{double(n), true, n}) {}
    JSON(long n) : m_value(Number{double(n), true, n}) {} // qsizetype
    JSON(qint64 n) : m_value(Number{double(n), true, n}) {}
    JSON(const QString& s) : m_value(s) {}
    JSON(const char*) = delete; // say QStringLiteral or QString::fromUtf8
    JSON(Array a) : m_value(std::move(a)) {}
    JSON(Object o) : m_value(std::move(o)) {}

    Type type() const;
    bool isNull() const { return type() == Type::null; }
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    // The number as a 64-bit integer when it is integral and in range (1, 1.0 and 1e0 alike); an integer
    // kept from the source is given exactly. Nothing for 1.5, for non-numbers and out of range.
    std::optional<qint64> integer() const;
    std::optional<QString> string() const;
    const Array* array() const;
    const Object* object() const;
    Array* array();
    Object* object();
    // A member of an object (a null member yields null); nothing when absent or not an object.
    std::optional<JSON> operator[](const QString& key) const;
    // The same without a copy: a pointer into this value, or nullptr.
    const JSON* member(const QString& key) const;

    // Strict reading of one JSON text (UTF-8, RFC 8259): any value at the top level, no trailing text,
    // no comments, no unpaired surrogates, no invalid UTF-8, nesting at most 512 deep, numbers within
    // the range of a double. A duplicate key in one object is refused: two readers could take different
    // members. A leading UTF-8 byte order mark is skipped. Throws JSONError(syntax) on any fault.
    static JSON parse(const QByteArray& utf8);

    // Compact text: no spaces or line breaks, "/" written as "\/". Throws JSONError(nonFiniteNumber)
    // naming the path of the first NaN or infinity; nothing is written then.
    QByteArray data() const;
    // Pretty text: two-space indent, object keys sorted, "/" written as "\/", one space after ":",
    // empty arrays and objects as "[]" and "{}", no final line break. Same failure as data().
    QByteArray pretty() const;
    // The same text as the value has when it is nested `depth` levels deep in pretty text: its inner lines
    // are indented for that depth (the first line is not indented).
    QByteArray pretty(int depth) const;

    friend bool operator==(const JSON& a, const JSON& b);
    // Stricter than equality: the same value written the same way. Texts and member names unit for unit,
    // numbers with the same bits and the same exact integer; containers that share their data are
    // identical at once.
    static bool identical(const JSON& a, const JSON& b);
    static bool identical(const Object& a, const Object& b);

    // Round trips through a type's own JSON form: T::fromJSON(const JSON&) and T::toJSON().
    template <typename T> T decode() const { return T::fromJSON(*this); }
    template <typename T> static JSON from(const T& value) { return value.toJSON(); }

private:
    struct Number {
        double value = 0.0;
        bool hasExact = false;
        qint64 exact = 0;
    };
    friend class JSONWriter;
    std::variant<std::monostate, bool, Number, QString, Array, Object> m_value;
};

// The writers' own text for a string and for an integer, appended to `out`: exactly what JSON::data()
// and JSON::pretty() put out for JSON(s) and JSON(n). For writers that put out the text of a record of
// known shape without building a JSON value first.
namespace JSONText {
void appendString(QByteArray& out, const QString& s);
void appendInteger(QByteArray& out, qint64 n);
// appendString()'s text written into the room from `to` to `end`: returns the end of what was written, or
// nullptr when the room is too small or the text holds a surrogate without its pair (what stands in the
// room is then undefined). Three bytes a unit and two more are enough for any text without escapes; six
// bytes a unit and two more for any text.
char* writeString(char* to, char* end, const QString& s);
} // namespace JSONText

// Reads the members of one JSON object for a record's decoder. Every failure is a JSONError naming the
// key path: a missing required key (missingKey), a value of the wrong JSON type or null where a value is
// required (typeMismatch), a number that is not an integer in range or text that is not a UUID
// (invalidValue). Optional members that are absent or null both read as absent.
class JSONReader {
public:
    // Throws typeMismatch when `value` is not an object.
    JSONReader(const JSON& value, QString path);

    const QString& path() const { return m_path; }
    QString pathOf(const QString& key) const { return join(m_path, key); }
    static QString join(const QString& path, const QString& key);
    static QString index(const QString& path, qsizetype i);

    // Absent or null: nullptr.
    const JSON* optional(const QString& key) const;
    const JSON& required(const QString& key) const;

    QString string(const QString& key) const { return asString(required(key), pathOf(key)); }
    bool boolean(const QString& key) const { return asBoolean(required(key), pathOf(key)); }
    double number(const QString& key) const { return asNumber(required(key), pathOf(key)); }
    qint64 integer(const QString& key) const { return asInteger(required(key), pathOf(key)); }
    Uuid uuid(const QString& key) const { return asUuid(required(key), pathOf(key)); }
    const JSON::Array& array(const QString& key) const { return asArray(required(key), pathOf(key)); }
    std::optional<QString> optionalString(const QString& key) const;
    std::optional<Uuid> optionalUuid(const QString& key) const;

    // Each element of the array under `key`, decoded by `element(json, path)`.
    template <typename T, typename F> QList<T> list(const QString& key, F element) const
    {
        const QString base = pathOf(key);
        const JSON::Array& items = asArray(required(key), base);
        QList<T> out;
        out.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            out.append(element(items[i], index(base, i)));
        return out;
    }

    static QString asString(const JSON& value, const QString& path);
    static bool asBoolean(const JSON& value, const QString& path);
    static double asNumber(const JSON& value, const QString& path);
    // Integral numbers only (1, 1.0, 1e0); 1.5 and numbers beyond 64 bits are refused.
    static qint64 asInteger(const JSON& value, const QString& path);
    // Upper or lower case 36-character text.
    static Uuid asUuid(const JSON& value, const QString& path);
    static const JSON::Array& asArray(const JSON& value, const QString& path);
    [[noreturn]] static void mismatch(const JSON& value, const char* expected, const QString& path);

private:
    const JSON::Object* m_object;
    QString m_path;
};

} // namespace veltrum
