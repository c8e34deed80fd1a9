/*
 * Gives assistive technology its view of the window's own widgets through one factory, which Qt
 * calls with a class name and an object. The interfaces keep no state beyond their widget: names,
 * values, selection and children are read from it at the moment of the question, so a changed row
 * needs no update here. Actions travel the other way, from doAction into the widget's own methods.
 * The factory has to be installed before Qt is first asked about such a widget, because Qt caches
 * the interface it created then.
 */
#include "window/WindowAccessibility.h"

#include "window/CheckCircleButton.h"
#include "window/CompletionProgress.h"
#include "window/ListTitle.h"
#include "window/RowLabel.h"
#include "window/TaskRow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace pelmora {

namespace {

// Children as assistive technology should see them: hidden widgets (a row's hover buttons while the
// pointer is elsewhere) are left out, not merely marked invisible.
QList<QWidget*> shownChildren(const QWidget* widget)
{
    QList<QWidget*> children;
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // isHidden looks at the child's own flag, so a child still counts while only an ancestor
        // is off screen; isVisible would drop it. Windows parented to the widget, such as a
        // dialog, are not part of its content.
        if (child && !child->isWindow() && !child->isHidden())
            children.append(child);
    }
    return children;
}

// The three overrides must share one numbering, since clients go from a child to its index and
// back. Each call rebuilds the list, so an index holds only until a child is shown or hidden.
class ShownChildrenAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return int(shownChildren(widget()).size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = shownChildren(widget());
        // The index counts shown children only: with A, a hidden B and C, index 1 is C and index 2
        // gives null.
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        // An object that is not a widget casts to null, which the list never contains, so it
        // yields -1 just as a hidden child does.
        return int(shownChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object())));
    }
};

// The row: its title as name, and the two actions that stay reachable while the hover buttons are hidden.
class TaskRowAccessible : public ShownChildrenAccessible {
public:
    explicit TaskRowAccessible(TaskRow* row) : ShownChildrenAccessible(row, QAccessible::ListItem) {}

    TaskRow* row() const { return static_cast<TaskRow*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return row()->meta().title;
        return ShownChildrenAccessible::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = ShownChildrenAccessible::state();
        s.selectable = true;
        s.selected = row()->isSelected();
        return s;
    }

    QStringList actionNames() const override
    {
        // The row is asked for its two names here and again in doAction. A name a client fetched
        // earlier therefore works only while the row still returns the same text.
        return QStringList{row()->toggleActionName(), row()->deleteActionName(), pressAction()} +
               ShownChildrenAccessible::actionNames();
    }

    QString localizedActionName(const QString& name) const override
    {
        // Only the press action is a fixed Qt key that needs Qt's translation. The row's own
        // names, and those of the base class, are returned as they stand.
        if (name == pressAction())
            return QAccessibleActionInterface::localizedActionName(name);
        return name;
    }

    QString localizedActionDescription(const QString& name) const override { return localizedActionName(name); }

    void doAction(const QString& name) override
    {
        if (name == row()->toggleActionName())
            row()->toggle();
        else if (name == row()->deleteActionName())
            row()->remove();
        else if (name == pressAction())
            row()->select();
        else
            ShownChildrenAccessible::doAction(name);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

class CheckCircleAccessible : public QAccessibleWidget {
public:
    explicit CheckCircleAccessible(CheckCircleButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<CheckCircleButton*>(widget())->accessibleValue();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return QStringList{pressAction()}; }
    void doAction(const QString& name) override
    {
        auto* button = static_cast<CheckCircleButton*>(widget());
        // isVisible is also false when an ancestor is hidden, so a client holding on to this
        // interface cannot click a button that is not shown. Such a request is dropped without any
        // report.
        if (name == pressAction() && button->isEnabled() && button->isVisible())
            button->click();
    }
};

// The completion line is read as one element; its texts and bar are not separate children.
class CompletionAccessible : public QAccessibleWidget {
public:
    explicit CompletionAccessible(CompletionProgress* progress) : QAccessibleWidget(progress, QAccessible::ProgressBar)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* progress = static_cast<CompletionProgress*>(widget());
        if (t == QAccessible::Name)
            return progress->model().accessibleName;
        if (t == QAccessible::Value)
            return progress->model().accessibleValue;
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// Names are compared with their namespace, as the meta-object reports them, so renaming a class
// silently loses its interface. On null Qt tries the superclass name next, which lets a subclass
// of TaskRow receive the row's interface; the static casts hold in that case too. Qt takes
// ownership of what is returned.
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("pelmora::TaskRow"))
        return new TaskRowAccessible(static_cast<TaskRow*>(object));
    if (className == QLatin1String("pelmora::RowLabel"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    if (className == QLatin1String("pelmora::ListTitle"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Heading);
    if (className == QLatin1String("pelmora::CompletionProgress"))
        return new CompletionAccessible(static_cast<CompletionProgress*>(object));
    if (className == QLatin1String("pelmora::CheckCircleButton"))
        return new CheckCircleAccessible(static_cast<CheckCircleButton*>(object));
    return nullptr;
}

} // namespace

void installWindowAccessibility()
{
    // The initialiser of a function-local static runs on the first call only; later calls find it
    // done.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace pelmora
