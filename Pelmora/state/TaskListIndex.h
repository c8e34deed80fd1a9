#pragma once

#include "model/ListSelection.h"
#include "model/TodoFile.h"
#include "model/TodoTask.h"
#include "state/ListCounts.h"
#include "support/Calendar.h"
#include "support/Instant.h"
#include "support/Uuid.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace pelmora {

// The shown list and the sidebar counts, kept up to date across edits instead of being worked out from the
// whole file on every change. It keeps the few fields of each task that decide its lists and its place
// (not the tasks themselves, so holding it never makes the state's task list copy itself on the next edit).
// An update compares those fields with the file, position by position; a task whose fields changed, or that
// came or went, leaves and re-enters the sorted order by binary search, and its counts are moved. Another
// list keeps the fields and counts and only sorts its own tasks; another day, or a large reshuffle of the
// file, builds everything anew. TaskLists and ListCounts stay the reference: the results are the same for
// every file.
class TaskListIndex {
public:
    // Brings the index in line with the file, the list shown and the day of `now`.
    void update(const veltrum::ListSelection& list, const veltrum::TodoFile& file, veltrum::Instant now,
                const veltrum::Calendar& calendar);
    // Forgets everything; the next update builds anew.
    void clear();

    // Positions in file.tasks of the list's tasks in display order (as of the last update). Implicitly
    // shared: a reader may keep it cheaply.
    const QList<qsizetype>& order() const { return m_order; }
    // Every list's count (as of the last update).
    const ListCounts& counts() const { return m_counts; }

    // How the last update went, for benchmarks and tests.
    enum class LastUpdate { none, unchanged, incremental, rebuilt };
    LastUpdate lastUpdate() const { return m_lastUpdate; }

    // What decides a task's lists and order.
    struct Facts {
        veltrum::Uuid id;
        veltrum::Instant createdAt;
        std::optional<veltrum::Instant> doneAt;
        std::optional<QString> due;
        std::optional<QString> dueTime;
        std::optional<veltrum::Uuid> projectId;
        veltrum::Priority priority = veltrum::Priority::low;
        bool done = false;
        // Done, day, time and priority packed so that integer order is list order; all ones when the texts
        // have unusual shapes and must be compared as texts.
        quint64 packed = 0;

        static Facts of(const veltrum::TodoTask& task);
        bool sameAs(const veltrum::TodoTask& task) const;
    };

private:
    bool belongs(const Facts& facts) const;
    bool precedes(const Facts& a, const Facts& b) const;
    void rebuild(const veltrum::TodoFile& file);
    // Adds (+1) or takes away (-1) one task's share of the counts.
    void count(const Facts& facts, int sign);
    void removeFromOrder(qsizetype position);
    void insertIntoOrder(qsizetype position);

    bool m_built = false;
    veltrum::ListSelection m_list = veltrum::ListSelection::today();
    QString m_todayKey;
    veltrum::Instant m_now;
    veltrum::Calendar m_calendar;
    std::vector<Facts> m_facts;
    QList<qsizetype> m_order;
    ListCounts m_counts;
    LastUpdate m_lastUpdate = LastUpdate::none;
};

} // namespace pelmora
