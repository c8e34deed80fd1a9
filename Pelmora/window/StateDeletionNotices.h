#pragma once

#include "window/DeletionNotices.h"

#include <QPointer>

namespace pelmora {

class AppState;

// The deletion banner's view of the application state: the state's notice and edit permission, and the
// state's undo and dismissal of a notice.
class StateDeletionNotices final : public DeletionNotices {
    Q_OBJECT
public:
    explicit StateDeletionNotices(AppState* state, QObject* parent = nullptr);

    std::optional<DeletionNotice> notice() const override;
    bool canEdit() const override;
    void undo(const veltrum::Uuid& id) override;
    void dismiss(const veltrum::Uuid& id) override;

private:
    QPointer<AppState> m_state;
    bool m_canEdit = false;
};

} // namespace pelmora
