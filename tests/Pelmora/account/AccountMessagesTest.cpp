/*
 * Checks which sentence a user reads for an account error, and in which language. Each test builds
 * errors, passes them to AccountClient::message and compares the result with a whole sentence;
 * some also ask L10n::errorDescription, which must agree for account failures but not for store
 * errors. The fixture swaps the process-wide preferences and the resource root for temporary ones,
 * so the English keys are the expected text until a test writes a table or returns to the built-in
 * one. Tables are cached, so the helpers that change the root or a table also reset the cache,
 * while a change of language needs no reset.
 */
#include "state/AccountMessages.h"
#include "account/AccountClient.h"
#include "platform/L10n.h"
#include "platform/Preferences.h"
#include "state/AccountAccess.h"
#include "storage/StoreError.h"
#include "sync/UserProfile.h"

#include "QtPrinters.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pelmora;
using pelmora::test::ScopedEnv;
using pelmora::test::TempDir;

namespace {

// Private preferences and a resource root of the test's own: without tables every sentence comes back as
// its English key, byte for byte.
class AccountMessagesTest : public ::testing::Test {
protected:
    AccountMessagesTest() : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
        m_env.set("PELMORA_RESOURCES", m_resources.path().toUtf8());
        Preferences::setStandard(&m_preferences);
        // Drops tables that an earlier test in the same process may have loaded from another root.
        L10n::resetCache();
    }
    ~AccountMessagesTest() override
    {
        // Has to happen in the destructor body: m_preferences is destroyed right after it, and the
        // global pointer must not outlive the object.
        Preferences::setStandard(nullptr);
        L10n::resetCache();
    }

    // Leaves the empty temporary root, so lookups find the tables that come with the program. The
    // private preferences stay in place.
    void useBuiltInResources()
    {
        m_env.unset("PELMORA_RESOURCES");
        L10n::resetCache();
    }
    // Puts a table below the temporary root, for example es.lproj/Localizable.strings. Without the
    // reset, a lookup made earlier in the test could keep answering from the old state.
    void writeTable(const QString& folder, const QString& text)
    {
        m_resources.write(folder + QStringLiteral("/Localizable.strings"), text.toUtf8());
        L10n::resetCache();
    }
    // Leaves the cache alone on purpose: the new language has to count from the next lookup on.
    void setLanguage(const QString& raw) { m_preferences.setString(QStringLiteral("appLanguage"), raw); }

    // The order of these members matters. m_preferences keeps its file in m_home, so it is
    // declared later and destroyed earlier than the folder.
    TempDir m_home;
    TempDir m_resources;
    ScopedEnv m_env;
    Preferences m_preferences;
};

// Builds the one failure whose sentence depends on a count. std::nullopt stands for a reply that
// gave no count, which is different from 0.
AccountFailure failureWithTries(std::optional<int> triesLeft)
{
    AccountFailure failure(QStringLiteral("invalid_or_expired_code"));
    failure.triesLeft = triesLeft;
    return failure;
}

// The fallback for a code without a row and for errors of a foreign type.
const QString kDefaultSentence = QStringLiteral("Account service unavailable. Try again later.");

} // namespace

