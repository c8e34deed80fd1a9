#pragma once

#include "support/Error.h"

#include <QString>

namespace veltrum {

// The one error of the wire limits: an edit would make a record too large to sync. Carries no detail of
// which record or limit; the application shows the fixed message, translated with the English text as key.
class SyncValidationError : public Error {
public:
    enum class Case { limitExceeded };

    static const QString message;

    explicit SyncValidationError(Case c = Case::limitExceeded) : m_case(c) {}
    static SyncValidationError limitExceeded() { return SyncValidationError(Case::limitExceeded); }

    Case errorCase() const { return m_case; }
    QString description() const override { return message; }

    friend bool operator==(const SyncValidationError& a, const SyncValidationError& b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

inline size_t qHash(const SyncValidationError& error, size_t seed = 0)
{
    return ::qHash(static_cast<int>(error.errorCase()), seed);
}

} // namespace veltrum
