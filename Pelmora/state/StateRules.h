#pragma once

#include <QString>
#include <optional>

namespace pelmora {

// The inputs of the two permission rules, gathered from the state and the sync controller.
struct EditConditions {
    bool loaded = false;
    bool isLoading = true;
    bool isTerminating = false;
    bool isImporting = false;
    bool isSwitchingAccount = false;
    // A transfer of the guest cloud copy into an account is pending.
    bool guestTransferPending = false;
};

// Pure rules behind AppState's derived permissions and space key.
namespace StateRules {

// Editing is allowed: loaded, and no load, quit, import, account switch or guest transfer under way.
bool canEdit(const EditConditions& conditions);
// Why editing is not allowed, as an English sentence to translate; nothing when it is allowed. The first
// reason that holds, in the order of canEdit's conditions.
std::optional<QString> editRefusal(const EditConditions& conditions);
// A backup may be exported: loaded, and no load, import or account switch under way. A quit being
// prepared or a pending guest transfer does not stop it.
bool canExportBackup(const EditConditions& conditions);

// "local" without an active account id or origin; the account space's key for both; "unavailable" when
// that space's identity refuses them. Reminders are tagged with it, and requests check they still
// target the space they were made for.
QString dataSpaceKey(const std::optional<QString>& activeID, const std::optional<QString>& activeOrigin);

inline const QString localSpaceKey = QStringLiteral("local");
inline const QString unavailableSpaceKey = QStringLiteral("unavailable");

} // namespace StateRules
} // namespace pelmora
