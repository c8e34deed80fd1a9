#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>

namespace pelmora::test {

// A command line as the program receives it: its own path, then the arguments.
inline QStringList programArguments(std::initializer_list<const char*> list)
{
    QStringList result{QStringLiteral("/usr/bin/pelmora")};
    for (const char* item : list)
        result.append(QString::fromUtf8(item));
    return result;
}

} // namespace pelmora::test
