/*
 * Maps priorities to their raw text and back, and lists them in ascending order.
 */
#include "model/Priority.h"

namespace veltrum {

namespace PriorityRaw {

QString rawValue(Priority priority)
{
    switch (priority) {
    case Priority::low:
        return QStringLiteral("low");
    case Priority::medium:
        return QStringLiteral("medium");
    case Priority::high:
        return QStringLiteral("high");
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast.
    return QStringLiteral("medium");
}

std::optional<Priority> fromRawValue(const QString& text)
{
    // Searching through rawValue() keeps both directions in step; a priority left out of
    // allCases() could not be read back.
    for (Priority p : allCases())
        if (text == rawValue(p))
            return p;
    return std::nullopt;
}

const QList<Priority>& allCases()
{
    static const QList<Priority> cases = {Priority::low, Priority::medium, Priority::high};
    return cases;
}

} // namespace PriorityRaw

size_t qHash(Priority priority, size_t seed) noexcept
{
    return ::qHash(int(priority), seed);
}

} // namespace veltrum
