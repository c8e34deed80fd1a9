/*
 * Checks the rules that decide, from a set of flags, whether tasks may be edited, whether a backup
 * may be exported and what refusal text is shown. The permission test runs a table whose rows
 * mostly start from one permitted state and flip a single flag, so a failing row points to the
 * flag at fault. The other test checks how an account id and a server origin become a data space
 * key.
 */
#include "state/StateRules.h"

#include "storage/SpaceIdentity.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

struct PermissionRow {
    const char* name;
    EditConditions conditions;
    bool canEdit;
    bool canExportBackup;
    // Why editing is refused; none when it is allowed.
    std::optional<QString> refusal;
};

EditConditions loadedIdle()
{
    EditConditions c;
    c.loaded = true;
    c.isLoading = false;
    return c;
}

EditConditions with(EditConditions c, bool EditConditions::*flag, bool value)
{
    c.*flag = value;
    return c;
}

} // namespace

TEST(StateRules, PermissionsFollowEveryInput)
{
    // Editing and exporting are separate answers: while quitting or with a guest transfer pending,
    // editing is refused but a backup may still be exported.
    const PermissionRow rows[] = {
        {"constructed", EditConditions(), false, false, QStringLiteral("Your tasks are not loaded yet.")},
        {"loaded and idle", loadedIdle(), true, true, std::nullopt},
        {"a retried load running", with(loadedIdle(), &EditConditions::isLoading, true), false, false,
         QStringLiteral("Your tasks are not loaded yet.")},
        {"first load failed", with(loadedIdle(), &EditConditions::loaded, false), false, false,
         QStringLiteral("Your tasks are not loaded yet.")},
        {"quit being prepared", with(loadedIdle(), &EditConditions::isTerminating, true), false, true,
         QStringLiteral("Pelmora is quitting.")},
        {"importing", with(loadedIdle(), &EditConditions::isImporting, true), false, false,
         QStringLiteral("Your data is being replaced by another import or restore.")},
        {"switching account", with(loadedIdle(), &EditConditions::isSwitchingAccount, true), false, false,
         QStringLiteral("The account is being switched.")},
        {"guest transfer pending", with(loadedIdle(), &EditConditions::guestTransferPending, true), false, true,
         QStringLiteral("Your cloud copy is being moved into your account.")},
    };
    for (const PermissionRow& row : rows) {
        // Puts the row's name into the failure output, since the three expectations are shared by
        // all rows.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(StateRules::canEdit(row.conditions), row.canEdit);
        EXPECT_EQ(StateRules::canExportBackup(row.conditions), row.canExportBackup);
        EXPECT_EQ(StateRules::editRefusal(row.conditions), row.refusal);
    }
}

TEST(StateRules, DataSpaceKey)
{
    const QString id = QStringLiteral("Acc-42");
    const QString origin = QStringLiteral("https://api.example.com");
    // An id without an origin, or an origin without an id, counts as no account and gives the
    // local key.
    EXPECT_EQ(StateRules::dataSpaceKey(std::nullopt, std::nullopt), QStringLiteral("local"));
    EXPECT_EQ(StateRules::dataSpaceKey(std::nullopt, origin), QStringLiteral("local"));
    EXPECT_EQ(StateRules::dataSpaceKey(id, std::nullopt), QStringLiteral("local"));

    const QString key = StateRules::dataSpaceKey(id, origin);
    EXPECT_EQ(key, veltrum::SpaceIdentity::account(id, origin).key());
    EXPECT_EQ(key.size(), 64);
    EXPECT_NE(key, QStringLiteral("local"));

    // Both values are present but one is malformed, so the result is a third key and not a
    // fallback to "local".
    EXPECT_EQ(StateRules::dataSpaceKey(QStringLiteral("bad/id"), origin), QStringLiteral("unavailable"));
    EXPECT_EQ(StateRules::dataSpaceKey(id, QStringLiteral("ftp://example.com")), QStringLiteral("unavailable"));
}
