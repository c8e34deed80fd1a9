#pragma once

#include "platform/BundleInfo.h"
#include "platform/LegalDocument.h"

#include <QCoroTask>
#include <QPointer>
#include <QScrollArea>
#include <QString>

class QLabel;

namespace pelmora {

class AppState;
class SettingsNotice;
class StyledButton;

// The help page of the settings window: which build runs, a few lines of offline help, the legal documents,
// and three tools: open a legal document, copy a feedback template, and reset the interface preferences
// (tasks and accounts stay).
class HelpSettingsView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int spacing = 18;
    static constexpr int padding = 28;

    explicit HelpSettingsView(AppState& state, BundleInfo info = BundleInfo::main(), QWidget* parent = nullptr);

    // "Pelmora <version> (<build>)".
    QString versionLine() const;
    // Two lines, without a line feed at the end: "Pelmora <version>" and the steps to fill in.
    QString feedbackTemplate() const;

    // The outcome of the last tool used; empty for none.
    const QString& message() const { return m_message; }
    // While the reset confirmation is up.
    bool isConfirmingReset() const { return m_reset; }

private:
    void openLegalDocument(LegalDocument document);
    void copyFeedbackTemplate();
    void confirmReset();
    static QCoro::Task<void> runResetConfirmation(QPointer<HelpSettingsView> page);
    void setMessage(const QString& message);

    AppState& m_state;
    const BundleInfo m_info;
    bool m_reset = false;
    QString m_message;
    QLabel* m_version;
    SettingsNotice* m_notice;
};

} // namespace pelmora
