/*
 * Gives the task editing widgets their own accessibility interfaces. Qt hands the factory an
 * object with a class name, and the factory answers with the matching wrapper or null. The
 * wrappers keep no copies: names, values and the selection are read from the widget at each query.
 * Their press actions call the button's click(), so they take the same path as a mouse click.
 */
#include "editing/EditingAccessibility.h"

#include "editing/DisclosureHeading.h"
#include "editing/PriorityControl.h"
#include "editing/SubtaskRow.h"
#include "editing/TaskTitleEditor.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace pelmora {

namespace {

// Name and value are computed by the heading, so they follow its open state; other texts come from
// QAccessibleWidget.
class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(DisclosureHeading* heading) : QAccessibleWidget(heading, QAccessible::Button) {}

    // The cast holds because the constructor takes nothing but a DisclosureHeading; the casts in
    // the wrappers below rest on the same rule.
    DisclosureHeading* heading() const { return static_cast<DisclosureHeading*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return heading()->accessibleLabel();
        if (t == QAccessible::Value)
            return heading()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    // This replaces the base class's list, so pressing is the one action offered.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // click() does nothing on a disabled button; on an enabled one it leads to clicked(),
        // which clears the focus elsewhere and asks the owner to toggle.
        if (name == pressAction())
            heading()->click();
    }
};

class SegmentAccessible : public QAccessibleWidget {
public:
    explicit SegmentAccessible(PrioritySegment* segment) : QAccessibleWidget(segment, QAccessible::Button) {}

    PrioritySegment* segment() const { return static_cast<PrioritySegment*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return segment()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        // Starting from the base state keeps flags such as focused and disabled; the selection is
        // added on top.
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = segment()->isSelected();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            segment()->click();
    }
};

// Adds just the grouping role; the name is left to the base class, which takes it from the
// widget's accessible name.
class GroupAccessible : public QAccessibleWidget {
public:
    explicit GroupAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}
};

class TitleButtonAccessible : public QAccessibleWidget {
public:
    explicit TitleButtonAccessible(TaskTitleButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    TaskTitleButton* button() const { return static_cast<TaskTitleButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // The title is reported as the value, while the name stays with the base class.
        if (t == QAccessible::Value)
            return button()->title();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            button()->click();
    }
};

// The subtask's title: read as static text, with the row's edit action under its translated name.
class SubtaskTitleAccessible : public QAccessibleWidget {
public:
    explicit SubtaskTitleAccessible(SubtaskTitle* title) : QAccessibleWidget(title, QAccessible::StaticText) {}

    SubtaskTitle* title() const { return static_cast<SubtaskTitle*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return title()->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {title()->editActionName()}; }
    // The names are already translated.
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        // The action is known by the text that editActionName() returns, so the list above and
        // this test must use the same source. Other names are ignored.
        if (name == title()->editActionName())
            title()->requestEdit();
    }
};

// Qt asks for the class names up the inheritance chain, so null lets it go on to a base class or
// another factory.
QAccessibleInterface* editingFactory(const QString& className, QObject* object)
{
    // These strings are meta-object names, namespace included. A class renamed or moved without
    // its string here would lose its wrapper and fall back to what Qt finds for its base class.
    if (className == QLatin1String("pelmora::DisclosureHeading"))
        return new HeadingAccessible(static_cast<DisclosureHeading*>(object));
    if (className == QLatin1String("pelmora::PrioritySegment"))
        return new SegmentAccessible(static_cast<PrioritySegment*>(object));
    if (className == QLatin1String("pelmora::PriorityControl"))
        return new GroupAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("pelmora::TaskTitleButton"))
        return new TitleButtonAccessible(static_cast<TaskTitleButton*>(object));
    if (className == QLatin1String("pelmora::SubtaskTitle"))
        return new SubtaskTitleAccessible(static_cast<SubtaskTitle*>(object));
    return nullptr;
}

} // namespace

void installEditingAccessibility()
{
    // The static's initialiser runs on the first call and not again, so every widget constructor
    // can call this function without keeping track.
    static const bool installed = [] {
        QAccessible::installFactory(editingFactory);
        return true;
    }();
    (void)installed;
}

} // namespace pelmora
