/*
 * Shows the log page and exports the logs to a file the user picks. A click passes through
 * exportLogs() to chooseAndExport(), which waits for the save panel and then starts runExport() to
 * wait for the writing. Both are static coroutines that hold the page weakly and test it after
 * each wait. m_choosing and m_exporting cover the two waits in turn, so one export runs at a time
 * for a page.
 */
#include "settings/LogSettingsView.h"

#include "platform/Dialogs.h"
#include "platform/L10n.h"
#include "settings/SettingsButtonStyle.h"
#include "settings/SettingsNotice.h"
#include "settings/SettingsPageHeader.h"
#include "state/AppState.h"
#include "state/DiagnosticsExport.h"
#include "ui/StyledButton.h"
#include "ui/Theme.h"

#include <QVBoxLayout>

namespace pelmora {

LogSettingsView::LogSettingsView(AppState& state, BundleInfo info, QWidget* parent)
    : QScrollArea(parent), m_state(state), m_info(std::move(info))
{
    setObjectName(QStringLiteral("logSettingsView"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("logSettingsContent"));
    content->setAutoFillBackground(true);
    Theme::setColor(content, QPalette::Window, Theme::window());
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);

    layout->addWidget(new SettingsPageHeader(QStringLiteral("Logs & diagnostics"),
                                             QStringLiteral("Logs stay on this device. No automatic upload.")));

    m_exportButton = new StyledButton(SettingsButtonStyle::shared(SettingsButtonStyle::Kind::secondary));
    m_exportButton->setObjectName(QStringLiteral("exportLogsButton"));
    L10n::setStaticText(m_exportButton, QStringLiteral("Export logs"));
    connect(m_exportButton, &StyledButton::clicked, this, &LogSettingsView::exportLogs);
    layout->addWidget(m_exportButton, 0, Qt::AlignLeft);

    m_notice = new SettingsNotice(QString(), QStringLiteral("info.circle"), false);
    m_notice->setObjectName(QStringLiteral("logsMessage"));
    m_notice->hide();
    layout->addWidget(m_notice);

    setWidget(content);
}

void LogSettingsView::exportLogs()
{
    if (m_exporting || m_choosing)
        return;
    chooseAndExport(QPointer<LogSettingsView>(this));
}

// The first part runs before the call returns, so m_choosing is set before another click can
// arrive.
QCoro::Task<void> LogSettingsView::chooseAndExport(QPointer<LogSettingsView> page)
{
    page->m_choosing = true;
    const std::optional<QString> path =
        co_await Dialogs::standard().savePanel(QString(), DiagnosticsExport::proposedName, FileType::jsonLines());
    if (!page)
        co_return;
    page->m_choosing = false;
    // Cancelling is no outcome: an earlier message stays.
    if (!path || path->isEmpty() || page->m_exporting)
        co_return;
    // Clears the outcome of an earlier export, so a failure shown later belongs to this one.
    page->setMessage(QString());
    page->setExporting(true);
    runExport(page, QPointer<AppState>(&page->m_state), *path, page->m_info);
}

// Path and info are taken by value because they must live in the coroutine's frame while the write
// is pending. The state is held weakly, like the page, since either may go during the wait.
QCoro::Task<void> LogSettingsView::runExport(QPointer<LogSettingsView> page, QPointer<AppState> state, QString path,
                                             BundleInfo info)
{
    DiagnosticsExport::Options options;
    options.info = std::move(info);
    const bool written = co_await DiagnosticsExport::write(state, path, options);
    if (!page)
        co_return;
    // Only a failure is reported. The message is set before the exporting flag drops, so a
    // listener to exportingChanged() already finds the final outcome.
    if (!written)
        page->setMessage(L10n::tr(QStringLiteral("Operation failed. Try again.")));
    page->setExporting(false);
}

void LogSettingsView::setMessage(const QString& message)
{
    m_message = message;
    m_notice->setText(message);
    m_notice->setVisible(!message.isEmpty());
}

// Repeating the current value does nothing, so the signal marks real changes only. The flag and
// the button are updated before it is emitted.
void LogSettingsView::setExporting(bool exporting)
{
    if (m_exporting == exporting)
        return;
    m_exporting = exporting;
    m_exportButton->setEnabled(!exporting);
    emit exportingChanged(exporting);
}

} // namespace pelmora
