/*
 * Fetches the update feed on request, compares it with the running version and tells the user the
 * result. checkForUpdates() starts a transfer and a timer, readAvailable() collects the body up to
 * a limit, finished() has evaluate() turn the transfer into one Outcome, and present() shows it
 * and reports to the delegate. An oversized or late transfer only sets a flag and aborts the
 * reply, so it reaches finished() like any other. m_reply is set while a transfer runs,
 * m_presenting while its result is being shown.
 */
#include "shell/FeedUpdater.h"

#include "platform/Dialogs.h"
#include "platform/L10n.h"
#include "platform/UrlOpener.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace pelmora {

// The delegate is called at the end of a check, so it must outlive this object.
FeedUpdater::FeedUpdater(UpdateConfiguration configuration, BundleInfo info, UpdaterDelegate& delegate, Options options,
                         QObject* parent)
    : Updater(parent), m_configuration(std::move(configuration)), m_info(std::move(info)), m_delegate(delegate),
      m_options(std::move(options))
{
    // No cookie jar is ever consulted (see the request) and no cache is set, so nothing is kept between
    // checks.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

FeedUpdater::~FeedUpdater()
{
    // abort() emits finished at once. Without disconnecting first, finished() would run and open a
    // dialog from an object that is being destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
    if (m_timer)
        m_options.timers->stop(m_timer);
}

// The options are captured by value, so the factory can be kept and called after the caller's copy
// is gone.
UpdaterFactory FeedUpdater::factory(Options options)
{
    return [options](const UpdateConfiguration& configuration, const BundleInfo& info, UpdaterDelegate& delegate) {
        return std::unique_ptr<Updater>(std::make_unique<FeedUpdater>(configuration, info, delegate, options));
    };
}

QString FeedUpdater::runningVersion() const
{
    // The build number is what feeds compare; a build made without one compares its version.
    std::optional<QString> build = m_info.string(QStringLiteral("CFBundleVersion"));
    // A build number of blanks counts as missing. With neither number nor version the result is
    // empty.
    if (!build || build->trimmed().isEmpty())
        build = m_info.string(QStringLiteral("CFBundleShortVersionString"));
    return build.value_or(QString()).trimmed();
}

void FeedUpdater::announceFlag()
{
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void FeedUpdater::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    QNetworkRequest request(m_configuration.feedURL);
    // Redirects are not followed, so a 301 arrives as the final status and evaluate() treats it as
    // an unusable answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/rss+xml, application/xml"));
    // The same body, flags and reply pointer serve every check, so what the last one left must be
    // cleared before the next request starts.
    m_body.clear();
    m_tooLarge = false;
    m_timedOut = false;
    m_reply = m_network.get(request);
    // Refuses a feed that declares too large a size before its body is downloaded. The length may
    // be missing or wrong, so readAvailable() counts the bytes as well.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_options.maxBodyBytes) {
            m_tooLarge = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &FeedUpdater::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &FeedUpdater::finished);
    // The guard covers a timer that fires after this object is gone. The flag is set before
    // abort(), because abort() runs finished() at once and evaluate() reads the flag there. The
    // timer id is zeroed first, so finished() does not stop a timer that has already fired.
    m_timer = m_options.timers->start(m_options.timeoutMs, [self = QPointer<FeedUpdater>(this)] {
        if (self && self->m_reply) {
            self->m_timer = 0;
            self->m_timedOut = true;
            self->m_reply->abort();
        }
    });
    announceFlag();
}

void FeedUpdater::readAvailable()
{
    // An aborted reply is closed and can no longer be read; finished() still calls this method for
    // it.
    if (!m_reply || m_tooLarge || !m_reply->isOpen())
        return;
    // Asks for at most one byte beyond the limit: with a limit of 1000 and 990 bytes held it reads
    // up to 11. Reaching 1001 proves the feed too large without storing more of it.
    m_body += m_reply->read(m_options.maxBodyBytes + 1 - m_body.size());
    if (m_body.size() > m_options.maxBodyBytes) {
        m_tooLarge = true;
        m_reply->abort();
    }
}

void FeedUpdater::finished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    if (m_timer) {
        m_options.timers->stop(m_timer);
        m_timer = 0;
    }
    // Bytes may still be waiting when the transfer ends. They must be read before evaluate()
    // parses the body, and this read can itself find the feed too large.
    readAvailable();
    Outcome outcome = evaluate(reply);
    m_reply = nullptr;
    // Deleted later because this code runs inside a signal of that very reply.
    reply->deleteLater();
    m_body.clear();
    m_presenting = true;
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its Task. present() clears m_presenting when it is done.
    present(this, std::move(outcome));
}

FeedUpdater::Outcome FeedUpdater::evaluate(QNetworkReply* reply)
{
    using Kind = Outcome::Kind;
    // The flags come first because an aborted transfer can still carry status 200 along with only
    // part of the body.
    if (m_tooLarge)
        return {Kind::unreadable, {}};
    if (m_timedOut)
        return {Kind::unreachable, {}};
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP status is the server's answer; only a failed exchange means the feed was out of reach.
    if (!status.isValid())
        return {Kind::unreachable, {}};
    if (status.toInt() != 200)
        return {Kind::unreadable, {}};
    try {
        const QList<Appcast::Item> items = Appcast::parse(m_body);
        const QString current = runningVersion();
        // Comparing the version with itself tests whether it can be compared at all. newest()
        // passes over items it cannot compare, so a running version such as "dev" would otherwise
        // be reported as up to date.
        if (!Appcast::compareVersions(current, current))
            return {Kind::unreadable, {}};
        if (std::optional<Appcast::Item> newer = Appcast::newest(items, current))
            return {Kind::newer, newer};
        return {Kind::upToDate, {}};
    } catch (const AppcastError&) {
        return {Kind::unreadable, {}};
    }
}

