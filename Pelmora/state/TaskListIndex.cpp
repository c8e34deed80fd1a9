#include "state/TaskListIndex.h"

#include "model/TaskLists.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

using veltrum::Instant;
using veltrum::ListSelection;
using veltrum::TodoFile;
using veltrum::TodoTask;

namespace {

// The packed key of a task whose day or time texts have unusual shapes: compared field by field instead.
constexpr quint64 unusualShape = ~quint64(0);

// The digits of `text` as one number, or -1 unless it has exactly that length, `separator` at the given
// positions and ASCII digits elsewhere.
int indexDigits(const QString& text, qsizetype length, qsizetype sep1, qsizetype sep2, QChar separator)
{
    if (text.size() != length)
        return -1;
    int value = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text[i];
        if (i == sep1 || i == sep2) {
            if (c != separator)
                return -1;
        } else if (c >= u'0' && c <= u'9') {
            value = value * 10 + (c.unicode() - u'0');
        } else {
            return -1;
        }
    }
    return value;
}

// For "DDDD-DD-DD" days and "DD:DD" times text order is numeric order. The stand-ins of missing values
// ("9999" for the day, "99" for the time) are prefixes of some real texts, so real texts get odd codes and
// the stand-ins the even code just below the first text they prefix.
quint64 indexPacked(const TodoTask& task)
{
    quint64 day = 9999ull * 10000 * 2;
    if (task.due) {
        const int digits = indexDigits(*task.due, 10, 4, 7, u'-');
        if (digits < 0)
            return unusualShape;
        day = quint64(digits) * 2 + 1;
    }
    quint64 time = 9900ull * 2;
    if (task.dueTime) {
        const int digits = indexDigits(*task.dueTime, 5, 2, 2, u':');
        if (digits < 0)
            return unusualShape;
        time = quint64(digits) * 2 + 1;
    }
    return (quint64(task.done) << 50) | (day << 17) | (time << 2) |
           quint64(veltrum::TaskLists::priorityRank(task.priority));
}

// Sorts positions by `precedes`, stable. Outside Completed most comparisons are one integer compare on
// the packed fields, kept beside the position.
template <typename Precedes>
void indexSortPositions(QList<qsizetype>& order, const std::vector<TaskListIndex::Facts>& facts, bool packedFirst,
                        Precedes precedes)
{
    struct Keyed {
        quint64 packed;
        qsizetype position;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(order.size()));
    for (const qsizetype position : std::as_const(order))
        keyed.push_back(Keyed{packedFirst ? facts[size_t(position)].packed : unusualShape, position});
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.packed != unusualShape && b.packed != unusualShape && a.packed != b.packed)
            return a.packed < b.packed;
        return precedes(facts[size_t(a.position)], facts[size_t(b.position)]);
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        order[qsizetype(i)] = keyed[i].position;
}

} // namespace

TaskListIndex::Facts TaskListIndex::Facts::of(const TodoTask& task)
{
    return Facts{task.id,        task.createdAt, task.doneAt,        task.due, task.dueTime, task.projectId,
                 task.priority, task.done,      indexPacked(task)};
}

bool TaskListIndex::Facts::sameAs(const TodoTask& task) const
{
    return id == task.id && done == task.done && priority == task.priority && createdAt == task.createdAt &&
           doneAt == task.doneAt && projectId == task.projectId && due == task.due && dueTime == task.dueTime;
}

void TaskListIndex::clear()
{
    m_built = false;
    m_facts.clear();
    m_facts.shrink_to_fit();
    m_order.clear();
    m_counts = ListCounts();
    m_lastUpdate = LastUpdate::none;
}

bool TaskListIndex::belongs(const Facts& task) const
{
    return veltrum::TaskLists::Rules::belongs(task, m_list, m_todayKey, m_now, m_calendar);
}

