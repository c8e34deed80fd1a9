/*
 * Hosts one form in a window sized by its layout, and turns close requests and loss of activation
 * into callbacks instead of hiding itself.
 */
#include "quickadd/QuickAddPanel.h"

#include "quickadd/FormHost.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWindow>

namespace pelmora {

QuickAddPanel::QuickAddPanel()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("quick-add"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel follows the form's size as its rows come and go.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void QuickAddPanel::setForm(QWidget* form)
{
    replaceHostedForm(*this, m_form, form);
}

void QuickAddPanel::dropStaleFocus()
{
    // destroy() drops only the native window: the widget, its layout and the form stay, and the
    // next show() creates a new one.
    if (!isVisible() && windowHandle() && QGuiApplication::focusWindow() == windowHandle())
        destroy();
}

void QuickAddPanel::closeEvent(QCloseEvent* event)
{
    event->ignore();
    // Called through a copy, so the callback may replace or clear closeRequested while it runs.
    if (const std::function<void()> request = closeRequested)
        request();
}

void QuickAddPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        if (const std::function<void()> callback = deactivated)
            callback();
    }
}

} // namespace pelmora
