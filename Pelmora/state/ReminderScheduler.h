#pragma once

#include "model/TodoTask.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace pelmora {

// Whether the desktop lets the application show notifications.
enum class ReminderAuthorization { notDetermined, denied, allowed };

// The reminder scheduler as the state sees it. Present only when the application runs on its default data
// folder; without one the state skips every reminder step.
class ReminderScheduler : public QObject {
    Q_OBJECT
public:
    explicit ReminderScheduler(QObject* parent = nullptr);
    ~ReminderScheduler() override;

    // Brings the scheduled and delivered notifications of the space in line with the tasks. Calls are
    // coalesced by the scheduler; the caller only awaits completion. Never throws: problems go to error().
    virtual QCoro::Task<void> synchronize(QList<veltrum::TodoTask> tasks, QString spaceKey) = 0;
    // Asks for permission only while the user has not decided. Never throws.
    virtual QCoro::Task<void> requestPermissionIfNeeded() = 0;

    virtual ReminderAuthorization authorization() const = 0;
    // The last scheduling or permission error.
    virtual std::optional<QString> error() const = 0;
    // What to tell the user about reminders, if anything.
    virtual std::optional<QString> message() const = 0;

signals:
    // authorization(), error() or message() changed.
    void changed();
};

} // namespace pelmora
