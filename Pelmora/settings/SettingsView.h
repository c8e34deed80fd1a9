#pragma once

#include "settings/SettingsPage.h"

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace veltrum {
class AppLog;
}

namespace pelmora {

class AppState;
class CloudSavingActions;
class MiniSwitch;
class Preferences;
class SettingsChoiceButton;

// What the settings window is given of the program around it; each part may be absent.
struct SettingsViewSetup {
    // Where "appLanguage", "appAppearance" and "simpleModeOpacity" live; Preferences::standard() when none.
    Preferences* preferences = nullptr;
    // Receives "preferences"/"appearance_changed"; AppLog::shared() when none.
    veltrum::AppLog* log = nullptr;
    // Registers the reminder category and its actions again (their titles follow the language). Called only
    // while the state has a reminder scheduler.
    std::function<void()> registerNotificationActions;
    // Re-translates the quick-add controller's texts.
    std::function<void()> refreshQuickAdd;
    // The account page of the settings role. The page is listed only with an account service origin and
    // this factory.
    std::function<QWidget*(AppState& state)> makeAccountPage;
    // The actions of cloud saving without signing in; the cloud card is hidden without them.
    CloudSavingActions* cloudSavingActions = nullptr;
};

// The settings window: the page list on the left, the chosen page on the right, 780 × 640 px, its own
// keyboard-focus scope. It owns the three interface settings of the preferences and shows the general page
// itself; the other pages are built anew each time they are chosen.
//
// The settings are read from the preferences on every use and the window follows their changed(key) signal,
// so a change made elsewhere (the help page's reset removing them) shows at once. A changed appearance is
// applied to the whole application and logged; a changed language re-registers the notification actions
// (with a scheduler) and re-translates quick add. Only changes count, never the first value.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize windowSize{780, 640};
    static constexpr int pageListWidth = 190;
    static constexpr int pageListSpacing = 6;
    static constexpr int pageListPadding = 12;
    // The general and backup pages' column.
    static constexpr int pagePadding = 28;
    static constexpr int pageSpacing = 22;
    static constexpr int languagePickerWidth = 180;
    // The opacity slider's range; the slider steps in thousandths of it.
    static constexpr double minimumOpacity = 0.2;
    static constexpr double maximumOpacity = 1.0;

    SettingsView(AppState& state, SettingsViewSetup setup, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsPage page() const { return m_page; }
    // Shows a listed page (building it anew); a page that is not listed changes nothing.
    void setPage(SettingsPage page);
    // The pages of the list, in order: the account page only with an origin and an account page factory.
    QList<SettingsPage> listedPages() const;
    SettingsChoiceButton* pageRow(SettingsPage page) const { return m_rows.value(page); }
    // The page on screen.
    QWidget* pageContent() const { return m_content; }

    // "60%": the opacity times 100, rounded half away from zero.
    static QString opacityPercentText(double opacity);

    // Turns to the account page when the account client asks for it, and clears the request.
    void revealAccountIfRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makePageList();
    void refreshPageList();
    void showPage();
    QWidget* makeGeneralPage();
    void preferenceChanged(const QString& key);
    void appearanceChanged();
    void languageChanged();
    void refreshGeneralPage();
    QString storedAppearance() const;
    QString storedLanguage() const;
    double storedOpacity() const;

    AppState& m_state;
    SettingsViewSetup m_setup;
    Preferences& m_preferences;
    SettingsPage m_page = SettingsPage::general;
    QHash<SettingsPage, SettingsChoiceButton*> m_rows;
    QVBoxLayout* m_rowsLayout = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QPointer<QWidget> m_content;
    QObject* m_defaultButtonLook = nullptr;
    // The values last seen, to react to changes only.
    QString m_shownAppearance;
    QString m_shownLanguage;

    // The general page's controls while it is shown.
    QHash<QString, QPointer<SettingsChoiceButton>> m_appearanceOptions;
    QPointer<QComboBox> m_languagePicker;
    QPointer<MiniSwitch> m_menuBarSwitch;
    QPointer<QSlider> m_opacitySlider;
    QPointer<QLabel> m_opacityLabel;
    QPointer<QWidget> m_generalPage;
    bool m_updatingGeneralPage = false;
};

} // namespace pelmora
