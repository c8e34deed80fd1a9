/*
 * Schedules notification requests, shows them through a notification server when they are due, and
 * passes the user's answers to a delegate. A request moves from m_pending to m_inFlight in wake(),
 * then through presentDue() and presentOne() to m_delivered, where server signals are matched by
 * sender and id. Edits call changed(), which gathers those of one turn into a single file write.
 * Until startDelivery() has run, no timer is armed and no file is written. The coroutines that
 * carry delivery take a QPointer because the centre may be destroyed while they are suspended.
 */
#include "platform/DesktopNotificationCenter.h"

#include "log/AppLog.h"
#include "support/Files.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

const QString notificationsModule = QStringLiteral("notifications");

} // namespace

DesktopNotificationCenter::DesktopNotificationCenter(QDBusConnection bus, Options options, QObject* parent)
    : DesktopNotificationCenter(std::make_shared<FreedesktopNotificationServer>(std::move(bus)), std::move(options),
                                parent)
{
}

// A missing option falls back to the default path, the system clock or the system timers; m_store
// is ready by the time load() reads through it.
DesktopNotificationCenter::DesktopNotificationCenter(std::shared_ptr<NotificationServer> server, Options options,
                                                     QObject* parent)
    : QObject(parent), m_server(std::move(server)), m_options(std::move(options)),
      m_store(m_options.storePath.isEmpty() ? NotificationStore::defaultPath() : m_options.storePath),
      m_clock(m_options.clock ? m_options.clock : veltrum::Clock::system()),
      m_timers(m_options.timers ? m_options.timers : veltrum::TimerSource::system())
{
    load();
}

DesktopNotificationCenter::~DesktopNotificationCenter()
{
    // The timer's callback captures this, so a timer left running would call into a destroyed
    // object.
    if (m_timer != 0)
        m_timers->stop(m_timer);
    // A change of the last turn that has not reached the disk yet.
    if (m_nextWrite.isValid() && !m_nextWrite.isReady()) {
        // writeNow() rethrows after a failure, and an exception leaving a destructor would end the
        // program.
        try {
            writeNow();
        } catch (const std::exception&) {
            // writeNow() logged it.
        }
    }
}

veltrum::AppLog& DesktopNotificationCenter::log() const
{
    return m_options.log ? *m_options.log : veltrum::AppLog::shared();
}

void DesktopNotificationCenter::load()
{
    NotificationStoreContent content;
    try {
        content = m_store.read();
    } catch (const std::exception& error) {
        // Kept until delivery starts: a passive centre leaves the file where it is.
        m_damage = veltrum::describe(error);
    }
    m_pending.reserve(content.pending.size());
    for (NotificationRequest& request : content.pending) {
        // The reader refuses triggers that name no time.
        const qint64 fireAt = request.trigger.secondsSince1970().value_or(0);
        // An identifier repeated in the file replaces the earlier entry in place: the later
        // request wins, and the index keeps one position for the identifier.
        if (const auto found = m_pendingIndex.constFind(request.identifier); found != m_pendingIndex.constEnd()) {
            m_pending[*found] = Pending{std::move(request), fireAt, {}};
            continue;
        }
        // The index is filled first, while the identifier has not been moved away and size() is
        // still the position the entry will take.
        m_pendingIndex.insert(request.identifier, m_pending.size());
        m_pending.append(Pending{std::move(request), fireAt, {}});
    }
    m_delivered = std::move(content.delivered);
    m_earliestKnown = false;
}

// Turns a passive centre into a delivering one. A second call does nothing, which keeps the
// signals from being connected twice.
void DesktopNotificationCenter::startDelivery()
{
    if (m_delivering)
        return;
    // arm() and changed() return at once while this is false, so it has to be set before arm() is
    // called below.
    m_delivering = true;
    if (m_damage) {
        const QString detail = *m_damage;
        m_damage.reset();
        try {
            // When the move succeeds, m_unwritable stays unset and later writes are let through.
            const QString aside = m_store.moveAside(m_clock->now().msSince1970());
            log().record(notificationsModule, QStringLiteral("store_damaged"), veltrum::LogLevel::warn, std::nullopt,
                         std::nullopt, std::nullopt, detail + QStringLiteral("; moved to ") + aside);
        } catch (const std::exception& error) {
            // Writing now would destroy the only copy of whatever the file holds.
            m_unwritable = veltrum::describe(error);
            log().record(notificationsModule, QStringLiteral("store_damaged"), veltrum::LogLevel::error, std::nullopt,
                         std::nullopt, std::nullopt, detail + QStringLiteral("; not moved: ") + *m_unwritable);
        }
    }
    listen();
    // Whatever came due while the program was not running is shown now, through the timer like any other.
    arm();
}

