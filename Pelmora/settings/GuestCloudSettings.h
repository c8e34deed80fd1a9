#pragma once

#include "settings/SettingsCard.h"

#include <QPointer>

class QLabel;

namespace pelmora {

class AppState;
class CloudSavingActions;
class MiniSwitch;
class SettingsText;
class StyledButton;

// The card "Cloud saving without signing in": switches the anonymous cloud copy of the local data on and
// off, offers a new copy when it expired, shows its sync status, the transfer into an account, changed
// terms and the last action's failure. It keeps nothing of its own: every refresh reads the sync
// controller, the account client and the state, and each control starts one of the cloud-saving actions
// without waiting for it.
//
// Shown only with an account service origin, the actions, a sync controller, and either cloud saving
// usable here or a transfer pending. While an account action runs every control but the legal links is
// disabled. The switch always shows the stored value: a refused or failed flip leaves it as it was.
class GuestCloudSettings : public SettingsCard {
    Q_OBJECT
public:
    // What the card shows, in the order it decides.
    enum class CardState { hidden, transferring, off, moved, expired, active, waiting };

    GuestCloudSettings(AppState& state, CloudSavingActions* actions, QWidget* parent = nullptr);

    CardState cardState() const;
    // Whether the terms group shows (changed terms, or the sync phase asks for them).
    bool showsTerms() const;

    MiniSwitch* cloudSwitch() const { return m_switch; }

private:
    QWidget* makeLinksRow(const QString& objectName);
    void refresh();

    QPointer<AppState> m_state;
    CloudSavingActions* m_actions;

    QWidget* m_transferGroup = nullptr;
    StyledButton* m_transferRetry = nullptr;
    QWidget* m_switchGroup = nullptr;
    MiniSwitch* m_switch = nullptr;
    SettingsText* m_movedText = nullptr;
    QWidget* m_expiredRow = nullptr;
    StyledButton* m_newCopy = nullptr;
    QWidget* m_statusRow = nullptr;
    SettingsText* m_statusText = nullptr;
    StyledButton* m_statusRetry = nullptr;
    QWidget* m_termsGroup = nullptr;
    StyledButton* m_acceptTerms = nullptr;
    SettingsText* m_message = nullptr;
};

} // namespace pelmora
