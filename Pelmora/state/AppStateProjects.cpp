/*
 * Edits the projects in m_file. Each edit checks canEdit() and its arguments, changes
 * m_file.projects, announces fileChanged and ends with markChanged(); a rename, recolouring or
 * move that would alter nothing returns before touching the file. Display position comes from the
 * order field and not from the place in m_file.projects, which is why moves work on the sorted
 * list and then renumber it.
 */
#include "state/AppState.h"

#include "state/StorageText.h"
#include "support/Text.h"

#include <algorithm>
#include <limits>

namespace pelmora {

using veltrum::Project;
using veltrum::Uuid;

namespace {

// Trimmed first so that outer blanks don't use up the allowed length, and again because the clamp
// may cut right after a space. Callers refuse an empty result.
QString trimmedName(const QString& name)
{
    return veltrum::Text::trimmed(StorageText::clampName(veltrum::Text::trimmed(name)));
}

// The index holds only for the list passed in: one found in the sorted list must not be used on
// m_file.projects.
qsizetype indexOf(const QList<Project>& projects, const Uuid& id)
{
    for (qsizetype i = 0; i < projects.size(); ++i) {
        if (projects.at(i).id == id)
            return i;
    }
    return -1;
}

QList<Uuid> idsOf(const QList<Project>& projects)
{
    QList<Uuid> ids;
    ids.reserve(projects.size());
    for (const Project& project : projects)
        ids.append(project.id);
    return ids;
}

} // namespace

bool AppState::renameProject(const Uuid& id, const QString& name)
{
    const QString trimmed = trimmedName(name);
    if (!canEdit() || trimmed.isEmpty())
        return false;
    const qsizetype index = indexOf(m_file.projects, id);
    if (index < 0)
        return false;
    // An unchanged name counts as success, but causes no notification and no save.
    if (m_file.projects.at(index).name == trimmed)
        return true;
    m_file.projects[index].name = trimmed;
    notifyWritten(Aspect::data, &AppState::fileChanged);
    markChanged();
    return true;
}

std::optional<Uuid> AppState::addProject(const QString& name, const std::optional<QString>& color)
{
    const QString trimmed = trimmedName(name);
    if (!canEdit() || trimmed.isEmpty())
        return std::nullopt;
    // Without a usable colour the project count picks one, wrapping around: with 7 projects and a
    // palette of 5, index 7 % 5 = 2.
    const QStringList& palette = Project::palette();
    // Exact text: a palette colour in lower case is not a palette colour.
    const QString chosen =
        color && palette.contains(*color) ? *color : palette.at(m_file.projects.size() % palette.size());

    qint64 order = 0;
    if (!m_file.projects.isEmpty()) {
        const qint64 highest =
            std::max_element(m_file.projects.cbegin(), m_file.projects.cend(), [](const Project& a, const Project& b) {
                return a.order < b.order;
            })->order;
        // Orders 0, 4 and 2 give the new project 5. At the largest qint64 the addition would
        // overflow, which is undefined for signed integers.
        if (highest < std::numeric_limits<qint64>::max()) {
            order = highest + 1;
        } else {
            // No room above the highest order (an imported file): number the list afresh in display order
            // and append after it.
            QList<Project> sorted = sortedProjects();
            // Three projects become 0, 1 and 2, so the new one gets 3.
            for (qsizetype i = 0; i < sorted.size(); ++i)
                sorted[i].order = i;
            m_file.projects = sorted;
            order = sorted.size();
        }
    }

    const Project project{Uuid::generate(), trimmed, chosen, order};
    m_file.projects.append(project);
    notifyWritten(Aspect::data, &AppState::fileChanged);
    // Selected only once it is in the list, so the id already names an existing project.
    selectProject(project.id);
    markChanged();
    return project.id;
}

void AppState::recolorProject(const Uuid& id, const QString& color)
{
    // Unlike addProject, an unknown colour is ignored, not replaced by a palette choice.
    if (!canEdit() || !Project::palette().contains(color))
        return;
    const qsizetype index = indexOf(m_file.projects, id);
    if (index < 0 || m_file.projects.at(index).color == color)
        return;
    m_file.projects[index].color = color;
    notifyWritten(Aspect::data, &AppState::fileChanged);
    markChanged();
}

bool AppState::moveProject(const Uuid& id, const Uuid& target, bool after)
{
    // A project can't be its own target: takeAt below would remove it, and the second lookup would
    // give -1.
    if (!canEdit() || id == target)
        return false;
    const QList<Project> current = sortedProjects();
    QList<Project> moved = current;
    const qsizetype from = indexOf(moved, id);
    if (from < 0 || indexOf(moved, target) < 0)
        return false;
    const Project project = moved.takeAt(from);
    // Looked up again because the removal shifts later entries. Moving A after C in A B C D leaves
    // B C D, finds C at 1 and inserts at 2: B C A D.
    const qsizetype at = indexOf(moved, target);
    moved.insert(after ? at + 1 : at, project);
    // Already there: gaps and ties in the orders stay as they are.
    if (idsOf(moved) == idsOf(current))
        return true;
    for (qsizetype i = 0; i < moved.size(); ++i)
        moved[i].order = i;
    m_file.projects = moved;
    notifyWritten(Aspect::data, &AppState::fileChanged);
    markChanged();
    return true;
}

bool AppState::moveProject(const Uuid& id, int offset)
{
    const QList<Project> sorted = sortedProjects();
    const qsizetype position = indexOf(sorted, id);
    if (position < 0)
        return false;
    // Added in 64 bits, so an extreme offset is rejected by the range check and doesn't wrap.
    const qint64 destination = qint64(position) + qint64(offset);
    if (destination < 0 || destination >= sorted.size())
        return false;
    // Moving down lands after the project at the destination, moving up before it: in A B C D, C
    // with offset -2 goes before A, giving C A B D. Offset 0 names the project itself and returns
    // false.
    return moveProject(id, sorted.at(qsizetype(destination)).id, offset > 0);
}

} // namespace pelmora
