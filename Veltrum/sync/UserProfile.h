#pragma once

#include "support/Error.h"
#include "support/Instant.h"
#include "support/Json.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace veltrum {

// A profile or display name that breaks the profile rules. One sentence whichever rule failed.
class UserProfileError : public Error {
public:
    enum class Code { invalid };
    explicit UserProfileError(Code code = Code::invalid) : m_code(code) {}
    static UserProfileError invalid() { return UserProfileError(Code::invalid); }
    Code code() const { return m_code; }
    QString description() const override;
    friend bool operator==(const UserProfileError& a, const UserProfileError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

inline size_t qHash(const UserProfileError& error, size_t seed = 0) noexcept
{
    return ::qHash(int(error.code()), seed);
}

// The account's profile as the account service sends it (snake_case keys on the wire).
struct UserProfile {
    QString accountId;
    std::optional<QString> displayName;
    QString revision; // canonical non-negative decimal text
    QString createdAt;
    QString updatedAt;

    JSON toJSON() const;
    static UserProfile fromJSON(const JSON& json, const QString& path = QString());
    friend bool operator==(const UserProfile& a, const UserProfile& b);

    // Trims White_Space at both ends; more than 80 scalars or any control character (Cc) fails; an empty
    // result is no name.
    static std::optional<QString> normalizeName(const std::optional<QString>& name);
    // Throws UserProfileError unless the profile is well formed and belongs to `accountID` (any case).
    void validate(const QString& accountID) const;
    // A longer revision is newer; equal lengths compare as text (numeric order for canonical digits).
    static bool revisionIsAtLeast(const QString& revision, const QString& other);
    // An internet date-time with or without a fraction of a second.
    static std::optional<Instant> instant(const QString& text);
};

// The profile as the device database caches it.
struct CachedUserProfile {
    QString accountId;
    std::optional<QString> displayName;
    QString revision;
    qint64 updatedAtMs = 0;
    qint64 fetchedAtMs = 0;

    friend bool operator==(const CachedUserProfile& a, const CachedUserProfile& b);
};

} // namespace veltrum
