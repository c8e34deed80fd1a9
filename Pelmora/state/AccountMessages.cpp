/*
 * Turns an exception from the account layer into one translated sentence. message() first sorts by
 * the error's dynamic type, then by the failure's code, which it looks up in a hash built from the
 * constant rows on first use. The hash holds the English sentences, not translations: each path
 * ends in L10n::tr(), so a change of language shows from the next call on.
 */
#include "state/AccountMessages.h"

#include "platform/L10n.h"
#include "state/AccountAccess.h"
#include "sync/UserProfile.h"

#include <QHash>

namespace pelmora {

namespace {

// Plain pointers to UTF-16 literals let the rows be compile-time constants; accountMessageTable()
// makes the QStrings from them once.
struct AccountMessageRow {
    // Must be unique among the rows, since a later row with the same code would replace the
    // earlier one in the hash. Lookup is case-sensitive.
    const char16_t* code;
    const char16_t* sentence;
};

// English sentences are the lookup keys of their translations; the English table says the Linux words for
// the rows that name another platform. Several codes share a sentence.
constexpr AccountMessageRow kAccountMessageRows[] = {
    {u"guest_expired", u"Cloud copy expired. Your tasks are still on this Mac."},
    {u"guest_deleted", u"Cloud copy expired. Your tasks are still on this Mac."},
    {u"guest_credentials_missing",
     u"Cloud credentials are unavailable. Export a backup before restoring cloud saving."},
    {u"terms_update_required", u"Please review and accept the current terms."},
    {u"guest_migrated", u"This cloud copy has already moved to an account. Sign in to that account to continue."},
    {u"guest_source_changed", u"Cloud data changed. Retry the transfer before editing."},
    {u"guest_claim_conflict", u"Finish the current cloud transfer with the same account before switching accounts."},
    {u"guest_transfer_pending", u"Some changes have not reached the cloud yet. Retry before transferring your data."},
    {u"guest_limit", u"Cloud saving has reached its limit. Your tasks remain on this Mac."},
    {u"guest_upgrade_required", u"Update the service to use cloud saving without signing in."},
    {u"guest_consent_required", u"Turn on cloud saving to upload your tasks."},
    {u"guest_version_required", u"Update Pelmora to review the current cloud saving notice."},
    {u"profile_conflict", u"Your profile changed on another device. Review your name and save again."},
    {u"invalid_display_name", u"Use a display name of up to 80 characters without control characters."},
    {u"save_failed", u"Unable to save. Export a backup to keep your changes."},
    {u"invalid_credentials", u"Email or password is incorrect."},
    {u"password_paused", u"Too many attempts. Use an email code, or try again in 15 min."},
    {u"invalid_or_expired_code", u"That code is incorrect or expired. Try again or send a new one."},
    {u"code_expired", u"This code has expired. Send a new one."},
    {u"challenge_superseded", u"This code has expired. Send a new one."},
    {u"email_rate_limited", u"Too many codes requested. Try again later."},
    {u"email_delivery_failed", u"We couldn't send the email. Try again in a minute."},
    {u"email_delivery_unavailable", u"We couldn't send the email. Try again in a minute."},
    {u"weak_password", u"Choose a less common password with 8\u2013128 characters."},
    {u"account_disabled", u"This account is unavailable."},
    {u"account_unavailable", u"This account is unavailable."},
    {u"email_unavailable", u"This email can't be used."},
    {u"offline", u"You're offline. Connect to sign in."},
    {u"reverification_required", u"Confirm your identity to continue."},
    {u"session_expired", u"Sign-in expired"},
    {u"session_revoked", u"Sign-in expired"},
    {u"unauthorized", u"Sign-in expired"},
    {u"not_configured", u"Account service is not configured."},
    {u"secure_storage_unavailable", u"Could not access Keychain. Your sign-in was not changed."},
};

const QHash<QString, QString>& accountMessageTable()
{
    // Filled once, on the first call, and unchanged afterwards, so iterators into it stay valid
    // between calls.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const AccountMessageRow& row : kAccountMessageRows)
            t.insert(QString::fromUtf16(row.code), QString::fromUtf16(row.sentence));
        return t;
    }();
    return table;
}

// Same text as the "code_expired" row, so both use one translation key.
const QString kCodeExpiredSentence = QStringLiteral("This code has expired. Send a new one.");
// Each translation has to keep {count} exactly as written, because message() searches the
// translated text for it.
const QString kTriesLeftTemplate = QStringLiteral("That code isn\u2019t right. {count} tries left.");

} // namespace

QString AccountMessages::defaultSentence()
{
    return QStringLiteral("Account service unavailable. Try again later.");
}

QString AccountMessages::message(const std::exception& error)
{
    // The pointer form of dynamic_cast gives null for another type instead of throwing, so an
    // unrelated exception falls through to the default sentence.
    if (auto profileError = dynamic_cast<const veltrum::UserProfileError*>(&error))
        return L10n::tr(profileError->description());
    auto failure = dynamic_cast<const AccountFailure*>(&error);
    if (!failure)
        return L10n::tr(defaultSentence());
    // Must come before the table lookup, because this code has a row as well. With 3 tries left
    // the user reads that 3 remain; with 0 the code counts as expired; with no count given, the
    // table's general sentence is used.
    if (failure->code == QLatin1String("invalid_or_expired_code") && failure->triesLeft) {
        if (*failure->triesLeft == 0)
            return L10n::tr(kCodeExpiredSentence);
        // The count goes into the translated text as plain digits: one template for every count.
        QString sentence = L10n::tr(kTriesLeftTemplate);
        // Filled in after translation: with the number already in it, the text would no longer
        // match its lookup key.
        sentence.replace(QStringLiteral("{count}"), QString::number(*failure->triesLeft));
        return sentence;
    }
    const auto row = accountMessageTable().constFind(failure->code);
    return L10n::tr(row == accountMessageTable().cend() ? defaultSentence() : *row);
}

} // namespace pelmora
