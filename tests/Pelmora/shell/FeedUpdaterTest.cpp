/*
 * Runs whole update checks against a real HTTP server on the loopback address and judges them by
 * the alerts shown, the abort codes the delegate gets, the pages opened and the requests the
 * server read. A test scripts the server's reply, builds a FeedUpdater over the fixture's bundle
 * info and manual timers, then calls check(), which queues the alert's answer, starts the run and
 * spins the event loop until the updater is free again. The server lives on the test's own thread,
 * so it answers only while that loop runs. The last test goes through UpdateService and reads the
 * log instead.
 */
#include "shell/FeedUpdater.h"
#include "shell/UpdateService.h"

#include "RecordingDesktop.h"
#include "ScriptedDialogs.h"
#include "TestEnvironment.h"
#include "log/AppLog.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace pelmora;
using pelmora::test::RecordingUrlOpener;
using pelmora::test::ScriptedDialogs;
using veltrum::JSON;

namespace {

// A tiny HTTP server on 127.0.0.1 that answers every request with the same scripted reply and records the
// requests it read. `silent` keeps the connection open without answering.
class FeedServer : public QObject {
public:
    // Cases below fill this by position, so the order of the fields matters: status, headers,
    // body, contentLength, silent.
    struct Reply {
        QByteArray status = "200 OK";
        QList<QByteArray> headers;
        QByteArray body;
        // When false, only the closing connection marks the end of the body, so the client learns
        // its size as the bytes arrive.
        bool contentLength = true;
        bool silent = false;
    };

    FeedServer()
    {
        // No port is given, so the system picks a free one and url() reads it back.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The socket now belongs to this object and is not deleted after its reply, so its
                // address stays a unique key in m_buffers.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    QString url(const QString& path = QStringLiteral("/appcast.xml")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    Reply reply;
    QList<QByteArray> requests; // request line and headers of each request

private:
    // A request may arrive in pieces, so bytes gather per socket until the blank line that ends
    // the headers. A request body is not expected: the checks send plain GETs.
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Recorded before the silent test below, so a test can wait for the request to arrive even
        // when no answer will follow.
        requests.append(buffer.left(end));
        buffer.clear();
        if (reply.silent)
            return;
        QByteArray out = "HTTP/1.1 " + reply.status + "\r\nConnection: close\r\n";
        for (const QByteArray& header : std::as_const(reply.headers))
            out += header + "\r\n";
        if (reply.contentLength)
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        out += "\r\n" + reply.body;
        socket->write(out);
        // Qt sends the bytes still waiting to be written before it closes, so the reply is not cut
        // short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// Builds a feed with one item per pair of version and link, in the order given. The short version
// is the version plus ".0", so 130 reads "130.0" in an alert and shows which of the two fields was
// used. Nothing is escaped, so the arguments must be valid XML text.
QByteArray appcast(const QList<std::pair<const char*, const char*>>& items)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
                     "xmlns:sparkle=\"urn:example:appcast\"><channel><title>Pelmora</title>\n";
    for (const auto& [version, link] : items) {
        xml += QByteArray("<item><title>Pelmora</title><link>") + link + "</link><sparkle:version>" + version +
               "</sparkle:version><sparkle:shortVersionString>" + version + ".0</sparkle:shortVersionString></item>\n";
    }
    return xml + "</channel></rss>\n";
}

struct RecordingDelegate : UpdaterDelegate {
    bool shouldPostponeRelaunch(const UpdateItem&, std::function<void()>) override
    {
        // An install request is counted and not postponed. The tests expect the count to stay 0,
        // as an update only leads to a web page.
        ++installRequests;
        return false;
    }
    void willRelaunch() override { ++relaunches; }
    void didAbort(const UpdateAbort& abort) override { aborts.append(abort.code); }
    int installRequests = 0;
    int relaunches = 0;
    QList<int> aborts;
};

class FeedUpdaterTest : public ::testing::Test {
protected:
    // The two versions differ on purpose: feed versions are compared with 120, while the alerts
    // name 1.2 as what the user has.
    FeedUpdaterTest()
    {
        // The updater's timers move only when a test advances m_timers, so a slow machine cannot
        // cause a timeout.
        m_options.timers = m_timers;
        m_info = BundleInfo(JSON::Object{{QStringLiteral("CFBundleVersion"), JSON(QStringLiteral("120"))},
                                         {QStringLiteral("CFBundleShortVersionString"), JSON(QStringLiteral("1.2"))}});
    }

    UpdateConfiguration configuration() const
    {
        return UpdateConfiguration{QUrl(m_server.url()),
                                   QStringLiteral("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=")};
    }

    // Runs one check to its end: the alert answered with `button`.
    void check(FeedUpdater& updater, ScriptedDialogs& dialogs, int button)
    {
        // The answer has to be queued first, since the alert comes up while the wait below runs
        // the event loop.
        dialogs.answerAlert(button);
        EXPECT_TRUE(updater.canCheckForUpdates());
        updater.checkForUpdates();
        EXPECT_FALSE(updater.canCheckForUpdates());
        // A second request while one runs is ignored.
        updater.checkForUpdates();
        // This limit is real time, unlike the updater's own timeout, and only stops a hung test.
        EXPECT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, 20'000));
        // An answer left over would mean that the check ended without its alert.
        EXPECT_EQ(dialogs.pendingExpectations(), 0);
    }