void DesktopNotificationCenter::listen()
{
    connect(m_server.get(), &NotificationServer::actionInvoked, this, &DesktopNotificationCenter::onActionInvoked);
    connect(m_server.get(), &NotificationServer::notificationClosed, this,
            &DesktopNotificationCenter::onNotificationClosed);
    connect(m_server.get(), &NotificationServer::ownerChanged, this, &DesktopNotificationCenter::onOwnerChanged);
    // Started after the connections, so the first signal already finds its slot.
    m_server->startListening();
}

// ---- Categories and permission ----------------------------------------------------------------------------------

void DesktopNotificationCenter::setNotificationCategories(const QList<NotificationActionCategory>& categories)
{
    // Answers are checked against the list in force when they arrive: an action dropped here is
    // ignored even if a notification on screen still offers it.
    m_categories = categories;
}

// QCoro 0.8 moves a non-const value given to co_return, so members are returned as const copies.
QCoro::Task<QList<NotificationActionCategory>> DesktopNotificationCenter::notificationCategories()
{
    const QList<NotificationActionCategory> categories = m_categories;
    co_return categories;
}

QCoro::Task<NotificationAuthorization> DesktopNotificationCenter::authorizationStatus()
{
    // Freedesktop servers ask nobody for permission: a server that answers shows what it is given.
    const std::shared_ptr<NotificationServer> server = m_server;
    // The local copy of the pointer keeps the server alive during the wait, even if this object is
    // destroyed meanwhile.
    const std::optional<QStringList> capabilities = co_await server->capabilities();
    co_return capabilities ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
}

QCoro::Task<bool> DesktopNotificationCenter::requestAuthorization()
{
    const std::shared_ptr<NotificationServer> server = m_server;
    const std::optional<QStringList> capabilities = co_await server->capabilities();
    // An empty capability list still counts as permission; only the lack of a list is a refusal.
    co_return capabilities.has_value();
}

// ---- Requests ---------------------------------------------------------------------------------------------------

QCoro::Task<void> DesktopNotificationCenter::add(NotificationRequest request)
{
    // A throw here leaves the list and the index untouched, so an earlier request under the same
    // identifier stays scheduled.
    const std::optional<qint64> fireAt = request.trigger.secondsSince1970();
    if (!fireAt)
        throw NotificationError(QStringLiteral("its date is not a valid time"));
    // What cannot be written (a number that is not finite) is refused before it is taken in.
    (void)veltrum::JSON(request.userInfo).data();
    if (const auto found = m_pendingIndex.constFind(request.identifier); found != m_pendingIndex.constEnd()) {
        // The new entry starts with an empty encoding, so the next write encodes the new request
        // and not the cached bytes of the old one.
        m_pending[*found] = Pending{std::move(request), *fireAt, {}};
        // The replaced entry may have been the earliest, so the minimum has to be searched for
        // again.
        m_earliestKnown = false;
    } else {
        m_pendingIndex.insert(request.identifier, m_pending.size());
        m_pending.append(Pending{std::move(request), *fireAt, {}});
        // A new time can only lower a known minimum: with 500 known, adding 400 makes it 400 and
        // adding 600 changes nothing. An unknown minimum is left for earliest() to find.
        if (m_earliestKnown && (!m_earliest || *fireAt < *m_earliest))
            m_earliest = *fireAt;
    }
    // Before delivery starts the request is held in memory only, and the caller has no write to
    // wait for.
    if (!m_delivering)
        co_return;
    changed();
    // The copy keeps hold of the task, because writeAtTurnEnd() clears the member while this call
    // is still waiting.
    const veltrum::SharedTask<void> write = m_nextWrite;
    co_await write;
}

QCoro::Task<QList<NotificationRequest>> DesktopNotificationCenter::pendingNotificationRequests()
{
    QList<NotificationRequest> requests;
    requests.reserve(m_pending.size());
    for (const Pending& p : std::as_const(m_pending))
        requests.append(p.request);
    co_return requests;
}

QCoro::Task<QList<DeliveredNotification>> DesktopNotificationCenter::deliveredNotifications()
{
    const QList<DeliveredNotification> delivered = m_delivered;
    co_return delivered;
}