bool TaskListIndex::precedes(const Facts& a, const Facts& b) const
{
    if (m_list.kind() == ListSelection::Kind::completed)
        return veltrum::TaskLists::Rules::precedesCompleted(a, b);
    // Outside Completed most comparisons are one integer compare of the packed fields.
    if (a.packed != unusualShape && b.packed != unusualShape) {
        if (a.packed != b.packed)
            return a.packed < b.packed;
        return veltrum::TaskLists::Rules::compareCreation(a, b) < 0;
    }
    return veltrum::TaskLists::Rules::precedesOpenFirst(a, b);
}

void TaskListIndex::count(const Facts& task, int sign)
{
    if (task.done) {
        m_counts.completed += sign;
        return;
    }
    if (!task.due)
        m_counts.inbox += sign;
    else if (*task.due > m_todayKey)
        m_counts.upcoming += sign;
    else
        m_counts.today += sign;
    if (task.projectId) {
        auto it = m_counts.projects.find(*task.projectId);
        if (it == m_counts.projects.end())
            it = m_counts.projects.insert(*task.projectId, 0);
        *it += sign;
        // As a count worked out afresh: projects without open tasks have no entry.
        if (*it == 0)
            m_counts.projects.erase(it);
    }
}

void TaskListIndex::rebuild(const TodoFile& file)
{
    m_facts.clear();
    m_facts.reserve(size_t(file.tasks.size()));
    m_counts = ListCounts();
    QList<qsizetype> order;
    for (qsizetype i = 0; i < file.tasks.size(); ++i) {
        m_facts.push_back(Facts::of(file.tasks.at(i)));
        count(m_facts.back(), +1);
        if (belongs(m_facts.back()))
            order.append(i);
    }
    // Stable, so that duplicate ids (never in valid data) keep file order as the list rules do.
    indexSortPositions(order, m_facts, m_list.kind() != ListSelection::Kind::completed,
                       [this](const Facts& a, const Facts& b) { return precedes(a, b); });
    m_order = std::move(order);
    m_built = true;
    m_lastUpdate = LastUpdate::rebuilt;
}

void TaskListIndex::removeFromOrder(qsizetype position)
{
    const Facts& facts = m_facts[size_t(position)];
    auto it = std::lower_bound(m_order.begin(), m_order.end(), position, [&](qsizetype entry, qsizetype) {
        return precedes(m_facts[size_t(entry)], facts);
    });
    // Equal neighbours exist only for duplicate ids; look among them, and anywhere as a last resort.
    while (it != m_order.end() && *it != position && !precedes(facts, m_facts[size_t(*it)]))
        ++it;
    if (it == m_order.end() || *it != position)
        it = std::find(m_order.begin(), m_order.end(), position);
    if (it != m_order.end())
        m_order.erase(it);
}

void TaskListIndex::insertIntoOrder(qsizetype position)
{
    const Facts& facts = m_facts[size_t(position)];
    // After its equals, as the stable sort of a rebuild places a later position.
    auto it = std::upper_bound(m_order.begin(), m_order.end(), position, [&](qsizetype, qsizetype entry) {
        const Facts& other = m_facts[size_t(entry)];
        if (precedes(facts, other))
            return true;
        return !precedes(other, facts) && position < entry;
    });
    m_order.insert(it, position);
}

