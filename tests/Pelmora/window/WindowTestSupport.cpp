#include "WindowTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimeZone>

namespace pelmora::test {

void pumpAll()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

veltrum::Instant utcInstant(int year, int month, int day, int hour, int minute)
{
    return veltrum::Instant::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()));
}

veltrum::Project makeProject(const QString& name, qint64 order, const QString& color)
{
    return veltrum::Project{veltrum::Uuid::generate(), name, color, order};
}

veltrum::TodoTask makeTask(const QString& title, std::optional<veltrum::Uuid> projectId, std::optional<QString> due,
                           bool done)
{
    veltrum::TodoTask task;
    task.id = veltrum::Uuid::generate();
    task.title = title;
    task.projectId = projectId;
    task.due = due;
    task.done = done;
    task.createdAt = utcInstant(2025, 3, 1);
    if (done)
        task.doneAt = utcInstant(2025, 3, 4);
    return task;
}

} // namespace pelmora::test
