#pragma once

#include <QPointer>
#include <QWidget>

namespace pelmora {

class AppState;
class CloudSavingActions;
class GuestCloudSettings;
class SettingsCard;
class SettingsNotice;
class StyledButton;

// The settings window's backup page: export and import of whole backups, the cloud saving card, and while
// the last load failed, the recovery actions that lead out of it. Every action is the state's; the page
// only enables them and shows the outcome the state reports (backupMessage), as selectable text.
class BackupSettingsPage : public QWidget {
    Q_OBJECT
public:
    BackupSettingsPage(AppState& state, CloudSavingActions* cloudSavingActions, QWidget* parent = nullptr);

    StyledButton* exportButton() const { return m_export; }
    StyledButton* importButton() const { return m_import; }
    // Shown only while the last load failed.
    SettingsCard* recoveryCard() const { return m_recovery; }
    // Shown only while the state has a backup message.
    SettingsNotice* outcomeNotice() const { return m_outcome; }
    GuestCloudSettings* cloudSettings() const { return m_cloud; }

private:
    void refresh();

    QPointer<AppState> m_state;
    GuestCloudSettings* m_cloud = nullptr;
    StyledButton* m_export = nullptr;
    StyledButton* m_import = nullptr;
    SettingsCard* m_recovery = nullptr;
    SettingsNotice* m_outcome = nullptr;
};

} // namespace pelmora
