#pragma once

#include "window/DeletionNotices.h"

#include <QPointer>
#include <functional>

namespace pelmora {

class AppState;

// The deletion banner's view of the application state: the state's notice and edit permission, and the
// state's two operations on a notice, handed in by whoever builds the banner (the state gains them with its
// deletion and undo operations).
class StateDeletionNotices final : public DeletionNotices {
    Q_OBJECT
public:
    struct Operations {
        std::function<void(const veltrum::Uuid&)> undo;
        std::function<void(const veltrum::Uuid&)> dismiss;
    };

    StateDeletionNotices(AppState* state, Operations operations, QObject* parent = nullptr);

    std::optional<DeletionNotice> notice() const override;
    bool canEdit() const override;
    void undo(const veltrum::Uuid& id) override;
    void dismiss(const veltrum::Uuid& id) override;

private:
    QPointer<AppState> m_state;
    Operations m_operations;
    bool m_canEdit = false;
};

} // namespace pelmora
