/*
 * Wraps one replaceable content widget in a window that outlives closing, and turns Qt's show and
 * hide events into shown() and hidden(). The two event handlers share m_open, so the signals
 * alternate: a second show without a hide between them emits nothing. The locale is set at
 * construction and again at each language change.
 */
#include "shell/MainWindowHost.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "platform/WindowActivation.h"
#include "ui/KeyboardFocusVisibility.h"

#include <QHideEvent>
#include <QShowEvent>

namespace pelmora {

MainWindowHost::MainWindowHost(bool development, bool launchCompleted, QWidget* parent)
    : QMainWindow(parent), m_launchCompleted(launchCompleted)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(title(development));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(defaultSize);
    keyboardFocusScope(this);
    applyLocale();
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &MainWindowHost::applyLocale);
}

QString MainWindowHost::title(bool development)
{
    return development ? QStringLiteral("Pelmora Dev") : QStringLiteral("Pelmora");
}

void MainWindowHost::setContent(QWidget* content)
{
    // Passing the present content again must stop here, because the next step would delete the
    // very widget being installed.
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    content->setMinimumSize(minimumContentSize);
    setCentralWidget(content);
}

void MainWindowHost::setLaunchCompleted(bool completed)
{
    // An unchanged value emits nothing, so listeners hear only real changes.
    if (m_launchCompleted == completed)
        return;
    m_launchCompleted = completed;
    emit launchCompletedChanged(completed);
}

void MainWindowHost::showMainWindow()
{
    // Clears the minimised bit alone, so a maximised window comes back maximised.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    WindowActivation::bringForward(this);
}

void MainWindowHost::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Restoring from the dock or the task bar shows the window again without it having been closed.
    if (m_open)
        return;
    // Set before the signal, so a slot that causes another show event does not make shown() fire
    // twice.
    m_open = true;
    emit shown();
}

void MainWindowHost::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // A minimised window sends a spontaneous hide but stays open.
    if (!m_open || isVisible())
        return;
    m_open = false;
    emit hidden();
}

void MainWindowHost::applyLocale()
{
    setLocale(L10n::locale());
}

} // namespace pelmora
