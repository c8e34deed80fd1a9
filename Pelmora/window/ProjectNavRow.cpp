#include "window/ProjectNavRow.h"

#include "platform/L10n.h"
#include "ui/Theme.h"

namespace pelmora {

ProjectNavRow::ProjectNavRow(const veltrum::Uuid& projectID, QWidget* parent) : NavRow(parent), m_projectID(projectID)
{
    setObjectName(QStringLiteral("projectRow"));
    setInlineCount(true);
    retranslate();
}

void ProjectNavRow::showProject(const veltrum::Project& project, int count, bool selected)
{
    setDotColor(colorFromHex(project.color));
    setCount(count);
    setSelected(selected);
    if (m_name != project.name || title() != project.name) {
        m_name = project.name;
        setTitle(project.name);
        retranslate();
    }
}

void ProjectNavRow::retranslate()
{
    // Fixed text: no markup can come in with it.
    setToolTip(L10n::tr(QStringLiteral("Drop a task to assign it · Drag to reorder · Select to edit in details")));
    setAccessibleDescription(L10n::format(L10n::tr(QStringLiteral("Drop a task here to assign it to %@")), m_name));
    if (!isDropTargeted())
        setDropLabel(restingDropLabel());
}

} // namespace pelmora
