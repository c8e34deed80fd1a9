#pragma once

#include "platform/NotificationCenter.h"
#include "platform/NotificationServer.h"
#include "platform/NotificationStore.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

namespace veltrum {
class AppLog;
}

namespace pelmora {

// What a DesktopNotificationCenter is made with.
struct DesktopNotificationCenterOptions {
    // Empty: NotificationStore::defaultPath().
    QString storePath;
    // Null: the system's.
    std::shared_ptr<veltrum::Clock> clock;
    std::shared_ptr<veltrum::TimerSource> timers;
    // Whether the application is the active one, for asking the delegate; null: the GUI application's state.
    std::function<bool()> isApplicationActive;
    // Null: the shared logger.
    veltrum::AppLog* log = nullptr;
    // The "desktop-entry" hint; empty: the application's desktop file name.
    QString desktopEntry;
};

// The notification centre of the desktop: freedesktop notification servers show only what they are given now,
// so this keeps the pending requests itself (in a file, so they outlive the program), shows each when its
// trigger comes due, remembers what it showed and hands the user's answers to the delegate.
//
// A centre starts passive: it reads its file but shows nothing, listens to nothing and writes nothing until
// startDelivery(). Only the one program instance that owns the user's data may deliver; any other (a check
// run, a fixture run) would show reminders a second time.
class DesktopNotificationCenter final : public QObject, public NotificationCenter {
    Q_OBJECT
public:
    // The longest the fire timer sleeps: a suspend or a jump of the wall clock is noticed within this time.
    static constexpr qint64 maxWakeIntervalMs = 60'000;
    static inline const QString appName = QStringLiteral("Pelmora");
    static inline const QString soundName = QStringLiteral("message-new-instant");
    // The server's reason for a notification the user closed.
    static constexpr quint32 closedByUser = 2;

    using Options = DesktopNotificationCenterOptions;

    // Over org.freedesktop.Notifications on the bus.
    explicit DesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(), Options options = {},
                                       QObject* parent = nullptr);
    DesktopNotificationCenter(std::shared_ptr<NotificationServer> server, Options options, QObject* parent = nullptr);
    ~DesktopNotificationCenter() override;

    // Moves a damaged file aside, shows what came due while the program was not running, arms the fire timer
    // and starts listening to the server's answers. Once.
    void startDelivery();
    bool isDelivering() const { return m_delivering; }
    // How often the fire timer has gone off.
    qint64 wakeCount() const { return m_wakeCount; }

    void setDelegate(NotificationCenterDelegate* delegate) override { m_delegate = delegate; }
    void setNotificationCategories(const QList<NotificationActionCategory>& categories) override;
    QCoro::Task<QList<NotificationActionCategory>> notificationCategories() override;
    QCoro::Task<NotificationAuthorization> authorizationStatus() override;
    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<void> add(NotificationRequest request) override;
    QCoro::Task<QList<NotificationRequest>> pendingNotificationRequests() override;
    QCoro::Task<QList<DeliveredNotification>> deliveredNotifications() override;
    void removePendingNotificationRequests(const QStringList& identifiers) override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;

    // What Notify is given for a request: the body escaped when the server reads markup, the default action
    // and the category's actions with their registered titles, the desktop entry, sound and normal urgency.
    static NotifyArguments notifyArguments(const NotificationRequest& request,
                                           const QList<NotificationActionCategory>& categories, bool bodyMarkup,
                                           const QString& desktopEntry, quint32 presentation, quint32 replacesId = 0);
    // "&", "<" and ">" as entities: a title is text, never markup.
    static QString escapedForMarkup(const QString& text);

signals:
    // The file could not be written; what is in memory stays as it is.
    void storeWriteFailed(const QString& sentence);

private:
    struct Pending {
        NotificationRequest request;
        qint64 fireAt = 0; // whole seconds since 1970
        // Its text in the file, made at the first write that needs it: a write then costs a copy, not an encoding
        // of every request.
        mutable QByteArray encoded;
    };

    void load();
    void listen();
    // Records a change: written at the end of this event-loop turn, with the timer re-armed.
    void changed();
    static QCoro::Task<void> writeAtTurnEnd(QPointer<DesktopNotificationCenter> self);
    void writeNow();
    QByteArray encodedContent() const;
    void reindex();
    void arm();
    void wake();
    std::optional<qint64> earliest();
    bool isActive() const;
    QString desktopEntry() const;
    veltrum::AppLog& log() const;
    void removeDeliveredWhere(const std::function<bool(const DeliveredNotification&)>& match, bool close);

    static QCoro::Task<void> presentDue(QPointer<DesktopNotificationCenter> self, QList<NotificationRequest> due);
    static QCoro::Task<void> presentOne(QPointer<DesktopNotificationCenter> self, NotificationRequest request);
    static QCoro::Task<void> answer(QPointer<DesktopNotificationCenter> self, NotificationResponse response);

    void onActionInvoked(const QString& sender, quint32 id, const QString& actionKey);
    void onNotificationClosed(const QString& sender, quint32 id, quint32 reason);
    void onOwnerChanged(const QString& owner);

    std::shared_ptr<NotificationServer> m_server;
    Options m_options;
    NotificationStore m_store;
    std::shared_ptr<veltrum::Clock> m_clock;
    std::shared_ptr<veltrum::TimerSource> m_timers;
    NotificationCenterDelegate* m_delegate = nullptr;

    QList<NotificationActionCategory> m_categories;
    QList<Pending> m_pending;
    QHash<QString, qsizetype> m_pendingIndex;
    std::optional<qint64> m_earliest;
    bool m_earliestKnown = true;
    QList<DeliveredNotification> m_delivered;
    // Notifications on their way to the server; true once removed while on the way.
    QHash<QString, bool> m_inFlight;
    // Delivered notifications (server name, id) answered with an action: their closing is no dismissal.
    QSet<QPair<QString, quint32>> m_answered;

    bool m_delivering = false;
    // The file could not be read as the centre's; set until it is moved aside.
    std::optional<QString> m_damage;
    // Writing would destroy a file that could not be moved aside.
    std::optional<QString> m_unwritable;
    veltrum::SharedTask<void> m_nextWrite;
    veltrum::TimerSource::TimerId m_timer = 0;
    qint64 m_wakeCount = 0;
};

} // namespace pelmora
