/*
 * Builds the settings page for copying data out and in, and keeps it in step with the application
 * state. The constructor stacks a header, the cloud settings, an export card, an import card, a
 * recovery card and an outcome notice, in that order from top to bottom. Clicks go straight to the
 * state, and nothing is reported back from the handlers. Results arrive through the state's
 * signals, which lead to refresh(), and refresh() alone decides what is enabled, visible and
 * written in the notice.
 */
#include "settings/BackupSettingsPage.h"

#include "platform/L10n.h"
#include "settings/GuestCloudSettings.h"
#include "settings/SettingsButtonStyle.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsNotice.h"
#include "settings/SettingsPageHeader.h"
#include "ui/SymbolView.h"
#include "settings/SettingsText.h"
#include "settings/SettingsView.h"
#include "state/AppState.h"
#include "ui/StyledButton.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// The text is passed as its key and not translated here. The parent may be null, as for the export
// and import buttons, which are handed to a parent later by backupToolContent(). The object name
// gives each button an identity that does not depend on the language.
StyledButton* backupPageButton(SettingsButtonStyle::Kind kind, const QString& key, const QString& objectName,
                               QWidget* parent)
{
    auto* button = new StyledButton(SettingsButtonStyle::shared(kind), parent);
    button->setObjectName(objectName);
    L10n::setStaticText(button, key);
    themeButtonFocus(button, SettingsButtonStyle::cornerRadius);
    return button;
}

// One of the two tool cards: a heading with its symbol, an explanation, and the button.
QWidget* backupToolContent(const QString& symbol, const QString& heading, const QString& explanation,
                           StyledButton* button)
{
    // Created without a parent, because the caller hands it on to a SettingsCard.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(6);
    headingRow->addWidget(new SymbolView(symbol, 14, Theme::ink(), content));
    auto* title = new QLabel(content);
    // Plain text keeps the label from reading a heading with angle brackets as markup.
    title->setTextFormat(Qt::PlainText);
    title->setFont(TextStyles::systemFont(14, QFont::DemiBold));
    Theme::setColor(title, QPalette::WindowText, Theme::ink());
    L10n::setStaticText(title, heading);
    headingRow->addWidget(title);
    // The stretch takes the spare width, so symbol and heading stay together at the left.
    headingRow->addStretch(1);
    layout->addLayout(headingRow);
    auto* text = new SettingsText(TextStyles::systemFont(13), Theme::muted(), 0, content);
    L10n::setStaticText(text, explanation);
    layout->addWidget(text);
    // The button comes in without a parent; from here on the content widget owns it and deletes it
    // with itself.
    button->setParent(content);
    layout->addWidget(button, 0, Qt::AlignLeft);
    return content;
}

// "Retry" of the recovery card: loads again, joining a load that already runs.
QCoro::Task<void> retryBackupPageLoad(QPointer<AppState> state)
{
    // The pointer is tested because it empties itself when the state is destroyed; there is then
    // nothing to load.
    if (state)
        co_await state->load(true);
}

} // namespace

