/*
 * Keeps the selected and hover state of a painted button and exposes the selection to
 * accessibility clients. Constructing a button makes sure the accessible factory is installed, and
 * the object it creates reads text and state from the button on demand. Both setters return early
 * on an unchanged value, so repaints and notifications follow real changes only.
 */
#include "window/SelectableButton.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace pelmora {

namespace {

class SelectableButtonAccessible : public QAccessibleWidget {
public:
    explicit SelectableButtonAccessible(SelectableButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        // A name found by the base class wins; the button's text only fills a gap.
        if (kind == QAccessible::Name && text.isEmpty())
            text = button()->text();
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isSelected();
        return state;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override
    {
        // Pressing goes through click(), so the same clicked() handlers run as for the pointer.
        if (name == pressAction()) {
            if (button()->isEnabled())
                button()->click();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    SelectableButton* button() const { return static_cast<SelectableButton*>(widget()); }
};

QAccessibleInterface* selectableButtonFactory(const QString& className, QObject* object)
{
    Q_UNUSED(className);
    // The cast matches subclasses too; null leaves other objects to Qt's remaining factories.
    if (auto* button = qobject_cast<SelectableButton*>(object))
        return new SelectableButtonAccessible(button);
    return nullptr;
}

void installFactoryOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(selectableButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

SelectableButton::SelectableButton(QWidget* parent) : QAbstractButton(parent)
{
    installFactoryOnce();
    setAttribute(Qt::WA_Hover);
    // Tab focus without click focus: clicking a row leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
}

void SelectableButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
    if (QAccessible::isActive()) {
        // This marks which flag changed, not its new value; clients read that from state(), so
        // m_selected is stored first.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void SelectableButton::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
}

void SelectableButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void SelectableButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

// Clears hover here too, so that a button hidden under the pointer is not still hovered when shown
// again.
void SelectableButton::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    setHovering(false);
}

} // namespace pelmora