void TaskListIndex::update(const ListSelection& list, const TodoFile& file, Instant now,
                           const veltrum::Calendar& calendar)
{
    const QString todayKey = veltrum::TaskLists::dayKey(now, calendar);
    m_now = now;
    if (!m_built || todayKey != m_todayKey) {
        m_list = list;
        m_todayKey = todayKey;
        m_calendar = calendar;
        rebuild(file);
        return;
    }
    // The facts and the counts hold for every list: another list keeps them (brought up to date below
    // without the old order) and only its order is made anew.
    const bool keepOrder = list == m_list;
    if (!keepOrder) {
        m_list = list;
        m_order.clear();
    }
    const auto orderAnew = [this] {
        QList<qsizetype> order;
        for (qsizetype i = 0; i < qsizetype(m_facts.size()); ++i) {
            if (belongs(m_facts[size_t(i)]))
                order.append(i);
        }
        indexSortPositions(order, m_facts, m_list.kind() != ListSelection::Kind::completed,
                           [this](const Facts& a, const Facts& b) { return precedes(a, b); });
        m_order = std::move(order);
        m_lastUpdate = LastUpdate::rebuilt;
    };

    const QList<TodoTask>& tasks = file.tasks;
    const qsizetype oldSize = qsizetype(m_facts.size());
    const qsizetype newSize = tasks.size();
    const qsizetype shorter = std::min(oldSize, newSize);
    // Unchanged ids at both ends; between them tasks came, went or moved.
    qsizetype prefix = 0;
    while (prefix < shorter && m_facts[size_t(prefix)].id == tasks.at(prefix).id)
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           m_facts[size_t(oldSize - 1 - suffix)].id == tasks.at(newSize - 1 - suffix).id)
        ++suffix;
    const qsizetype oldMiddleEnd = oldSize - suffix;
    const qsizetype newMiddleEnd = newSize - suffix;

    // Positions (old numbering) whose fields changed at the ends.
    std::vector<qsizetype> changed;
    for (qsizetype i = 0; i < prefix; ++i) {
        if (!m_facts[size_t(i)].sameAs(tasks.at(i)))
            changed.push_back(i);
    }
    for (qsizetype i = oldMiddleEnd; i < oldSize; ++i) {
        if (!m_facts[size_t(i)].sameAs(tasks.at(i - oldSize + newSize)))
            changed.push_back(i);
    }
    const qsizetype moved = (oldMiddleEnd - prefix) + (newMiddleEnd - prefix) + qsizetype(changed.size());
    if (moved == 0) {
        m_lastUpdate = LastUpdate::unchanged;
        if (!keepOrder)
            orderAnew();
        return;
    }
    // Each moved task costs a shift of the order; past a few hundred a fresh sort is cheaper.
    if (moved > std::max<qsizetype>(256, newSize / 64)) {
        rebuild(file);
        return;
    }

    // Out with the old: changed tasks at the ends and every task of the old middle.
    const auto leave = [this, keepOrder](qsizetype position) {
        count(m_facts[size_t(position)], -1);
        if (keepOrder && belongs(m_facts[size_t(position)]))
            removeFromOrder(position);
    };
    for (qsizetype position : changed)
        leave(position);
    for (qsizetype position = prefix; position < oldMiddleEnd; ++position)
        leave(position);

    // Renumber what stays after the middle, then swap the middle's facts.
    const qsizetype shift = newSize - oldSize;
    if (shift != 0) {
        for (qsizetype& entry : m_order) {
            if (entry >= oldMiddleEnd)
                entry += shift;
        }
    }
    m_facts.erase(m_facts.begin() + prefix, m_facts.begin() + oldMiddleEnd);
    std::vector<Facts> middle;
    middle.reserve(size_t(newMiddleEnd - prefix));
    for (qsizetype position = prefix; position < newMiddleEnd; ++position)
        middle.push_back(Facts::of(tasks.at(position)));
    m_facts.insert(m_facts.begin() + prefix, std::make_move_iterator(middle.begin()),
                   std::make_move_iterator(middle.end()));

    // In with the new.
    const auto enter = [this, &tasks, keepOrder](qsizetype position) {
        m_facts[size_t(position)] = Facts::of(tasks.at(position));
        count(m_facts[size_t(position)], +1);
        if (keepOrder && belongs(m_facts[size_t(position)]))
            insertIntoOrder(position);
    };
    for (qsizetype position : changed)
        enter(position >= oldMiddleEnd ? position + shift : position);
    for (qsizetype position = prefix; position < newMiddleEnd; ++position)
        enter(position);
    m_lastUpdate = LastUpdate::incremental;
    if (!keepOrder)
        orderAnew();
}

} // namespace pelmora
