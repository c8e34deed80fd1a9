#pragma once

#include "window/DeletionNotices.h"

#include <QStringList>

namespace pelmora::test {

// The state's side of the banner, as the state behaves: a new id for every deletion, and undo and dismiss
// that act only on the notice with their id (undo only while editing is possible).
class StateNotices final : public DeletionNotices {
public:
    std::optional<DeletionNotice> notice() const override { return m_notice; }
    bool canEdit() const override { return m_canEdit; }
    void undo(const veltrum::Uuid& id) override
    {
        undoCalls.append(id);
        if (!m_notice || m_notice->id != id || !m_canEdit)
            return;
        undone.append(m_notice->message);
        publish(std::nullopt);
    }
    void dismiss(const veltrum::Uuid& id) override
    {
        if (m_notice && m_notice->id == id)
            publish(std::nullopt);
    }

    veltrum::Uuid deleted(const QString& title)
    {
        const DeletionNotice notice{veltrum::Uuid::generate(), QStringLiteral("Deleted task “%1”.").arg(title)};
        publish(notice);
        return notice.id;
    }
    void setCanEdit(bool canEdit)
    {
        m_canEdit = canEdit;
        emit canEditChanged();
    }

    QList<veltrum::Uuid> undoCalls;
    QStringList undone;

private:
    void publish(std::optional<DeletionNotice> notice)
    {
        m_notice = std::move(notice);
        emit noticeChanged();
    }

    std::optional<DeletionNotice> m_notice;
    bool m_canEdit = true;
};

} // namespace pelmora::test