    // At least one dialog must have been shown, as last() needs a list that is not empty.
    const Alert& lastAlert(const ScriptedDialogs& dialogs) const { return dialogs.calls().last().alert; }

    FeedServer m_server;
    std::shared_ptr<veltrum::ManualTimerSource> m_timers = std::make_shared<veltrum::ManualTimerSource>();
    FeedUpdater::Options m_options;
    BundleInfo m_info;
    RecordingDelegate m_delegate;
    // It is not passed to the updater; the tests rely on it seeing opened pages simply by being
    // alive during a check.
    RecordingUrlOpener m_opener;
};

const QString checkFailed = QStringLiteral("Pelmora couldn\u2019t check for updates");

} // namespace

TEST_F(FeedUpdaterTest, ANewerVersionOffersItsReleasePage)
{
    // The newest version stands in the middle, and 125 is newer than 120 too, so taking the first
    // item, the last one or the last newer one would give a wrong page.
    m_server.reply.body = appcast({{"110", "https://example.com/releases/1.1"},
                                   {"130", "https://example.com/releases/1.3"},
                                   {"125", "https://example.com/releases/1.25"}});
    FeedUpdater updater(configuration(), m_info, m_delegate, m_options);
    ScriptedDialogs dialogs;
    // The number is the button's index: 0 is "Open Release Page", 1 further down is "Not Now".
    check(updater, dialogs, 0);

    const Alert& offer = lastAlert(dialogs);
    EXPECT_EQ(offer.message, QStringLiteral("A new version of Pelmora is available"));
    EXPECT_EQ(offer.informativeText,
              QStringLiteral("Pelmora 130.0 is available; you have 1.2. Open its release page to download it."));
    EXPECT_EQ(offer.buttons, (QStringList{QStringLiteral("Open Release Page"), QStringLiteral("Not Now")}));
    EXPECT_EQ(m_opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/releases/1.3"))});
    EXPECT_TRUE(m_delegate.aborts.isEmpty());
    EXPECT_EQ(m_delegate.installRequests, 0);

    // Declining ends the check like a cancelled installation.
    check(updater, dialogs, 1);
    // Still the one page from the first check, so declining opened nothing.
    EXPECT_EQ(m_opener.opened.size(), 1);
    EXPECT_EQ(m_delegate.aborts, QList<int>{Updater::installationCanceledError});
}

TEST_F(FeedUpdaterTest, NoNewerVersionIsUpToDate)
{
    // Equal, just below, and 1.9, which would beat the displayed 1.2 but is lower than the build
    // number 120.
    for (const char* version : {"120", "119", "1.9"}) {
        SCOPED_TRACE(version);
        m_server.reply.body = appcast({{version, "https://example.com/releases/x"}});
        FeedUpdater updater(configuration(), m_info, m_delegate, m_options);
        ScriptedDialogs dialogs;
        check(updater, dialogs, 0);
        EXPECT_EQ(lastAlert(dialogs).message, QStringLiteral("You\u2019re up to date"));
        EXPECT_EQ(lastAlert(dialogs).informativeText, QStringLiteral("Pelmora 1.2 is the newest version available."));
        // Taking the code out empties the list for the next version, as all passes share one
        // delegate.
        EXPECT_EQ(m_delegate.aborts.takeLast(), Updater::noUpdateError);
    }
    EXPECT_TRUE(m_opener.opened.isEmpty());
}

TEST_F(FeedUpdaterTest, ANewerVersionWithoutASecurePageIsNotOpened)
{
    // The version is new enough; only the plain http link keeps the page from being offered, so
    // the alert has just a Close button.
    m_server.reply.body = appcast({{"130", "http://example.com/releases/1.3"}});
    FeedUpdater updater(configuration(), m_info, m_delegate, m_options);
    ScriptedDialogs dialogs;
    check(updater, dialogs, 0);
    EXPECT_EQ(lastAlert(dialogs).informativeText,
              QStringLiteral("Pelmora 130.0 is available, but the update feed gives no secure release page to open."));
    EXPECT_EQ(lastAlert(dialogs).buttons, QStringList{QStringLiteral("Close")});
    EXPECT_TRUE(m_opener.opened.isEmpty());
    EXPECT_EQ(m_delegate.aborts, QList<int>{Updater::noReleasePageError});
}

TEST_F(FeedUpdaterTest, UnusableAnswersAbortWithAShortAlert)
{
    struct Case {
        const char* name;
        FeedServer::Reply reply;
    };
    // The spaces alone make 1,048,576 bytes, so the feed after them takes the body past 1 MiB.
    const QByteArray big = QByteArray(1024 * 1024, ' ') + appcast({{"130", "https://example.com/r"}});
    const Case cases[] = {
        {"malformed XML", {"200 OK", {}, "<rss><channel><item>", true, false}},
        {"not a feed", {"200 OK", {}, "<html><body>Hello</body></html>", true, false}},
        {"not found", {"404 Not Found", {}, "gone", true, false}},
        {"redirect", {"302 Found", {"Location: /elsewhere.xml"}, {}, true, false}},
        {"oversize with a length", {"200 OK", {}, big, true, false}},
        {"oversize without a length", {"200 OK", {}, big, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole reply is replaced, so no status, header or body stays from the case before.
        m_server.reply = c.reply;
        // The count must start at zero for each case. The redirect's relative Location leads back
        // to this server, so following it would be recorded as a second request.
        m_server.requests.clear();
        FeedUpdater updater(configuration(), m_info, m_delegate, m_options);
        ScriptedDialogs dialogs;
        check(updater, dialogs, 0);
        EXPECT_EQ(lastAlert(dialogs).message, checkFailed);
        EXPECT_EQ(lastAlert(dialogs).informativeText,
                  QStringLiteral("The update server\u2019s answer could not be read. Try again later."));
        EXPECT_EQ(m_delegate.aborts.takeLast(), Updater::feedReadError);
        // Never followed anywhere.
        EXPECT_EQ(m_server.requests.size(), 1);
    }
    EXPECT_TRUE(m_opener.opened.isEmpty());
}

TEST_F(FeedUpdaterTest, AServerThatNeverAnswersTimesOut)
{
    // This test does not use check(), because it has to move the clock while the request is
    // pending.
    m_server.reply.silent = true;
    FeedUpdater updater(configuration(), m_info, m_delegate, m_options);
    ScriptedDialogs dialogs;
    dialogs.answerAlert(0);
    updater.checkForUpdates();
    // Waiting for the request shows that the connection worked, so the failure below comes from
    // the missing answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.requests.size() == 1; }, 20'000));
    QTest::qWait(0);
    EXPECT_FALSE(updater.canCheckForUpdates());
    // Advancing by exactly the configured timeout is enough to end the check.
    m_timers->advance(m_options.timeoutMs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, 20'000));
    EXPECT_EQ(lastAlert(dialogs).message, checkFailed);
    EXPECT_EQ(lastAlert(dialogs).informativeText,
              QStringLiteral("The update server could not be reached. Check your connection and try again."));
    // Silence has its own code and text, apart from the feedReadError given for an answer that
    // cannot be used.
    EXPECT_EQ(m_delegate.aborts, QList<int>{Updater::feedUnavailableError});
}

TEST_F(FeedUpdaterTest, RequestsCarryNoCookies)
{
    m_server.reply.headers = {"Set-Cookie: session=abc; Path=/"};
    m_server.reply.body = appcast({{"120", "https://example.com/r"}});
    FeedUpdater updater(configuration(), m_info, m_delegate, m_options);
    ScriptedDialogs dialogs;
    // Both checks use one updater: the first reply sets the cookie, so only the second request
    // could send it back.
    check(updater, dialogs, 0);
    check(updater, dialogs, 0);
    ASSERT_EQ(m_server.requests.size(), 2);
    EXPECT_TRUE(m_server.requests.at(0).startsWith("GET /appcast.xml HTTP/1.1"));
    // Header names ignore case, hence the lower-casing before the search.
    EXPECT_FALSE(m_server.requests.at(1).toLower().contains("cookie:"));
}

TEST_F(FeedUpdaterTest, TheServiceLogsAFinishedCheck)
{
    m_server.reply.body = appcast({{"120", "https://example.com/r"}});
    // Declared before the log, so the directory outlives it.
    test::TempDir logs;
    veltrum::AppLog log(logs.path(), 1 << 20, 1 << 22, 3600.0, false, veltrum::Clock::system());
    // The service gets its feed address and key from these bundle entries, not from an
    // UpdateConfiguration as in the other tests.
    JSON::Object info{{QStringLiteral("CFBundleVersion"), JSON(QStringLiteral("120"))},
                      {QStringLiteral("SUFeedURL"), JSON(m_server.url())},
                      {QStringLiteral("SUPublicEDKey"), JSON(configuration().publicKey)}};
    UpdateService::Options options;
    options.log = &log;
    options.activate = [] {};
    // The factory passes on the fixture's options, so the updater made by the service runs on the
    // manual timers too.
    UpdateService service(true, BundleInfo(info), FeedUpdater::factory(m_options), options);
    ASSERT_NE(service.updater(), nullptr);
    ScriptedDialogs dialogs;
    dialogs.answerAlert(0);
    service.checkForUpdates();
    EXPECT_FALSE(service.canCheckForUpdates());
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.canCheckForUpdates(); }, 20'000));

    veltrum::LogFilter filter;
    filter.module = QStringLiteral("update");
    auto future = log.query(filter, 0, 10);
    future.waitForFinished();
    QStringList events;
    for (const veltrum::LogRecord& record : future.result())
        events.append(record.event);
    // Sorting makes the result independent of the order in which the query returns records. The
    // list is compared whole, so a missing or repeated event fails.
    events.sort();
    EXPECT_EQ(events, (QStringList{QStringLiteral("check_finished"), QStringLiteral("check_requested"),
                                   QStringLiteral("configured")}));
}
