/*
 * Lets undo walk back through task, project and tag deletions, newest first. Each add appends to
 * its kind's list and to the shared m_order, and each take removes the last entry of that kind
 * from both. newestKind tells which take keeps to the overall order. A helper finds a free name
 * for a restored tag or value.
 */
#include "state/DeletionHistory.h"

#include "model/TagRules.h"
#include "support/Text.h"

namespace pelmora {

namespace {

// The longest tag or value name, in user-perceived characters.
constexpr qsizetype maximumNameLength = 32;

} // namespace

void DeletionHistory::addTask(TaskDeletion deletion)
{
    m_tasks.append(std::move(deletion));
    m_order.append(DeletionKind::task);
    if (m_tasks.size() > taskLimit) {
        m_tasks.removeFirst();
        // The first task entry belongs to the record just dropped, as both lists keep tasks in the
        // same order.
        m_order.removeAt(m_order.indexOf(DeletionKind::task));
    }
}

void DeletionHistory::addProject(ProjectDeletion deletion)
{
    m_projects.append(std::move(deletion));
    m_order.append(DeletionKind::project);
}

void DeletionHistory::addTag(TagDeletion deletion)
{
    m_tags.append(std::move(deletion));
    m_order.append(DeletionKind::tag);
}

std::optional<DeletionKind> DeletionHistory::newestKind() const
{
    if (m_order.isEmpty())
        return std::nullopt;
    return m_order.last();
}

std::optional<TaskDeletion> DeletionHistory::takeTask()
{
    if (m_tasks.isEmpty())
        return std::nullopt;
    removeNewest(DeletionKind::task);
    return m_tasks.takeLast();
}

std::optional<ProjectDeletion> DeletionHistory::takeProject()
{
    if (m_projects.isEmpty())
        return std::nullopt;
    removeNewest(DeletionKind::project);
    return m_projects.takeLast();
}

std::optional<TagDeletion> DeletionHistory::takeTag()
{
    if (m_tags.isEmpty())
        return std::nullopt;
    removeNewest(DeletionKind::tag);
    return m_tags.takeLast();
}

void DeletionHistory::clear()
{
    m_order.clear();
    m_tasks.clear();
    m_projects.clear();
    m_tags.clear();
    m_redoneTasks.clear();
}

void DeletionHistory::removeNewest(DeletionKind kind)
{
    const qsizetype at = m_order.lastIndexOf(kind);
    Q_ASSERT(at >= 0);
    // Q_ASSERT is compiled out of release builds, so the check guards removeAt there.
    if (at >= 0)
        m_order.removeAt(at);
}

QString restoredTagName(const QString& name, const QStringList& among)
{
    if (veltrum::TagRules::validName(name, among))
        return name;
    // Every suffix ends differently, so each name among the others rules out one candidate at most: one
    // of the first among.size() + 1 candidates is free.
    QString candidate;
    // With 3 other names, n runs from 2 to 5, which makes 4 candidates.
    for (qsizetype n = 2; n <= among.size() + 2; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        // A 32-character name keeps 28 before " (2)" and 27 before " (10)".
        candidate = veltrum::Text::prefixGraphemes(name, maximumNameLength - suffix.size()) + suffix;
        if (veltrum::TagRules::validName(candidate, among))
            return candidate;
    }
    return candidate;
}

} // namespace pelmora
