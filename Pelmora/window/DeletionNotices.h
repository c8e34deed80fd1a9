#pragma once

#include "state/DeletionNotice.h"
#include "support/Uuid.h"

#include <QObject>
#include <optional>

namespace pelmora {

// What the deletion banner needs of the application state: the notice of the latest deletion, whether
// editing is possible now, and the two operations on the notice, which act only on the notice with that id.
class DeletionNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<DeletionNotice> notice() const = 0;
    virtual bool canEdit() const = 0;
    // Undoes the deletion the notice reports and removes the notice (nothing while editing is impossible).
    virtual void undo(const veltrum::Uuid& id) = 0;
    // Removes the notice.
    virtual void dismiss(const veltrum::Uuid& id) = 0;

signals:
    void noticeChanged();
    void canEditChanged();
};

} // namespace pelmora
