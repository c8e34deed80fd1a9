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

} // namespace veltrum
