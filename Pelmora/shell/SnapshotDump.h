#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

class QWidget;

namespace pelmora::SnapshotDump {

// Views deeper than this are left out of a dump (depths 0 to 15 appear).
inline constexpr int maxDepth = 15;

// A number in its shortest round-trip form, always with a fraction: "0.0", "1180.0", "0.5", "-3.0".
QString number(double value);
// "(x, y, width, height)".
QString frame(const QRectF& rect);
// Two blanks per depth, the type name, " frame=" and the frame in the parent's coordinates.
QString viewLine(const QString& typeName, const QRectF& frame, int depth);
// The role's name and the name and value that are not empty, joined by " | ".
QString accessibilityLine(const QString& role, const QString& name, const QString& value, int depth);

// The dump of a view tree below its title line: each widget (hidden ones included) with its own
// accessibility element and that element's children, then its child widgets, depth first. An element
// listed once is not listed again.
QStringList treeLines(const QWidget* root);
// The whole dump: "Selected fixture task: " with the title (or "none"), then the tree; line feeds between
// lines, none at the end.
QString dump(const QString& selectedTaskTitle, const QWidget* root);

} // namespace pelmora::SnapshotDump
