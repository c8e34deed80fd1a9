#pragma once

#include "shell/Appcast.h"
#include "shell/Updater.h"
#include "support/Async.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QPointer>
#include <memory>

#include <QNetworkReply>

namespace pelmora {

struct FeedUpdaterOptions {
    std::shared_ptr<veltrum::TimerSource> timers = veltrum::TimerSource::system();
    qint64 timeoutMs = 30'000;
    qint64 maxBodyBytes = 1024 * 1024;
};

// The updater of a configured build: when the user asks, it fetches the release feed over HTTPS, and when
// the feed names a newer version it offers to open that version's release page in the browser. It never
// downloads or runs anything, so it never asks to install or relaunch. It checks only when asked: no
// schedule, nothing at start-up.
//
// The request sends no cookies, uses no cache, does not follow redirects, gives up after a time-out and
// reads at most maxBodyBytes.
class FeedUpdater final : public Updater {
    Q_OBJECT
public:
    using Options = FeedUpdaterOptions;

    FeedUpdater(UpdateConfiguration configuration, BundleInfo info, UpdaterDelegate& delegate, Options options = {},
                QObject* parent = nullptr);
    ~FeedUpdater() override;

    bool canCheckForUpdates() const override { return !m_reply && !m_presenting; }
    void start() override {}
    void checkForUpdates() override;

    static UpdaterFactory factory(Options options = {});

private:
    // What a finished request came to.
    struct Outcome {
        enum class Kind { upToDate, newer, unreachable, unreadable } kind;
        std::optional<Appcast::Item> item;
    };

    void readAvailable();
    void finished();
    Outcome evaluate(QNetworkReply* reply);
    void announceFlag();
    // Shows what the check found and tells the delegate how it ended.
    static QCoro::Task<void> present(QPointer<FeedUpdater> self, Outcome outcome);
    QString runningVersion() const;

    UpdateConfiguration m_configuration;
    BundleInfo m_info;
    UpdaterDelegate& m_delegate;
    Options m_options;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    bool m_tooLarge = false;
    bool m_timedOut = false;
    veltrum::TimerSource::TimerId m_timer = 0;
    bool m_presenting = false;
};

} // namespace pelmora
