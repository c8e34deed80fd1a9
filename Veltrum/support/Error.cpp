/*
 * Turns exceptions into text; what() keeps its string in m_what so the returned pointer outlives
 * the call, and falls back to a fixed word because it must not throw.
 */
#include "support/Error.h"

namespace veltrum {

const char* Error::what() const noexcept
{
    try {
        m_what = description().toStdString();
    } catch (...) {
        return "error";
    }
    return m_what.c_str();
}

QString describe(const std::exception& error)
{
    if (const auto* ours = dynamic_cast<const Error*>(&error))
        return ours->logDetail();
    return QString::fromUtf8(error.what());
}

} // namespace veltrum
