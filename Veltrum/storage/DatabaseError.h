#pragma once

#include "support/Error.h"

#include <QString>

namespace veltrum {

// The error of every database operation. The sentences are fixed English texts, never localised.
class DatabaseError : public Error {
public:
    enum class Kind { operation, unsupportedSchema, invalidData, identityMismatch, verificationFailed };

    // `code` is SQLite's (extended) result code.
    static DatabaseError operation(int code) { return DatabaseError(Kind::operation, code); }
    static DatabaseError unsupportedSchema(qint64 version) { return DatabaseError(Kind::unsupportedSchema, version); }
    static DatabaseError invalidData() { return DatabaseError(Kind::invalidData, 0); }
    static DatabaseError identityMismatch() { return DatabaseError(Kind::identityMismatch, 0); }
    static DatabaseError verificationFailed() { return DatabaseError(Kind::verificationFailed, 0); }

    Kind kind() const { return m_kind; }
    // The result code of `operation`, the version of `unsupportedSchema`, else 0.
    qint64 value() const { return m_value; }
    int code() const { return int(m_value); }

    // The user's sentence: the cause in words, then what was kept. The result code itself goes only to the
    // log (logDetail()), since a number tells the user nothing.
    QString description() const override;
    QString cause() const override;
    QString logDetail() const override;

    friend bool operator==(const DatabaseError& a, const DatabaseError& b)
    {
        return a.m_kind == b.m_kind && a.m_value == b.m_value;
    }

private:
    DatabaseError(Kind kind, qint64 value) : m_kind(kind), m_value(value) {}

    Kind m_kind;
    qint64 m_value;
};

} // namespace veltrum