// The page does not own the state. It keeps a pointer that handlers and refresh() test before use,
// while cloudSavingActions is just passed on to the cloud settings.
BackupSettingsPage::BackupSettingsPage(AppState& state, CloudSavingActions* cloudSavingActions, QWidget* parent)
    : QWidget(parent), m_state(&state)
{
    setObjectName(QStringLiteral("backupSettingsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(SettingsView::pagePadding, SettingsView::pagePadding, SettingsView::pagePadding,
                               SettingsView::pagePadding);
    layout->setSpacing(SettingsView::pageSpacing);
    layout->addWidget(new SettingsPageHeader(QStringLiteral("Data backup"),
                                             QStringLiteral("Keep a copy of your tasks, projects and tags.")));

    m_cloud = new GuestCloudSettings(state, cloudSavingActions, this);
    layout->addWidget(m_cloud);

    // Kept in a member because refresh() enables and disables it later; the same goes for the
    // import button.
    m_export = backupPageButton(SettingsButtonStyle::Kind::primary, QStringLiteral("Export backup…"),
                                QStringLiteral("exportBackupButton"), nullptr);
    // The page is the context object of the connection, so the connection ends with the page and
    // the captured pointer to it is not used afterwards.
    connect(m_export, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->exportBackup();
    });
    auto* exportCard = new SettingsCard(
        std::nullopt, backupToolContent(QStringLiteral("square.and.arrow.up"), QStringLiteral("Export backup…"),
                                        QStringLiteral("Export your tasks and projects to a backup file. Import a "
                                                       "backup to restore or transfer your data."),
                                        m_export));
    exportCard->setObjectName(QStringLiteral("exportCard"));
    layout->addWidget(exportCard);

    m_import = backupPageButton(SettingsButtonStyle::Kind::secondary, QStringLiteral("Import backup…"),
                                QStringLiteral("importBackupButton"), nullptr);
    connect(m_import, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->importBackup();
    });
    auto* importCard = new SettingsCard(
        std::nullopt, backupToolContent(QStringLiteral("square.and.arrow.down"), QStringLiteral("Import backup…"),
                                        QStringLiteral("Importing replaces your current tasks and projects. You "
                                                       "will be asked to confirm first."),
                                        m_import));
    importCard->setObjectName(QStringLiteral("importCard"));
    layout->addWidget(importCard);

    // Recovery: never disabled here; the state refuses what cannot run now.
    auto* recoveryButtons = new QWidget;
    auto* recoveryLayout = new QVBoxLayout(recoveryButtons);
    recoveryLayout->setContentsMargins(0, 0, 0, 0);
    recoveryLayout->setSpacing(10);
    // One row of the recovery card. The action is a plain function pointer, so a row can hold a
    // lambda without captures; whatever it needs must come from the state passed in.
    struct RecoveryButton {
        const char* key;
        const char* objectName;
        void (*run)(AppState&);
    };
    // The rows appear from top to bottom in this order, and a further action needs just one more
    // row. The two recoverData() calls differ in the flag: true for the rolling backup, false for
    // a backup the user chooses. The table is static and shared by all pages, so it must hold
    // nothing that belongs to one page.
    static const RecoveryButton recoveryTable[] = {
        {"Export original data", "exportOriginalDataButton", [](AppState& s) { s.exportOriginalData(); }},
        {"Restore rolling backup", "restoreRollingBackupButton", [](AppState& s) { s.recoverData(true); }},
        {"Choose recovery backup", "chooseRecoveryBackupButton", [](AppState& s) { s.recoverData(false); }},
        {"Retry", "retryLoadButton", [](AppState& s) { retryBackupPageLoad(QPointer<AppState>(&s)); }},
    };
    for (const RecoveryButton& entry : recoveryTable) {
        StyledButton* button = backupPageButton(SettingsButtonStyle::Kind::secondary, QString::fromUtf8(entry.key),
                                                QString::fromLatin1(entry.objectName), recoveryButtons);
        // The function pointer is copied into the lambda, so a later click does not depend on the
        // loop's reference to the row. Each button thus keeps its own action.
        connect(button, &QAbstractButton::clicked, this, [this, run = entry.run] {
            if (m_state)
                run(*m_state);
        });
        recoveryLayout->addWidget(button, 0, Qt::AlignLeft);
    }
    // Added to the layout in any case; refresh() shows it just while the state reports a load
    // error.
    m_recovery = new SettingsCard(QStringLiteral("Data recovery"), recoveryButtons);
    m_recovery->setObjectName(QStringLiteral("recoveryCard"));
    layout->addWidget(m_recovery);

    // Starts with an empty text, which refresh() replaces when there is a message and hides when
    // there is none.
    m_outcome = new SettingsNotice(QString(), QStringLiteral("info.circle"), false);
    m_outcome->setObjectName(QStringLiteral("backupOutcomeNotice"));
    // Lets the user select the outcome text with mouse or keyboard, for instance to copy an error
    // message.
    m_outcome->textLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_outcome);
    // Takes the spare height, so the cards stay at the top of a tall window instead of spreading
    // out.
    layout->addStretch(1);

    // The two aspects are joined as flags: one of them is enough for a refresh, and a change that
    // carries neither is ignored.
    connect(&state, &AppState::changed, this, [this](AppState::Aspects aspects) {
        if (aspects & (AppState::Aspect::lifecycle | AppState::Aspect::messages))
            refresh();
    });
    // The load error and the backup message have signals of their own. One event may therefore
    // cause several refreshes, which does no harm as refresh() just copies current values.
    connect(&state, &AppState::loadErrorChanged, this, &BackupSettingsPage::refresh);
    connect(&state, &AppState::backupMessageChanged, this, &BackupSettingsPage::refresh);
    // The signals report later changes, so the first state has to be read here. Without this call
    // the recovery card and the empty notice would not be hidden at the start.
    refresh();
}

void BackupSettingsPage::refresh()
{
    if (!m_state)
        return;
    // The two buttons follow separate conditions: export asks whether a backup can be written,
    // import whether the data may be edited, so one can be enabled while the other is not.
    m_export->setEnabled(m_state->canExportBackup());
    m_import->setEnabled(m_state->canEdit());
    m_recovery->setVisible(m_state->loadError().has_value());
    const std::optional<QString>& message = m_state->backupMessage();
    m_outcome->setVisible(message.has_value());
    // An unchanged text is not set again, since refresh() also runs for changes that have nothing
    // to do with the message. When the message goes away the old text stays in the hidden notice.
    if (message && m_outcome->text() != *message)
        m_outcome->setText(*message);
}

} // namespace pelmora
