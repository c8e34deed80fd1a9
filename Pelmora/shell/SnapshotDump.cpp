/*
 * Writes a widget tree and its accessibility elements as indented lines of text. dump() puts a
 * title line above what treeLines() collects with a TreeWriter, which walks the widgets and, below
 * each, its accessibility elements. One set of visited elements serves the entire walk. The line
 * formats are free functions that the walk calls.
 */
#include "shell/SnapshotDump.h"

#include <QAccessible>
#include <QMetaEnum>
#include <QSet>
#include <QWidget>
#include <charconv>

namespace pelmora::SnapshotDump {

namespace {

QString indent(int depth)
{
    return QString(2 * depth, QLatin1Char(' '));
}

QString roleName(QAccessible::Role role)
{
    // A role without an enumerator has no key and is written as its number.
    const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return key != nullptr ? QString::fromLatin1(key) : QString::number(int(role));
}

QString typeName(const QWidget* widget)
{
    // Qt reports the nearest class with Q_OBJECT, so a subclass without the macro appears under
    // its base's name. "pelmora::TaskListHeader" becomes "TaskListHeader".
    QString name = QString::fromLatin1(widget->metaObject()->className());
    const qsizetype separator = name.lastIndexOf(QStringLiteral("::"));
    return separator >= 0 ? name.mid(separator + 2) : name;
}

class TreeWriter {
public:
    QStringList lines;

    void view(const QWidget* widget, int depth)
    {
        if (depth > maxDepth)
            return;
        // A window's own geometry is on the screen; as the content it fills itself.
        const QRect frame = widget->isWindow() ? QRect(QPoint(0, 0), widget->size()) : widget->geometry();
        lines.append(viewLine(typeName(widget), QRectF(frame), depth));
        // The element's whole subtree is listed before any child widget is viewed. A child's
        // element reached this way is already marked, so the child's own frame line later has no
        // element line below it.
        accessible(QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget)), depth + 1);
        for (QObject* child : widget->children())
            if (auto* childWidget = qobject_cast<QWidget*>(child))
                view(childWidget, depth + 1);
    }

private:
    void accessible(QAccessibleInterface* element, int depth)
    {
        if (element == nullptr || !element->isValid() || depth > maxDepth)
            return;
        const QAccessible::Id id = QAccessible::uniqueId(element);
        if (m_visited.contains(id))
            return;
        // Marked before its children are visited, so an element that leads back to itself cannot
        // cause endless recursion.
        m_visited.insert(id);
        lines.append(accessibilityLine(roleName(element->role()), element->text(QAccessible::Name),
                                       element->text(QAccessible::Value), depth));
        const int count = element->childCount();
        for (int i = 0; i < count; ++i)
            accessible(element->child(i), depth + 1);
    }

    QSet<QAccessible::Id> m_visited;
};

} // namespace

QString number(double value)
{
    // The shortest form of a double needs at most 24 characters, so the buffer fits every value.
    // to_chars writes no terminating zero; result.ptr marks the end.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 1180 arrives as "1180" and gains ".0"; "0.5", "1e+30", "inf" and "nan" stay as they are.
    const bool hasFraction = text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('e')) ||
                             text.contains(QLatin1String("inf")) || text.contains(QLatin1String("nan"));
    if (!hasFraction)
        text += QStringLiteral(".0");
    return text;
}

QString frame(const QRectF& rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

QString viewLine(const QString& typeName, const QRectF& rect, int depth)
{
    return indent(depth) + typeName + QStringLiteral(" frame=") + frame(rect);
}

QString accessibilityLine(const QString& role, const QString& name, const QString& value, int depth)
{
    // Qt cannot tell an absent text from an empty one: a part shows when it is not empty.
    QStringList parts{role};
    if (!name.isEmpty())
        parts.append(name);
    if (!value.isEmpty())
        parts.append(value);
    return indent(depth) + parts.join(QStringLiteral(" | "));
}

QStringList treeLines(const QWidget* root)
{
    TreeWriter writer;
    if (root != nullptr)
        writer.view(root, 0);
    return writer.lines;
}

QString dump(const QString& selectedTaskTitle, const QWidget* root)
{
    // The title is written as passed; with a null root this line is the whole dump.
    QStringList lines{QStringLiteral("Selected fixture task: ") + selectedTaskTitle};
    lines += treeLines(root);
    return lines.join(QLatin1Char('\n'));
}

} // namespace pelmora::SnapshotDump