void DesktopNotificationCenter::removePendingNotificationRequests(const QStringList& identifiers)
{
    // One known identifier is enough to go on; a list of unknown ones causes no write.
    bool any = false;
    for (const QString& identifier : identifiers)
        any = any || m_pendingIndex.contains(identifier);
    if (!any)
        return;
    const QSet<QString> gone(identifiers.cbegin(), identifiers.cend());
    m_pending.removeIf([&](const Pending& p) { return gone.contains(p.request.identifier); });
    // The removal shifted later entries, so the stored positions must be rebuilt before the index
    // is used again.
    reindex();
    m_earliestKnown = false;
    changed();
}

void DesktopNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers)
{
    if (identifiers.isEmpty())
        return;
    const QSet<QString> gone(identifiers.cbegin(), identifiers.cend());
    // A notification in flight may have no server id yet and so cannot be closed here. The flag
    // makes presentOne() drop it, or close it as soon as the server has returned its id.
    for (auto it = m_inFlight.begin(); it != m_inFlight.end(); ++it) {
        if (gone.contains(it.key()))
            it.value() = true;
    }
    removeDeliveredWhere([&](const DeliveredNotification& d) { return gone.contains(d.request.identifier); }, true);
}

void DesktopNotificationCenter::removeDeliveredWhere(const std::function<bool(const DeliveredNotification&)>& match,
                                                     bool close)
{
    const QString owner = m_server->currentOwner();
    const qsizetype before = m_delivered.size();
    m_delivered.removeIf([&](const DeliveredNotification& d) {
        if (!match(d))
            return false;
        // The mark goes with the notification: left behind, it would hide a later dismissal if the
        // server issued the same id again.
        m_answered.remove({d.serverName, d.serverId});
        // An id means something only to the server that issued it: another server may have given the same
        // number to another program's notification.
        if (close && !owner.isEmpty() && d.serverName == owner)
            m_server->closeNotification(d.serverId);
        return true;
    });
    if (m_delivered.size() != before)
        changed();
}

void DesktopNotificationCenter::reindex()
{
    m_pendingIndex.clear();
    m_pendingIndex.reserve(m_pending.size());
    for (qsizetype i = 0; i < m_pending.size(); ++i)
        m_pendingIndex.insert(m_pending.at(i).request.identifier, i);
}

// ---- The file ---------------------------------------------------------------------------------------------------

void DesktopNotificationCenter::changed()
{
    if (!m_delivering)
        return;
    // A valid task means a write is already planned, and it will include this change too, since
    // the content is encoded only when the write runs.
    if (!m_nextWrite.isValid())
        m_nextWrite = veltrum::SharedTask<void>(writeAtTurnEnd(QPointer<DesktopNotificationCenter>(this)));
}

QCoro::Task<void> DesktopNotificationCenter::writeAtTurnEnd(QPointer<DesktopNotificationCenter> self)
{
    // Every change of this turn goes into one write.
    co_await veltrum::yieldOnce();
    if (!self)
        co_return;
    // Cleared before writing, so a change made from a slot of storeWriteFailed plans a new write
    // instead of relying on this one.
    self->m_nextWrite = {};
    // Armed before the write because writeNow() throws on failure, and the timer must follow the
    // changed list even then.
    self->arm();
    self->writeNow();
}

QByteArray DesktopNotificationCenter::encodedContent() const
{
    QList<QByteArray> pending;
    pending.reserve(m_pending.size());
    for (const Pending& p : m_pending) {
        // The bytes stay with the entry: once a hundred pending requests have been written, adding
        // one more means encoding just that one.
        if (p.encoded.isEmpty())
            p.encoded = NotificationStore::encodeRequest(p.request);
        pending.append(p.encoded);
    }
    return NotificationStore::encode(pending, m_delivered);
}

void DesktopNotificationCenter::writeNow()
{
    try {
        // Thrown inside the try block so that this refusal is logged, signalled and rethrown just
        // like a disk error.
        if (m_unwritable)
            throw NotificationError(
                QStringLiteral("the damaged notification file could not be moved aside (%1)").arg(*m_unwritable));
        m_store.writeEncoded(encodedContent());
    } catch (const std::exception& error) {
        log().record(notificationsModule, QStringLiteral("store_write_failed"), veltrum::LogLevel::warn, std::nullopt,
                     std::nullopt, std::nullopt, veltrum::describe(error));
        if (const auto* described = dynamic_cast<const veltrum::Error*>(&error))
            emit storeWriteFailed(described->description());
        else
            emit storeWriteFailed(QString::fromUtf8(error.what()));
        // Passed on for add(), whose caller waits for the result; presentDue() and the destructor
        // swallow it.
        throw;
    }
}

