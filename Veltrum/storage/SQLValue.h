#pragma once

#include "support/Instant.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace veltrum {

// One value bound to or read from SQLite: text, 64-bit integer, real or null. There is no binary case:
// BLOB columns read as null. Equality compares case and payload, so two NaN reals are unequal.
struct SQLValue {
    std::variant<std::monostate, QString, qint64, double> value;

    static SQLValue text(QString t) { return SQLValue{std::move(t)}; }
    static SQLValue integer(qint64 i) { return SQLValue{i}; }
    static SQLValue real(double d) { return SQLValue{d}; }
    static SQLValue null() { return SQLValue{}; }
    // Null for no instant, else the instant as integer milliseconds since 1970 (floored).
    static SQLValue milliseconds(std::optional<Instant> instant);

    bool isNull() const { return std::holds_alternative<std::monostate>(value); }
    std::optional<QString> asText() const;
    std::optional<qint64> asInteger() const;
    std::optional<double> asReal() const;

    bool operator==(const SQLValue&) const = default;
};

// A result row: column name to value. Of two columns with one name the later one is kept.
using SQLRow = QHash<QString, SQLValue>;

} // namespace veltrum
