#pragma once

#include "model/TodoFile.h"
#include "storage/SQLiteSpace.h"
#include "storage/SpaceIdentity.h"

#include <QString>

namespace pelmora::test {

// Fixed identifiers: n in the last group, letters in the middle groups so that the upper- and lower-case
// texts differ.
inline veltrum::Uuid fixedId(qint64 n, int group = 0)
{
    return *veltrum::Uuid::parse(
        QStringLiteral("%1-abcd-4ef0-8abc-%2").arg(group, 8, 16, QLatin1Char('0')).arg(n, 12, 16, QLatin1Char('0')));
}

inline veltrum::SpaceIdentity accountIdentity()
{
    return veltrum::SpaceIdentity::account(QStringLiteral("acct-1"), QStringLiteral("https://sync.example"));
}

// A task file of `tasks` tasks spread over a few projects, each with `subtasks` subtasks and one value of
// each of `tags` tags. Whole-second times, so the file reads back exactly.
inline veltrum::TodoFile sampleFile(int tasks, int subtasks = 2, int tags = 2)
{
    using namespace veltrum;
    TodoFile file;
    const int projects = std::max(1, tasks / 500 + 2);
    for (int p = 0; p < projects; ++p)
        file.projects.append(Project{fixedId(p, 1), QStringLiteral("Project %1").arg(p), QStringLiteral("#336699"), p});
    for (int t = 0; t < tags; ++t) {
        Tag tag{fixedId(t, 2), QStringLiteral("Tag %1").arg(t), QStringLiteral("#993366"), t, {}};
        for (int v = 0; v < 3; ++v)
            tag.values.append(TagValue{fixedId(t * 16 + v, 3), QStringLiteral("Value %1").arg(v)});
        file.tags.append(tag);
    }
    for (int i = 0; i < tasks; ++i) {
        TodoTask task;
        task.id = fixedId(i, 4);
        task.title = QStringLiteral("Task %1").arg(i);
        task.notes = i % 3 == 0 ? QStringLiteral("Notes of task %1").arg(i) : QString();
        if (i % 4 != 0)
            task.projectId = file.projects.at(i % projects).id;
        if (i % 5 == 0) {
            task.due = QStringLiteral("2025-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
            if (i % 10 == 0)
                task.dueTime = QStringLiteral("08:15");
        }
        if (i % 7 == 0)
            task.remindAt = Instant::fromSecondsSince1970(1740000000 + i);
        task.priority = Priority(i % 3);
        task.done = i % 6 == 0;
        if (task.done)
            task.doneAt = Instant::fromSecondsSince1970(1741000000 + i);
        task.createdAt = Instant::fromSecondsSince1970(1700000000 + i);
        for (int s = 0; s < subtasks; ++s)
            task.subtasks.append(Subtask{fixedId(s, 5), QStringLiteral("Step %1").arg(s), s == 0});
        for (int t = 0; t < tags; ++t)
            task.tags.append(TaskTag{file.tags.at(t).id, file.tags.at(t).values.at(i % 3).id});
        file.tasks.append(task);
    }
    return file;
}

} // namespace pelmora::test
