/*
 * Converts an account's profile to and from its wire JSON and checks it against the profile rules.
 * fromJSON() only reads the fields; validate() is a separate step that throws UserProfileError
 * when the account, id, revision, name or dates break a rule. Revisions stay as text, and
 * revisionIsAtLeast() relies on the form that validate() checks.
 */
#include "sync/UserProfile.h"

#include "support/Iso8601.h"
#include "support/Text.h"
#include "support/Uuid.h"
#include "sync/SyncCoding.h"

#include <QChar>

namespace veltrum {

using namespace SyncCoding;

namespace {

const QString kAccountId = QStringLiteral("account_id");
const QString kDisplayName = QStringLiteral("display_name");
const QString kRevision = QStringLiteral("revision");
const QString kCreatedAt = QStringLiteral("created_at");
const QString kUpdatedAt = QStringLiteral("updated_at");

constexpr qsizetype kMaxNameScalars = 80;

bool hasControlCharacter(const QString& text)
{
    // Goes by whole code points, so a surrogate pair is judged as the one character it encodes.
    for (char32_t scalar : text.toUcs4()) {
        if (QChar::category(scalar) == QChar::Other_Control)
            return true;
    }
    return false;
}

// Digits only, no sign, no leading zero, within the signed 64-bit range.
bool isCanonicalRevision(const QString& revision)
{
    if (revision.isEmpty())
        return false;
    quint64 value = 0;
    for (QChar c : revision) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        const quint64 digit = quint64(c.unicode() - u'0');
        // Tested before multiplying, so `value` cannot overflow. The largest accepted number is
        // 9223372036854775807: with `value` at 922337203685477580, a next digit of 7 passes, while
        // 8 lowers the bound to 922337203685477579 and fails.
        if (value > (quint64(std::numeric_limits<qint64>::max()) - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // Printing the number back exposes leading zeros: "007" gives "7" and is refused, while "0"
    // passes.
    return QString::number(value) == revision;
}

} // namespace

QString UserProfileError::description() const
{
    return QStringLiteral("Use a display name of up to 80 characters without control characters.");
}

JSON UserProfile::toJSON() const
{
    JSON::Object o;
    o.insert(kAccountId, JSON(accountId));
    putOptional(o, kDisplayName, displayName);
    o.insert(kRevision, JSON(revision));
    o.insert(kCreatedAt, JSON(createdAt));
    o.insert(kUpdatedAt, JSON(updatedAt));
    return JSON(o);
}

UserProfile UserProfile::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    UserProfile profile;
    profile.accountId = r.string(kAccountId);
    profile.displayName = r.optionalString(kDisplayName);
    profile.revision = r.string(kRevision);
    profile.createdAt = r.string(kCreatedAt);
    profile.updatedAt = r.string(kUpdatedAt);
    return profile;
}

// Dates compare as text, so one instant written with and without a fraction makes two profiles
// unequal.
bool operator==(const UserProfile& a, const UserProfile& b)
{
    return sameText(a.accountId, b.accountId) && sameText(a.displayName, b.displayName) &&
           sameText(a.revision, b.revision) && sameText(a.createdAt, b.createdAt) && sameText(a.updatedAt, b.updatedAt);
}

std::optional<QString> UserProfile::normalizeName(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    // Trimming comes first, so white space at the ends counts neither towards the limit nor as a
    // control character: a final newline is dropped, one inside the name throws.
    const QString trimmed = Text::trimmed(*name);
    if (Text::scalarCount(trimmed) > kMaxNameScalars || hasControlCharacter(trimmed))
        throw UserProfileError::invalid();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

void UserProfile::validate(const QString& accountID) const
{
    if (!sameText(Text::lowerLocaleFree(accountId), Text::lowerLocaleFree(accountID)))
        throw UserProfileError::invalid();
    if (!Uuid::isValid(accountId))
        throw UserProfileError::invalid();
    if (!isCanonicalRevision(revision))
        throw UserProfileError::invalid();
    // The name must already be in normalized form: " Ann " comes back as "Ann" and fails. A name
    // that is too long throws from normalizeName() itself.
    if (!sameText(normalizeName(displayName), displayName))
        throw UserProfileError::invalid();
    if (!instant(createdAt) || !instant(updatedAt))
        throw UserProfileError::invalid();
}

bool UserProfile::revisionIsAtLeast(const QString& revision, const QString& other)
{
    // Length decides first because text order alone would put "10" before "9". Equal revisions
    // give true.
    const qsizetype length = Text::graphemeCount(revision);
    const qsizetype otherLength = Text::graphemeCount(other);
    if (length == otherLength)
        return revision >= other;
    return length > otherLength;
}

std::optional<Instant> UserProfile::instant(const QString& text)
{
    return Iso8601::parse(text, Iso8601::Fraction::optional);
}

bool operator==(const CachedUserProfile& a, const CachedUserProfile& b)
{
    return sameText(a.accountId, b.accountId) && sameText(a.displayName, b.displayName) &&
           sameText(a.revision, b.revision) && a.updatedAtMs == b.updatedAtMs && a.fetchedAtMs == b.fetchedAtMs;
}

} // namespace veltrum
