/*
 * Turns optional times into SQL values and reads values back by exact type: nothing is converted,
 * so asText() on the integer 5 gives none.
 */
#include "storage/SQLValue.h"

namespace veltrum {

SQLValue SQLValue::milliseconds(std::optional<Instant> instant)
{
    // Stays null, as 0 would mean 1970.
    if (!instant)
        return null();
    return integer(instant->msSince1970());
}

std::optional<QString> SQLValue::asText() const
{
    if (const auto* t = std::get_if<QString>(&value))
        return *t;
    return std::nullopt;
}

std::optional<qint64> SQLValue::asInteger() const
{
    if (const auto* i = std::get_if<qint64>(&value))
        return *i;
    return std::nullopt;
}

std::optional<double> SQLValue::asReal() const
{
    if (const auto* d = std::get_if<double>(&value))
        return *d;
    return std::nullopt;
}

} // namespace veltrum