// Codes are matched exactly: "offline" has its own sentence, but "Offline" and "offline " with a
// trailing space fall back to the default. Several codes may share a sentence, as session_expired,
// session_revoked and unauthorized do.
TEST_F(AccountMessagesTest, EveryCodeGetsItsSentenceExactly)
{
    // The weak_password literal is split after \x93 because a hex escape takes in all hex digits
    // that follow; joined up, the 128 would become part of the escape. The three bytes before the
    // split are the UTF-8 form of one en dash.
    const QList<std::pair<const char*, QString>> rows = {
        {"guest_expired", QStringLiteral("Cloud copy expired. Your tasks are still on this Mac.")},
        {"guest_deleted", QStringLiteral("Cloud copy expired. Your tasks are still on this Mac.")},
        {"guest_credentials_missing",
         QStringLiteral("Cloud credentials are unavailable. Export a backup before restoring cloud saving.")},
        {"terms_update_required", QStringLiteral("Please review and accept the current terms.")},
        {"guest_migrated",
         QStringLiteral("This cloud copy has already moved to an account. Sign in to that account to continue.")},
        {"guest_source_changed", QStringLiteral("Cloud data changed. Retry the transfer before editing.")},
        {"guest_claim_conflict",
         QStringLiteral("Finish the current cloud transfer with the same account before switching accounts.")},
        {"guest_transfer_pending",
         QStringLiteral("Some changes have not reached the cloud yet. Retry before transferring your data.")},
        {"guest_limit", QStringLiteral("Cloud saving has reached its limit. Your tasks remain on this Mac.")},
        {"guest_upgrade_required", QStringLiteral("Update the service to use cloud saving without signing in.")},
        {"guest_consent_required", QStringLiteral("Turn on cloud saving to upload your tasks.")},
        {"guest_version_required", QStringLiteral("Update Pelmora to review the current cloud saving notice.")},
        {"profile_conflict",
         QStringLiteral("Your profile changed on another device. Review your name and save again.")},
        {"invalid_display_name",
         QStringLiteral("Use a display name of up to 80 characters without control characters.")},
        {"save_failed", QStringLiteral("Unable to save. Export a backup to keep your changes.")},
        {"invalid_credentials", QStringLiteral("Email or password is incorrect.")},
        {"password_paused", QStringLiteral("Too many attempts. Use an email code, or try again in 15 min.")},
        {"invalid_or_expired_code", QStringLiteral("That code is incorrect or expired. Try again or send a new one.")},
        {"code_expired", QStringLiteral("This code has expired. Send a new one.")},
        {"challenge_superseded", QStringLiteral("This code has expired. Send a new one.")},
        {"email_rate_limited", QStringLiteral("Too many codes requested. Try again later.")},
        {"email_delivery_failed", QStringLiteral("We couldn't send the email. Try again in a minute.")},
        {"email_delivery_unavailable", QStringLiteral("We couldn't send the email. Try again in a minute.")},
        {"weak_password", QString::fromUtf8("Choose a less common password with 8\xE2\x80\x93"
                                            "128 characters.")},
        {"account_disabled", QStringLiteral("This account is unavailable.")},
        {"account_unavailable", QStringLiteral("This account is unavailable.")},
        {"email_unavailable", QStringLiteral("This email can't be used.")},
        {"offline", QStringLiteral("You're offline. Connect to sign in.")},
        {"reverification_required", QStringLiteral("Confirm your identity to continue.")},
        {"session_expired", QStringLiteral("Sign-in expired")},
        {"session_revoked", QStringLiteral("Sign-in expired")},
        {"unauthorized", QStringLiteral("Sign-in expired")},
        {"not_configured", QStringLiteral("Account service is not configured.")},
        {"secure_storage_unavailable", QStringLiteral("Could not access Keychain. Your sign-in was not changed.")},
        // Codes without a row, the client's own included, and a row's code in other letter case.
        {"service_unavailable", kDefaultSentence},
        {"client_update_required", kDefaultSentence},
        {"account_context_mismatch", kDefaultSentence},
        {"guest_provision_conflict", kDefaultSentence},
        {"no_such_code", kDefaultSentence},
        {"", kDefaultSentence},
        {"Offline", kDefaultSentence},
        {"SESSION_EXPIRED", kDefaultSentence},
        {"offline ", kDefaultSentence},
    };
    for (const auto& [code, sentence] : rows) {
        SCOPED_TRACE(code);
        const AccountFailure failure(QString::fromUtf8(code));
        EXPECT_EQ(AccountClient::message(failure), sentence);
        // Every sentence the state shows for an error goes through the same table.
        EXPECT_EQ(L10n::errorDescription(failure), sentence);
        // what() yields bytes, so they are read as UTF-8 before the comparison; the en dash of
        // weak_password would not survive another encoding.
        EXPECT_EQ(QString::fromUtf8(failure.what()), sentence);
    }
}

// Errors that are not an AccountFailure carry no code. A profile error gets the same sentence as
// the code invalid_display_name, and the others here end at the default.
TEST_F(AccountMessagesTest, OtherErrorsGetTheProfileSentenceOrTheDefault)
{
    EXPECT_EQ(AccountClient::message(veltrum::UserProfileError::invalid()),
              QStringLiteral("Use a display name of up to 80 characters without control characters."));
    // The exception's own text, "socket closed", must not reach the user.
    EXPECT_EQ(AccountClient::message(std::runtime_error("socket closed")), kDefaultSentence);
    const veltrum::StoreError store = veltrum::StoreError::changedOnDisk();
    EXPECT_EQ(AccountClient::message(store), kDefaultSentence);
    // Here the two functions part: errorDescription has words of its own for a store error, while
    // message does not know that type.
    EXPECT_NE(L10n::errorDescription(store), kDefaultSentence);
}