namespace {

// Built outside the coroutine: g++ 12 cannot keep braced temporaries alive across a co_await.
Alert notice(AlertStyle style, const QString& message, const QString& informative)
{
    Alert alert;
    alert.style = style;
    alert.message = message;
    alert.informativeText = informative;
    alert.buttons = QStringList{L10n::tr(QStringLiteral("Close"))};
    alert.returnButton = 0;
    alert.escapeButton = 0;
    return alert;
}

Alert offer(const QString& version, const QString& running)
{
    Alert alert;
    alert.style = AlertStyle::informational;
    alert.message = L10n::tr(QStringLiteral("A new version of Pelmora is available"));
    alert.informativeText = L10n::format(
        L10n::tr(QStringLiteral("Pelmora %@ is available; you have %@. Open its release page to download it.")),
        version, running);
    // present() relies on this order: index 0 opens the page, and any other choice counts as
    // declining.
    alert.buttons = QStringList{L10n::tr(QStringLiteral("Open Release Page")), L10n::tr(QStringLiteral("Not Now"))};
    alert.returnButton = 0;
    alert.escapeButton = 1;
    return alert;
}

} // namespace

// Static and given a guarded pointer, because the updater may be destroyed while a dialog is open.
// What the dialogs need from it is read before the first wait.
QCoro::Task<void> FeedUpdater::present(QPointer<FeedUpdater> self, Outcome outcome)
{
    using Kind = Outcome::Kind;
    const QString running =
        self->m_info.string(QStringLiteral("CFBundleShortVersionString")).value_or(self->runningVersion());
    // The default is the result for "up to date"; the other cases replace it.
    UpdateAbort end{errorDomain, noUpdateError, {}};
    switch (outcome.kind) {
    case Kind::upToDate: {
        const Alert alert =
            notice(AlertStyle::informational, L10n::tr(QStringLiteral("You\u2019re up to date")),
                   L10n::format(L10n::tr(QStringLiteral("Pelmora %@ is the newest version available.")), running));
        co_await Dialogs::standard().alert(alert);
        break;
    }
    case Kind::newer: {
        // evaluate() sets the item whenever the kind is newer, so it can be dereferenced here.
        const Appcast::Item item = *outcome.item;
        const std::optional<QUrl> page = Appcast::releasePage(item);
        if (!page) {
            end = {errorDomain, noReleasePageError, QStringLiteral("the feed gives no https release page")};
            const Alert alert =
                notice(AlertStyle::informational, L10n::tr(QStringLiteral("A new version of Pelmora is available")),
                       L10n::format(L10n::tr(QStringLiteral("Pelmora %@ is available, but the update feed gives no "
                                                            "secure release page to open.")),
                                    item.displayVersion));
            co_await Dialogs::standard().alert(alert);
            break;
        }
        const Alert question = offer(item.displayVersion, running);
        const int choice = co_await Dialogs::standard().alert(question);
        // Tested before the choice is acted on, so no browser opens for an updater that is already
        // gone.
        if (!self)
            co_return;
        if (choice != 0) {
            end = {errorDomain, installationCanceledError, {}};
        } else if (UrlOpener::standard().open(*page)) {
            // An empty result has code 0, which keeps the delegate from being told of an abort at
            // the end.
            end = {};
        } else {
            end = {errorDomain, noReleasePageError, QStringLiteral("the desktop did not open the release page")};
            // The text includes the address, so the user can still open the page by hand.
            const Alert alert =
                notice(AlertStyle::warning, L10n::tr(QStringLiteral("The release page couldn\u2019t be opened")),
                       L10n::format(L10n::tr(QStringLiteral("Open %@ in your web browser.")), page->toString()));
            co_await Dialogs::standard().alert(alert);
        }
        break;
    }
    case Kind::unreachable:
    case Kind::unreadable: {
        const bool unreachable = outcome.kind == Kind::unreachable;
        end = {errorDomain, unreachable ? feedUnavailableError : feedReadError,
               unreachable ? QStringLiteral("the feed could not be reached")
                           : QStringLiteral("the feed's answer could not be used")};
        const Alert alert = notice(
            AlertStyle::warning, L10n::tr(QStringLiteral("Pelmora couldn\u2019t check for updates")),
            unreachable
                ? L10n::tr(QStringLiteral("The update server could not be reached. Check your connection and "
                                          "try again."))
                : L10n::tr(QStringLiteral("The update server\u2019s answer could not be read. Try again later.")));
        co_await Dialogs::standard().alert(alert);
        break;
    }
    }
    if (!self)
        co_return;
    // Cleared before announcing, so the signal carries the new value. The delegate hears of the
    // abort last, when the flag has already been updated.
    self->m_presenting = false;
    self->announceFlag();
    // A check whose release page the user opened simply ends.
    if (end.code != 0)
        self->m_delegate.didAbort(end);
}

} // namespace pelmora
