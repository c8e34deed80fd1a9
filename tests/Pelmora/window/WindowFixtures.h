#pragma once

#include "model/Project.h"
#include "model/Tag.h"
#include "model/TodoTask.h"
#include "support/Calendar.h"
#include "support/Instant.h"
#include "support/Uuid.h"

#include <QDateTime>
#include <QTimeZone>

namespace pelmora::test {

// Ids that read well in failure messages: 00000000-0000-4000-8000-000000000042.
inline veltrum::Uuid windowId(int n)
{
    return *veltrum::Uuid::parse(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline veltrum::Instant at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return veltrum::Instant::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()));
}

inline veltrum::TodoTask makeTask(int id, const QString& title)
{
    veltrum::TodoTask task;
    task.id = windowId(id);
    task.title = title;
    task.createdAt = at(2025, 3, 1, 8);
    return task;
}

inline veltrum::Tag makeTag(int id, const QString& name, const QStringList& values,
                            const QString& color = QStringLiteral("#2F5BBF"))
{
    veltrum::Tag tag;
    tag.id = windowId(id);
    tag.name = name;
    tag.color = color;
    tag.order = id;
    for (int i = 0; i < values.size(); ++i)
        tag.values.append(veltrum::TagValue{windowId(id * 100 + i + 1), values[i]});
    return tag;
}

} // namespace pelmora::test
