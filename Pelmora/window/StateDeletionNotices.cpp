/*
 * Passes the state's deletion notice, edit permission, undo and dismissal through the
 * DeletionNotices interface. The state is held by a guarded pointer, so once it is destroyed, or
 * when none was given, there is no notice, editing is denied, and undo and dismiss do nothing.
 */
#include "window/StateDeletionNotices.h"

#include "state/AppState.h"

namespace pelmora {

StateDeletionNotices::StateDeletionNotices(AppState* state, QObject* parent)
    : DeletionNotices(parent), m_state(state)
{
    if (state == nullptr)
        return;
    // The starting value for later comparisons; without it the first lifecycle change would
    // announce an already granted permission as new.
    m_canEdit = state->canEdit();
    connect(state, &AppState::deletionNoticeChanged, this, &DeletionNotices::noticeChanged);
    // The permission is derived; the coalesced signal says when what it reads was written.
    connect(state, &AppState::changed, this, [this](AppState::Aspects aspects) {
        if (!aspects.testFlag(AppState::Aspect::lifecycle) || m_state == nullptr)
            return;
        const bool canEdit = m_state->canEdit();
        if (canEdit == m_canEdit)
            return;
        m_canEdit = canEdit;
        emit canEditChanged();
    });
}

std::optional<DeletionNotice> StateDeletionNotices::notice() const
{
    return m_state != nullptr ? m_state->deletionNotice() : std::nullopt;
}

bool StateDeletionNotices::canEdit() const
{
    return m_state != nullptr && m_state->canEdit();
}

void StateDeletionNotices::undo(const veltrum::Uuid& id)
{
    if (m_state != nullptr)
        m_state->undoNoticedDeletion(id);
}

void StateDeletionNotices::dismiss(const veltrum::Uuid& id)
{
    if (m_state != nullptr)
        m_state->dismissDeletionNotice(id);
}

} // namespace pelmora
