/*
 * Builds a fixed task file for list tests: two projects, one tag with two values, and eight tasks
 * dated around a single moment. Ids come from fixedId and are kept in members, so a test can name
 * a task without searching for it. Tags are attached last, by position, so the order of the add
 * calls matters.
 */
#include "ListsFixture.h"

namespace pelmora::test {

using veltrum::Instant;
using veltrum::Priority;
using veltrum::Project;
using veltrum::Tag;
using veltrum::TagValue;
using veltrum::TaskTag;
using veltrum::TodoTask;
using veltrum::Uuid;

// Writes n as the last group, padded to twelve digits: 901 ends in 000000000901. A negative n
// would put a sign there, and the parse result is dereferenced unchecked.
veltrum::Uuid fixedId(int n)
{
    return *Uuid::parse(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

ListsFixture::ListsFixture()
{
    // Projects use 90x, tags and their values 80x, and tasks count from 1, so no two ids meet.
    work = fixedId(901);
    home = fixedId(902);
    file.projects = {Project{work, QStringLiteral("Work"), QStringLiteral("#7048C9"), 0},
                     Project{home, QStringLiteral("Home"), QStringLiteral("#D9731A"), 1}};
    context = fixedId(801);
    contextHome = fixedId(802);
    contextOffice = fixedId(803);
    file.tags = {
        Tag{context,
            QStringLiteral("Context"),
            QStringLiteral("#1F8A7A"),
            0,
            {TagValue{contextHome, QStringLiteral("Home")}, TagValue{contextOffice, QStringLiteral("Office")}}}};

    const Instant now = utc(2025, 3, 5, 10, 0);
    int next = 1;
    const auto add = [&](const char* title, std::optional<QString> due, bool done, std::optional<Uuid> project,
                         std::optional<Instant> doneAt = std::nullopt) {
        TodoTask task;
        task.id = fixedId(next++);
        task.title = QString::fromUtf8(title);
        task.due = due;
        task.done = done;
        // A done task without a given time was done an hour before now, at 09:00; doneAt is
        // ignored for an open task.
        task.doneAt = done ? doneAt.value_or(now.addingSeconds(-3600)) : std::optional<Instant>();
        task.projectId = project;
        task.priority = Priority::medium;
        // next has already been raised, so the first task is created two seconds after midnight
        // and each later one a second after the one before.
        task.createdAt = utc(2025, 2, 1).addingSeconds(next);
        file.tasks.append(task);
        return task.id;
    };
    openToday = add("open today", QStringLiteral("2025-03-05"), false, std::nullopt);
    doneToday = add("done today", QStringLiteral("2025-03-05"), true, std::nullopt);
    overdue = add("overdue", QStringLiteral("2025-03-01"), false, work);
    upcoming = add("upcoming", QStringLiteral("2025-03-07"), false, std::nullopt);
    inbox = add("inbox", std::nullopt, false, std::nullopt);
    doneLongAgo = add("done long ago", std::nullopt, true, std::nullopt, utc(2025, 2, 1));
    workDone = add("work done", std::nullopt, true, work);
    workOpen = add("work open", std::nullopt, false, work);
    // Index 0 is openToday and index 2, below, is overdue.
    file.tasks[0].tags = {TaskTag{context, contextHome}};
    file.tasks[2].tags = {TaskTag{context, contextOffice}};
}

} // namespace pelmora::test