// ---- Firing -----------------------------------------------------------------------------------------------------

std::optional<qint64> DesktopNotificationCenter::earliest()
{
    // The list is searched only when the cached value is marked stale. An empty list leaves no
    // value, and that too is remembered as a known answer.
    if (!m_earliestKnown) {
        m_earliest.reset();
        for (const Pending& p : std::as_const(m_pending)) {
            if (!m_earliest || p.fireAt < *m_earliest)
                m_earliest = p.fireAt;
        }
        m_earliestKnown = true;
    }
    return m_earliest;
}

void DesktopNotificationCenter::arm()
{
    if (!m_delivering)
        return;
    // One timer at a time: the old one may be set for a time that is no longer the earliest, and
    // its handle is overwritten below.
    if (m_timer != 0)
        m_timers->stop(m_timer);
    // Never longer than a minute: the timer counts monotonic time, which stands still while the computer sleeps,
    // and knows nothing of the wall clock being set.
    qint64 delayMs = maxWakeIntervalMs;
    // A request due in 2.5 seconds gives 2500 ms, one overdue by ten seconds gives 0, and one far
    // ahead is cut to maxWakeIntervalMs. Rounding up avoids waking a fraction too early. With
    // nothing pending the longest interval is used.
    if (const std::optional<qint64> next = earliest()) {
        const double untilMs = (double(*next) - m_clock->now().secondsSince1970()) * 1000.0;
        delayMs = std::clamp<qint64>(qint64(std::ceil(std::max(untilMs, 0.0))), 0, maxWakeIntervalMs);
    }
    m_timer = m_timers->start(delayMs, [this] {
        // This timer has fired, so its handle is dropped before wake() calls arm(), which would
        // otherwise try to stop it.
        m_timer = 0;
        wake();
    });
}

void DesktopNotificationCenter::wake()
{
    ++m_wakeCount;
    const double now = m_clock->now().secondsSince1970();
    const std::optional<qint64> next = earliest();
    // Nothing is due when the longest interval ran out first or the clock was set back; the delay
    // is then worked out afresh.
    if (!next || double(*next) > now) {
        arm();
        return;
    }
    QList<Pending> due;
    m_pending.removeIf([&](const Pending& p) {
        if (double(p.fireAt) > now)
            return false;
        due.append(p);
        return true;
    });
    // Sorted by time, with list order kept for equal times: 30, 10a, 10b becomes 10a, 10b, 30.
    std::stable_sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) { return a.fireAt < b.fireAt; });
    reindex();
    m_earliestKnown = false;
    QList<NotificationRequest> requests;
    requests.reserve(due.size());
    for (Pending& p : due) {
        // On its way from here on: removing it as delivered stops it.
        m_inFlight.insert(p.request.identifier, false);
        requests.append(std::move(p.request));
    }
    // Must come before presentDue(), which waits for the write planned here so that the due
    // requests are gone from the file first.
    changed();
    arm();
    presentDue(QPointer<DesktopNotificationCenter>(this), std::move(requests));
}

QCoro::Task<void> DesktopNotificationCenter::presentDue(QPointer<DesktopNotificationCenter> self,
                                                        QList<NotificationRequest> due)
{
    // They leave the file before anything is shown: a crash after showing must not show them again at the next
    // start. A failed write is logged; showing them still beats losing them.
    if (self->m_nextWrite.isValid()) {
        const veltrum::SharedTask<void> write = self->m_nextWrite;
        try {
            co_await write;
        } catch (const std::exception&) {
        }
    }
    for (NotificationRequest& request : due) {
        // Tested before each request, since the centre may have been destroyed during the previous
        // wait.
        if (!self)
            co_return;
        // Awaited one by one, so a notification is sent only after the one before it has been
        // dealt with, which keeps the sorted order.
        co_await presentOne(self, std::move(request));
    }
}

