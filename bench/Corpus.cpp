/*
 * Draws projects and tags first, then tasks that refer to them by id. One seeded generator is
 * passed by reference through the helpers, so every draw advances the same stream. Adding,
 * dropping or reordering a draw therefore changes what is generated after it, even for an
 * unchanged seed.
 */
#include "Corpus.h"

#include <QDate>
#include <QStringList>
#include <algorithm>
#include <array>
#include <random>

using namespace veltrum;

namespace pelmora::bench {

namespace {

Uuid randomId(std::mt19937_64& random)
{
    std::array<std::uint8_t, 16> bytes{};
    for (std::uint8_t& byte : bytes)
        byte = std::uint8_t(random());
    // Sets the version 4 and variant bits of a random UUID: 0xAB in byte 6 becomes 0x4B, 0xFF in
    // byte 8 becomes 0xBF.
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);
    return Uuid::fromBytes(bytes);
}

const QStringList words = {
    QStringLiteral("review"), QStringLiteral("draft"),  QStringLiteral("call"),   QStringLiteral("invoice"),
    QStringLiteral("plan"),   QStringLiteral("garden"), QStringLiteral("report"), QStringLiteral("café"),
    QStringLiteral("book"),   QStringLiteral("fix"),    QStringLiteral("send"),   QStringLiteral("Übersicht"),
};

// Words are drawn with replacement, so one may repeat within a phrase; a count of zero gives an
// empty string.
QString phrase(std::mt19937_64& random, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(words[int(random() % std::uint64_t(words.size()))]);
    return out.join(QLatin1Char(' '));
}

} // namespace

TodoFile makeCorpus(int taskCount, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    const QStringList& palette = Project::palette();
    // 2025-03-05 00:00:00 UTC; every date below is a whole second away from it.
    const double start = 1741132800.0;

    TodoFile file;
    // 5,000 tasks give 20 projects and 500 give the minimum of 3. Below 250 tasks the minimum also
    // keeps the modulo by projectCount from dividing by zero.
    const int projectCount = std::max(3, taskCount / 250);
    for (int p = 0; p < projectCount; ++p)
        file.projects.append(Project{randomId(random), QStringLiteral("Project %1 %2").arg(p).arg(phrase(random, 1)),
                                     palette[p % palette.size()], p});
    for (int t = 0; t < 8; ++t) {
        Tag tag{randomId(random), QStringLiteral("Tag %1").arg(t), palette[(t + 3) % palette.size()], t, {}};
        for (int v = 0; v < 4; ++v)
            tag.values.append(TagValue{randomId(random), QStringLiteral("Value %1.%2").arg(t).arg(v)});
        file.tags.append(tag);
    }

    file.tasks.reserve(taskCount);
    for (int i = 0; i < taskCount; ++i) {
        TodoTask task;
        task.id = randomId(random);
        task.title = QStringLiteral("%1 %2").arg(phrase(random, 3)).arg(i);
        task.createdAt = Instant::fromSecondsSince1970(start - 60.0 * (random() % 200000));
        task.priority = PriorityRaw::allCases()[percent(random) % 3];
        if (percent(random) < 60)
            task.projectId = file.projects[int(random() % std::uint64_t(projectCount))].id;
        // Between 5 and 44 words.
        if (percent(random) < 40)
            task.notes = phrase(random, 5 + percent(random) % 40);
        // Time and reminder are drawn only inside this branch, so neither occurs without a due
        // date. The date falls 50 days before to 49 days after 5 March 2025, that is 14 January to
        // 23 April.
        if (percent(random) < 50) {
            task.due = QDate(2025, 3, 5).addDays(percent(random) - 50).toString(Qt::ISODate);
            if (percent(random) < 30)
                task.dueTime = QStringLiteral("%1:%2")
                                   .arg(percent(random) % 24, 2, 10, QLatin1Char('0'))
                                   .arg(percent(random) % 2 ? 30 : 0, 2, 10, QLatin1Char('0'));
            // A quarter-hour step up to 24 h 45 min after start, drawn independently of the due
            // date.
            if (percent(random) < 30)
                task.remindAt = Instant::fromSecondsSince1970(start + 900.0 * percent(random));
        }
        if (percent(random) < 25) {
            task.done = true;
            task.doneAt = Instant::fromSecondsSince1970(start - 3600.0 * percent(random));
        }
        if (percent(random) < 30) {
            const int subtasks = 1 + percent(random) % 5;
            for (int s = 0; s < subtasks; ++s)
                task.subtasks.append(Subtask{randomId(random), phrase(random, 2), percent(random) < 40});
        }
        if (percent(random) < 50) {
            const int first = percent(random) % 8;
            task.tags.append(TaskTag{file.tags[first].id, file.tags[first].values[percent(random) % 4].id});
            if (percent(random) < 40) {
                // The offset of 1 to 7 modulo 8 can never lead back to the first tag: first 6 with
                // a draw of 3 gives (6 + 1 + 3) % 8 = 2.
                const int second = (first + 1 + percent(random) % 7) % 8;
                task.tags.append(TaskTag{file.tags[second].id, file.tags[second].values[percent(random) % 4].id});
            }
        }
        file.tasks.append(task);
    }
    return file;
}

} // namespace pelmora::bench
