#pragma once

#include "platform/BundleInfo.h"

#include <QCoroTask>
#include <QPointer>
#include <QScrollArea>
#include <QString>

namespace pelmora {

class AppState;
class SettingsNotice;
class StyledButton;

// The logs page of the settings window. The diagnostic log stays on this computer; the one way out is
// "Export logs", which writes every record with a description of this installation to a file the user
// chooses, for a support request.
class LogSettingsView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int spacing = 16;
    static constexpr int padding = 28;

    // `info` is the build's bundle information the file describes.
    explicit LogSettingsView(AppState& state, BundleInfo info = BundleInfo::main(), QWidget* parent = nullptr);

    // The outcome of the last export; empty for none (a successful export leaves none).
    const QString& message() const { return m_message; }
    // From the confirmed save panel until the file is written or has failed.
    bool exporting() const { return m_exporting; }

signals:
    void exportingChanged(bool exporting);

private:
    void exportLogs();
    static QCoro::Task<void> chooseAndExport(QPointer<LogSettingsView> page);
    // Outlives the page: it writes the file even when the window closes meanwhile.
    static QCoro::Task<void> runExport(QPointer<LogSettingsView> page, QPointer<AppState> state, QString path,
                                       BundleInfo info);
    void setMessage(const QString& message);
    void setExporting(bool exporting);

    AppState& m_state;
    const BundleInfo m_info;
    QString m_message;
    bool m_exporting = false;
    // Between the button and the panel's answer, so that a second click shows no second panel.
    bool m_choosing = false;
    StyledButton* m_exportButton;
    SettingsNotice* m_notice;
};

} // namespace pelmora