QCoro::Task<void> DesktopNotificationCenter::presentOne(QPointer<DesktopNotificationCenter> self,
                                                        NotificationRequest request)
{
    // As long as the centre lives, each way out below takes the identifier out of m_inFlight
    // again.
    const QString identifier = request.identifier;
    // True when the notification was removed while it waited for the file write or for those ahead
    // of it; an absent identifier reads as false.
    if (self->m_inFlight.value(identifier)) {
        self->m_inFlight.remove(identifier);
        co_return;
    }
    // These defaults apply unless a delegate is asked, which happens only while the application is
    // active.
    quint32 presentation = NotificationCenterDelegate::presentSound | NotificationCenterDelegate::presentList |
                           NotificationCenterDelegate::presentBanner;
    if (self->m_delegate && self->isActive()) {
        NotificationCenterDelegate* delegate = self->m_delegate;
        try {
            presentation = co_await delegate->willPresent(request);
        } catch (const std::exception& error) {
            // If the delegate throws, the notification is lost: it has already left the pending
            // list and is not shown with the defaults.
            if (self) {
                self->m_inFlight.remove(identifier);
                self->log().record(notificationsModule, QStringLiteral("presentation_failed"), veltrum::LogLevel::warn,
                                   std::nullopt, std::nullopt, std::nullopt, veltrum::describe(error));
            }
            co_return;
        }
        // The delegate may have changed anything: only values are carried past this point.
        if (!self)
            co_return;
    }
    // The flag is read again because a removal may have come in while the delegate was deciding.
    if (presentation == NotificationCenterDelegate::presentNone || self->m_inFlight.value(identifier)) {
        self->m_inFlight.remove(identifier);
        co_return;
    }

    const std::shared_ptr<NotificationServer> server = self->m_server;
    const std::optional<QStringList> capabilities = co_await server->capabilities();
    if (!self)
        co_return;
    // Showing it again replaces the notification on screen instead of adding a second one.
    quint32 replacesId = 0;
    // A record from a server that has since been replaced does not count; the id then stays 0,
    // which in the protocol asks for a new notification.
    for (const DeliveredNotification& d : std::as_const(self->m_delivered)) {
        if (d.request.identifier == identifier && d.serverName == server->currentOwner())
            replacesId = d.serverId;
    }
    // Without a capability list the server is treated as one that knows no markup, and the body
    // goes out unescaped.
    const NotifyArguments arguments = notifyArguments(
        request, self->m_categories, capabilities && capabilities->contains(QStringLiteral("body-markup")),
        self->desktopEntry(), presentation, replacesId);
    ShownNotification shown;
    try {
        shown = co_await server->notify(arguments);
    } catch (const std::exception& error) {
        // A failed call is logged and not tried again, and the request is not put back among the
        // pending ones.
        if (self) {
            self->m_inFlight.remove(identifier);
            self->log().record(notificationsModule, QStringLiteral("delivery_failed"), veltrum::LogLevel::warn,
                               std::nullopt, std::nullopt, std::nullopt, veltrum::describe(error));
        }
        co_return;
    }
    if (!self)
        co_return;
    // Reads the flag and ends the flight in one step. Only now is there an id with which a
    // notification removed during the call can be closed.
    const bool removedOnTheWay = self->m_inFlight.take(identifier);
    if (removedOnTheWay) {
        server->closeNotification(shown.id);
        co_return;
    }
    // The older record goes without a close call: the server has just replaced that notification,
    // and the new one may carry the same id.
    self->removeDeliveredWhere([&](const DeliveredNotification& d) { return d.request.identifier == identifier; },
                               false);
    // The server's name is stored beside the id because later signals are matched by the pair.
    self->m_delivered.append(
        DeliveredNotification{std::move(request), self->m_clock->now(), shown.id, shown.serverName});
    self->changed();
}