// A count above 0 is written into the sentence, 0 means the code is used up and reads as expired,
// and no count gives the ordinary row for the code. The number appears as plain digits, so 12345
// gets no group separator.
TEST_F(AccountMessagesTest, TriesLeftDecideTheSentenceOfAWrongCode)
{
    const QList<std::pair<std::optional<int>, QString>> cases = {
        {3, QStringLiteral("That code isn\u2019t right. 3 tries left.")},
        {1, QStringLiteral("That code isn\u2019t right. 1 tries left.")},
        {12345, QStringLiteral("That code isn\u2019t right. 12345 tries left.")},
        {0, QStringLiteral("This code has expired. Send a new one.")},
        {std::nullopt, QStringLiteral("That code is incorrect or expired. Try again or send a new one.")},
    };
    for (const auto& [tries, sentence] : cases) {
        // The trace needs a single printable type, so -1 marks the case without a count.
        SCOPED_TRACE(tries ? *tries : -1);
        EXPECT_EQ(AccountClient::message(failureWithTries(tries)), sentence);
    }
    // Tries left belong to the wrong-code failure only.
    AccountFailure other(QStringLiteral("code_expired"));
    // If the count were looked at before the code, this failure would wrongly promise 2 more
    // tries.
    other.triesLeft = 2;
    EXPECT_EQ(AccountClient::message(other), QStringLiteral("This code has expired. Send a new one."));
}

// The lookup has to use the key with {count} still in it and fill in the number afterwards. With
// 1234 put in first, the key would no longer match the table, and the translation could not place
// the number where its own word order needs it.
TEST_F(AccountMessagesTest, TranslatesInTheLanguageOfTheMomentAndCountsIntoTheTranslation)
{
    writeTable(QStringLiteral("es.lproj"),
               QStringLiteral("\"That code isn\u2019t right. {count} tries left.\" = "
                              "\"C\u00F3digo incorrecto: quedan {count} intentos.\";\n"
                              "\"Sign-in expired\" = \"La sesi\u00F3n caduc\u00F3\";\n"
                              "\"Use a display name of up to 80 characters without control characters.\" = "
                              "\"Nombre no v\u00E1lido.\";\n"));
    // Built once and asked before and after the switch to Spanish: the sentence is chosen when it
    // is asked for, not when the failure is made.
    const AccountFailure expired(QStringLiteral("session_expired"));
    EXPECT_EQ(AccountClient::message(expired), QStringLiteral("Sign-in expired"));
    setLanguage(QStringLiteral("es"));
    EXPECT_EQ(AccountClient::message(expired), QStringLiteral("La sesi\u00F3n caduc\u00F3"));
    EXPECT_EQ(L10n::errorDescription(expired), QStringLiteral("La sesi\u00F3n caduc\u00F3"));
    EXPECT_EQ(AccountClient::message(failureWithTries(1234)),
              QStringLiteral("C\u00F3digo incorrecto: quedan 1234 intentos."));
    EXPECT_EQ(AccountClient::message(veltrum::UserProfileError::invalid()), QStringLiteral("Nombre no v\u00E1lido."));
    // No entry: the English sentence.
    EXPECT_EQ(AccountClient::message(AccountFailure(QStringLiteral("offline"))),
              QStringLiteral("You're offline. Connect to sign in."));
}

// The keys speak of a Mac and the Keychain, so the right words for this platform come from the
// built-in English table. An entry missing there would let the key show through and fail here.
TEST_F(AccountMessagesTest, TheEnglishTableSaysComputerAndKeyring)
{
    // Must come before the first message, since the fixture's own root has no table and would
    // return the keys unchanged.
    useBuiltInResources();
    EXPECT_EQ(AccountClient::message(AccountFailure(QStringLiteral("secure_storage_unavailable"))),
              QStringLiteral("Could not access the keyring. Your sign-in was not changed."));
    EXPECT_EQ(AccountClient::message(AccountFailure(QStringLiteral("guest_deleted"))),
              QStringLiteral("Cloud copy expired. Your tasks are still on this computer."));
    EXPECT_EQ(AccountClient::message(AccountFailure(QStringLiteral("guest_limit"))),
              QStringLiteral("Cloud saving has reached its limit. Your tasks remain on this computer."));
}
