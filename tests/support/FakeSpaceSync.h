#pragma once

#include "state/SpaceSync.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <exception>
#include <memory>
#include <optional>

namespace pelmora::test {

// A sync controller that the test sets up by hand: which space is bound, what opening it answers, what
// a save leaves as the view. Calls can be held until the test releases them (oldest first).
class FakeSpaceSync final : public SpaceSync {
    Q_OBJECT
public:
    FakeSpaceSync();
    ~FakeSpaceSync() override;

    bool active() const override { return m_active; }
    std::optional<QString> activeID() const override { return m_activeID; }
    std::optional<QString> activeOrigin() const override { return m_activeOrigin; }
    bool blocksEditsForGuestMigration() const override { return m_blocksEdits; }
    QCoro::Task<std::optional<veltrum::TodoFile>> open() override;
    QCoro::Task<veltrum::TodoFile> save(veltrum::TodoFile file) override;
    veltrum::TodoFile view() const override { return m_view; }
    void setBasis(const veltrum::TodoFile& file) override { m_bases.append(file); }
    std::shared_ptr<veltrum::AccountSpaceStore> store() const override { return nullptr; }
    veltrum::GuestCloudState guestCloud() const override { return m_guestCloud; }
    std::optional<veltrum::CloudIdentityKind> activeKind() const override { return m_activeKind; }
    SyncPhase phase() const override { return m_phase; }
    bool canUseGuestCloud() const override { return m_canUseGuestCloud; }
    // The status line set by the test; the times asked for are kept.
    QString label(const QDateTime& now) const override;

    void setActive(bool active) { m_active = active; }
    void setActiveID(std::optional<QString> id) { m_activeID = std::move(id); }
    void setActiveOrigin(std::optional<QString> origin) { m_activeOrigin = std::move(origin); }
    // Announces the change like the real controller.
    void setBlocksEditsForGuestMigration(bool blocks);

    // Each announces changed(), as the controller does.
    void setGuestCloud(const veltrum::GuestCloudState& state);
    void setActiveKind(std::optional<veltrum::CloudIdentityKind> kind);
    void setPhase(SyncPhase phase);
    void setCanUseGuestCloud(bool canUse);
    void setLabel(const QString& label);
    const QList<QDateTime>& labelTimes() const { return m_labelTimes; }

    // open(): answers this file (nothing: no space bound), or throws the error when one is set.
    void setOpenAnswer(std::optional<veltrum::TodoFile> file) { m_openAnswer = std::move(file); }
    void setOpenError(std::exception_ptr error) { m_openError = std::move(error); }
    int openCalls() const { return m_openCalls; }

    // save(): the view becomes this file when set, else the saved file itself.
    void setViewAfterSave(std::optional<veltrum::TodoFile> file) { m_viewAfterSave = std::move(file); }
    void setView(veltrum::TodoFile file) { m_view = std::move(file); }
    void setSaveError(std::exception_ptr error) { m_saveError = std::move(error); }
    const QList<veltrum::TodoFile>& saves() const { return m_saves; }
    const QList<veltrum::TodoFile>& bases() const { return m_bases; }

    // While held, open() and save() wait for release().
    void setHolding(bool holding) { m_holding = holding; }
    int heldCalls() const { return int(m_held.size()); }
    void release();
    // Fails every held call (tests tear down with it: a coroutine awaiting one holds this object).
    void abandonHeld();

    // What the controller does after a sync pass.
    void deliver(const veltrum::TodoFile& file) { deliverRemoteChange(file); }

private:
    QFuture<void> hold();

    bool m_active = false;
    std::optional<QString> m_activeID;
    std::optional<QString> m_activeOrigin;
    bool m_blocksEdits = false;
    veltrum::GuestCloudState m_guestCloud;
    std::optional<veltrum::CloudIdentityKind> m_activeKind;
    SyncPhase m_phase = SyncPhase::idle;
    bool m_canUseGuestCloud = true;
    QString m_label;
    mutable QList<QDateTime> m_labelTimes;
    std::optional<veltrum::TodoFile> m_openAnswer;
    std::exception_ptr m_openError;
    int m_openCalls = 0;
    std::optional<veltrum::TodoFile> m_viewAfterSave;
    std::exception_ptr m_saveError;
    veltrum::TodoFile m_view;
    QList<veltrum::TodoFile> m_saves;
    QList<veltrum::TodoFile> m_bases;
    bool m_holding = false;
    QList<std::shared_ptr<QPromise<void>>> m_held;
};

} // namespace pelmora::test
