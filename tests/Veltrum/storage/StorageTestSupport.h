/*
 * Lets storage tests print values and errors readably and check failures by type. GoogleTest finds
 * the PrintTo overloads by argument-dependent lookup, so they have to stay in the namespace of the
 * types they print.
 */
#pragma once

#include "storage/BackupError.h"
#include "storage/DatabaseError.h"
#include "storage/SQLValue.h"
#include "storage/StoreError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>

namespace veltrum {

inline void PrintTo(const SQLValue& v, std::ostream* os)
{
    if (v.isNull())
        *os << "null";
    else if (auto t = v.asText())
        *os << "text(\"" << t->toStdString() << "\")";
    else if (auto i = v.asInteger())
        *os << "integer(" << *i << ")";
    else if (auto d = v.asReal())
        *os << "real(" << *d << ")";
}

inline void PrintTo(const DatabaseError& e, std::ostream* os)
{
    *os << "DatabaseError(" << int(e.kind()) << ", " << e.value() << ")";
}

inline void PrintTo(const BackupError& e, std::ostream* os)
{
    *os << "BackupError(" << int(e.kind()) << ", " << e.version() << ")";
}

} // namespace veltrum

namespace pelmora::test {

// The error of type E that the call throws; fails the test when it throws nothing.
template <typename E, typename F> E errorOf(F&& call)
{
    // Only E and types derived from it are caught; another exception leaves this function and
    // fails the test on its own.
    try {
        call();
    } catch (const E& error) {
        return error;
    }
    // ADD_FAILURE records the failure but does not leave the function, so the throw ends it where
    // no E exists to return.
    ADD_FAILURE() << "expected an error";
    throw std::logic_error("expected an error");
}

inline mode_t modeOf(const QString& path)
{
    // lstat does not follow a symbolic link, so a link reports its own mode.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    // Drops the file type bits: 0100600 becomes 0600.
    return st.st_mode & 07777;
}

} // namespace pelmora::test
