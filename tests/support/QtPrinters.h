#pragma once

#include <QByteArray>
#include <QString>
#include <ostream>

// GoogleTest prints these as text instead of as raw bytes. Found through argument-dependent lookup, so they
// live in the namespace of the Qt types.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}
