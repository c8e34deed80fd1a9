#pragma once

// Readable test failures: JSON values print as their compact text, texts as UTF-8.

#include "support/Json.h"

#include <QString>
#include <ostream>

namespace veltrum {
inline void PrintTo(const JSON& value, std::ostream* out)
{
    *out << value.data().toStdString();
}
} // namespace veltrum

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
