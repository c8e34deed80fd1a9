#pragma once

#include "model/ReminderPlan.h"
#include "state/ReminderScheduler.h"
#include "support/Uuid.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace pelmora {

// The notification centre as the reminder scheduler sees it: the reminders of one data space. The space key
// names that space ("local" when signed out, otherwise the account space's key); the scheduler sets it.
class ReminderClient {
public:
    virtual ~ReminderClient() = default;

    virtual QString spaceKey() const = 0;
    virtual void setSpaceKey(const QString& spaceKey) = 0;

    // Installs the reminder category and its two actions, with titles in the current language.
    virtual void registerActions() = 0;
    virtual QCoro::Task<ReminderAuthorization> authorization() = 0;
    // Asks for alerts and sounds; whether they were granted. Throws what kept the question from being asked.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // The space's reminders waiting for their time, and those shown and still listed.
    virtual QCoro::Task<QList<veltrum::PlannedReminder>> pending() = 0;
    virtual QCoro::Task<QList<veltrum::PlannedReminder>> delivered() = 0;
    // Schedules one reminder; throws what kept it from being scheduled.
    virtual QCoro::Task<void> add(veltrum::PlannedReminder reminder) = 0;
    virtual void removePending(const QList<veltrum::Uuid>& taskIDs) = 0;
    virtual void removeDelivered(const QList<veltrum::Uuid>& taskIDs) = 0;
};

} // namespace pelmora