bool DesktopNotificationCenter::isActive() const
{
    if (m_options.isApplicationActive)
        return m_options.isApplicationActive();
    // Without a GUI application the program counts as inactive, so the delegate is not asked
    // before showing.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QString DesktopNotificationCenter::desktopEntry() const
{
    if (!m_options.desktopEntry.isEmpty())
        return m_options.desktopEntry;
    return QGuiApplication::desktopFileName();
}

QString DesktopNotificationCenter::escapedForMarkup(const QString& text)
{
    // One pass over the input, so the ampersands it adds are not escaped a second time: "R&D"
    // becomes "R&amp;D".
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

NotifyArguments DesktopNotificationCenter::notifyArguments(const NotificationRequest& request,
                                                           const QList<NotificationActionCategory>& categories,
                                                           bool bodyMarkup, const QString& desktopEntry,
                                                           quint32 presentation, quint32 replacesId)
{
    NotifyArguments a;
    a.appName = appName;
    a.replacesId = replacesId;
    a.summary = request.title;
    // The title is passed as it stands because the protocol defines markup for the body only.
    a.body = bodyMarkup ? escapedForMarkup(request.body) : request.body;
    // Keys and labels take turns in one flat list, so a matching category with two actions gives
    // six entries in all.
    a.actions = {defaultActionIdentifier, appName};
    for (const NotificationActionCategory& category : categories) {
        if (category.identifier != request.categoryIdentifier)
            continue;
        for (const NotificationAction& action : category.actions)
            a.actions << action.identifier << action.title;
    }
    if (!desktopEntry.isEmpty())
        a.hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    if (presentation & NotificationCenterDelegate::presentSound)
        a.hints.insert(QStringLiteral("sound-name"), soundName);
    // The protocol expects a byte here, and a plain int would travel over D-Bus as another type; 1
    // is normal urgency.
    a.hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    // Leaves it to the server how long the notification stays on screen.
    a.expireTimeout = -1;
    return a;
}

// ---- Answers ----------------------------------------------------------------------------------------------------

void DesktopNotificationCenter::onActionInvoked(const QString& sender, quint32 id, const QString& actionKey)
{
    const auto found = std::find_if(m_delivered.cbegin(), m_delivered.cend(), [&](const DeliveredNotification& d) {
        return d.serverId == id && d.serverName == sender;
    });
    // Not one of ours (the server numbers every program's notifications), or from a server that is gone.
    if (found == m_delivered.cend())
        return;
    // Stays empty when the request's category does not offer the key, and then no answer is given.
    QString action;
    if (actionKey == defaultActionIdentifier) {
        action = defaultActionIdentifier;
    } else {
        for (const NotificationActionCategory& category : std::as_const(m_categories)) {
            if (category.identifier != found->request.categoryIdentifier)
                continue;
            for (const NotificationAction& a : category.actions) {
                if (a.identifier == actionKey)
                    action = actionKey;
            }
        }
    }
    if (action.isEmpty())
        return;
    // Marked before the delegate runs, so a close signal that arrives while it is still working
    // already finds the mark.
    m_answered.insert({sender, id});
    // The record stays in m_delivered after the answer; it is dropped when the server reports the
    // notification closed.
    answer(QPointer<DesktopNotificationCenter>(this), NotificationResponse{found->request, action});
}

void DesktopNotificationCenter::onNotificationClosed(const QString& sender, quint32 id, quint32 reason)
{
    const auto found = std::find_if(m_delivered.cbegin(), m_delivered.cend(), [&](const DeliveredNotification& d) {
        return d.serverId == id && d.serverName == sender;
    });
    if (found == m_delivered.cend())
        return;
    // The request and the mark are read before the removal, which invalidates the iterator and
    // erases the mark.
    const NotificationRequest request = found->request;
    const bool answered = m_answered.contains({sender, id});
    // Nothing is left to close on the server, hence false. The record goes whatever the reason,
    // but only a dismissal by the user is answered.
    removeDeliveredWhere([&](const DeliveredNotification& d) { return d.serverId == id && d.serverName == sender; },
                         false);
    // Servers close a notification after one of its actions too; that answer was given already.
    if (reason == closedByUser && !answered)
        answer(QPointer<DesktopNotificationCenter>(this), NotificationResponse{request, dismissActionIdentifier});
}

void DesktopNotificationCenter::onOwnerChanged(const QString& owner)
{
    // Another server (or none) knows nothing of the old one's ids; closing one could close another program's.
    removeDeliveredWhere([&](const DeliveredNotification& d) { return d.serverName != owner; }, false);
}

QCoro::Task<void> DesktopNotificationCenter::answer(QPointer<DesktopNotificationCenter> self,
                                                    NotificationResponse response)
{
    // The callers pass this and the task begins running within their call, so self is still set
    // here; without a delegate the answer is dropped.
    NotificationCenterDelegate* delegate = self->m_delegate;
    if (!delegate)
        co_return;
    // The signal handlers that start this task do not wait for it, so a failure is logged here or
    // it would go unnoticed.
    try {
        co_await delegate->didReceive(std::move(response));
    } catch (const std::exception& error) {
        if (self)
            self->log().record(notificationsModule, QStringLiteral("response_failed"), veltrum::LogLevel::warn,
                               std::nullopt, std::nullopt, std::nullopt, veltrum::describe(error));
    }
}

} // namespace pelmora
