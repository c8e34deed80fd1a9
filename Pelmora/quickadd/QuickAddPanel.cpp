#include "quickadd/QuickAddPanel.h"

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
    if (m_form == form)
        return;
    if (m_form) {
        layout()->removeWidget(m_form);
        // Later: the old form may be the one whose callback got us here.
        m_form->hide();
        m_form->deleteLater();
    }
    m_form = form;
    if (m_form) {
        m_form->setParent(this);
        layout()->addWidget(m_form);
        m_form->show();
    }
}

void QuickAddPanel::dropStaleFocus()
{
    if (!isVisible() && windowHandle() && QGuiApplication::focusWindow() == windowHandle())
        destroy();
}

void QuickAddPanel::closeEvent(QCloseEvent* event)
{
    event->ignore();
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
