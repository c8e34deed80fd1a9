#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace pelmora {

// One writer per data folder. The first process to take an advisory lock on a file named after the
// folder owns it and listens on a local socket of the same name; a later launch on the same folder finds
// the lock taken, asks the owner through the socket to come forward ("reopen") and ends. Both files live
// in the user's runtime folder ($XDG_RUNTIME_DIR, private to the user): a bare socket name would land in
// /tmp, shared by every user. The lock alone decides ownership; a socket file left by a crashed owner is
// replaced by the next owner.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        // This process holds the lock and listens.
        owner,
        // Another process owns the folder and was asked to come forward.
        reopenSent,
        // Neither the lock nor the owner could be had within the wait.
        unavailable,
    };

    static constexpr int defaultWaitMs = 5000;

    // `runtimeFolder` empty: the user's runtime folder.
    explicit SingleInstance(QString dataFolder, QString runtimeFolder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or else reaches the owner, retrying until `waitMs` have passed (an owner may still be
    // starting its socket). Blocks; call before the event loop runs.
    Outcome claim(int waitMs = defaultWaitMs);

    // The name both files share: "pelmora-" and the first 32 hexadecimal digits of the SHA-256 of the
    // folder's canonical path (symbolic links resolved; a part that does not exist yet kept as written).
    static QString keyFor(const QString& dataFolder);
    static QString canonicalFolder(const QString& dataFolder);

    QString lockPath() const;
    QString socketPath() const;
    // What the last failed claim ran into, for the message on standard error.
    const QString& failure() const { return m_failure; }

signals:
    // Another launch on this folder asked to be shown.
    void reopenRequested();

private:
    bool tryLock();
    bool listen();
    bool sendReopen(int waitMs);
    void serve(QLocalSocket* socket);

    QString m_runtimeFolder;
    QString m_key;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
    QString m_failure;
};

} // namespace pelmora
