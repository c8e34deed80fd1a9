#pragma once

#include "platform/NotificationCenter.h"
#include "shell/NotificationCenterQueries.h"

#include <memory>

namespace pelmora {

// What check mode reports, read from the notification centre itself: its permission, its registered categories
// with their action ids, and the identifiers of its pending requests. Reading starts nothing: a centre that is
// not delivering stays so.
class CenterNotificationQueries final : public NotificationCenterQueries {
public:
    explicit CenterNotificationQueries(std::shared_ptr<NotificationCenter> center);

    QCoro::Task<int> authorizationStatus() override;
    QCoro::Task<QList<NotificationCategory>> categories() override;
    QCoro::Task<QStringList> pendingRequests() override;

private:
    std::shared_ptr<NotificationCenter> m_center;
};

} // namespace pelmora
