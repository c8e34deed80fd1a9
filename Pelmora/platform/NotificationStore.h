#pragma once

#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace pelmora {

// What the notification centre keeps between runs.
struct NotificationStoreContent {
    QList<NotificationRequest> pending;
    QList<DeliveredNotification> delivered;

    friend bool operator==(const NotificationStoreContent&, const NotificationStoreContent&) = default;
};

// The notification centre's file: the pending and delivered lists, compact JSON. It holds task titles, so its
// folder is 0700 and the file 0600, and it is replaced atomically.
class NotificationStore {
public:
    static constexpr int version = 1;

    explicit NotificationStore(QString path);

    // $XDG_STATE_HOME/Pelmora/notifications/center.json (~/.local/state when XDG_STATE_HOME is unset or
    // relative).
    static QString defaultPath();

    const QString& path() const { return m_path; }

    // Nothing stored yet reads as empty. Throws FileError when the file cannot be read and JSONError when it is
    // damaged.
    NotificationStoreContent read() const;
    // Throws FileError; the old file stays whole then.
    void write(const NotificationStoreContent& content) const;
    // The same with the text of encode().
    void writeEncoded(const QByteArray& bytes) const;
    // Renames a damaged file out of the way ("center.json.damaged-" and the time in ms since 1970, unique in
    // the folder); returns its new path. Throws FileError.
    QString moveAside(qint64 msSince1970) const;

    static QByteArray encode(const NotificationStoreContent& content);
    // The same from requests encoded one by one with encodeRequest(), so a caller can keep them between writes.
    static QByteArray encode(const QList<QByteArray>& pending, const QList<DeliveredNotification>& delivered);
    static QByteArray encodeRequest(const NotificationRequest& request);
    // Throws JSONError.
    static NotificationStoreContent decode(const QByteArray& bytes);

private:
    QString m_path;
};

} // namespace pelmora
