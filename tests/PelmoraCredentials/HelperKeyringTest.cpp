// The helper against a real keyring daemon, started through the test parent it is paired with: the shared
// keyring of scripts/with-test-services.sh, and private buses for a locked keyring and for none at all.
#include "HelperRuns.h"
#include "PrivateKeyring.h"
#include "PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QUuid>

using pelmora::test::helperRequest;
using pelmora::test::HelperRun;
using pelmora::test::PrivateKeyring;
using pelmora::test::PrivateSessionBus;
using pelmora::test::runProgram;

namespace {

const QString kTestParent = QStringLiteral(PELMORA_TEST_PARENT);
const QString kTestHelper = QStringLiteral(PELMORA_TEST_HELPER);
// Far below the keyring layer's bound on one call: a refusal comes at once, not after a prompt or time-out.
constexpr qint64 kPromptlyMs = 2500;

class HelperKeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("PELMORA_SERVICES_INNER"))
            GTEST_SKIP() << "runs only inside scripts/with-test-services.sh";
        // An origin of this run's own, so runs at the same time never share an item.
        m_origin = QStringLiteral("https://%1.helper.example").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    }
    void TearDown() override
    {
        if (!m_origin.isEmpty())
            exchange(helperRequest(QStringLiteral("delete"), m_origin));
    }

    HelperRun exchange(const QByteArray& request,
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        return runProgram(kTestParent, {QStringLiteral("relay"), kTestHelper}, request, environment);
    }

    static void expectReply(const HelperRun& run, qint64 status, std::optional<QByteArray> data = std::nullopt)
    {
        ASSERT_TRUE(run.finished) << run.describe();
        const std::optional<QJsonObject> reply = run.reply();
        ASSERT_TRUE(reply.has_value()) << "not one JSON object: " << run.describe();
        EXPECT_EQ(run.status(), status) << run.describe();
        EXPECT_EQ(run.exitCode, 0) << run.describe();
        if (data) {
            EXPECT_EQ(reply->size(), 2) << run.describe();
            EXPECT_EQ(QByteArray::fromBase64(reply->value(QStringLiteral("data")).toString().toLatin1()), *data);
        } else {
            EXPECT_EQ(reply->size(), 1) << run.describe();
        }
    }

    QString m_origin;
};

} // namespace

TEST_F(HelperKeyringTest, WriteAddsThenReplacesAndReadReturnsTheLastValue)
{
    expectReply(exchange(helperRequest(QStringLiteral("read"), m_origin)), -25300);
    expectReply(exchange(helperRequest(QStringLiteral("delete"), m_origin)), -25300);

    expectReply(exchange(helperRequest(QStringLiteral("write"), m_origin, QByteArray("{\"token\":\"first\"}"))), 0);
    expectReply(exchange(helperRequest(QStringLiteral("read"), m_origin)), 0, QByteArray("{\"token\":\"first\"}"));
    const QByteArray binary("\x00\x01\xfe\xff second", 11);
    expectReply(exchange(helperRequest(QStringLiteral("write"), m_origin, binary)), 0);
    expectReply(exchange(helperRequest(QStringLiteral("read"), m_origin)), 0, binary);
    // The origin with a trailing slash is another item.
    expectReply(exchange(helperRequest(QStringLiteral("read"), m_origin + QLatin1Char('/'))), -25300);

    expectReply(exchange(helperRequest(QStringLiteral("delete"), m_origin)), 0);
    expectReply(exchange(helperRequest(QStringLiteral("read"), m_origin)), -25300);
}

TEST_F(HelperKeyringTest, AValueNearTheRequestLimitTravelsWhole)
{
    // Its Base64 request is just below the limit; its reply is many pipe buffers long.
    QByteArray large(760 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 131) >> 3);
    const QByteArray request = helperRequest(QStringLiteral("write"), m_origin, large);
    ASSERT_LE(request.size(), 1048576);
    ASSERT_GT(request.size(), 1000000);
    expectReply(exchange(request), 0);
    expectReply(exchange(helperRequest(QStringLiteral("read"), m_origin)), 0, large);
}

TEST_F(HelperKeyringTest, ARefusedRequestLeavesTheItemAlone)
{
    expectReply(exchange(helperRequest(QStringLiteral("write"), m_origin, QByteArray("kept"))), 0);
    const QByteArray unpadded = "{\"operation\":\"write\",\"origin\":\"" + m_origin.toUtf8() + "\",\"data\":\"aGk\"}";
    const HelperRun refused = exchange(unpadded);
    EXPECT_EQ(refused.status(), -50) << refused.describe();
    EXPECT_EQ(refused.exitCode, 1);
    expectReply(exchange(helperRequest(QStringLiteral("read"), m_origin)), 0, QByteArray("kept"));
}

TEST_F(HelperKeyringTest, ALockedKeyringAnswersPromptlyWithoutAsking)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    PrivateKeyring keyring;
    QString error;
    ASSERT_TRUE(keyring.start(bus.address(), &error)) << error.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    expectReply(exchange(helperRequest(QStringLiteral("write"), m_origin, QByteArray("locked away")), environment), 0);
    ASSERT_TRUE(keyring.lockDefaultCollection(&error)) << error.toStdString();

    for (const QByteArray& request : {helperRequest(QStringLiteral("read"), m_origin),
                                      helperRequest(QStringLiteral("write"), m_origin, QByteArray("new")),
                                      helperRequest(QStringLiteral("delete"), m_origin)}) {
        SCOPED_TRACE(request.toStdString());
        const HelperRun run = exchange(request, environment);
        expectReply(run, -25308);
        EXPECT_LT(run.elapsedMs, kPromptlyMs);
    }
}

TEST_F(HelperKeyringTest, WithoutAKeyringEveryOperationAnswersNotAvailable)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    for (const QByteArray& request : {helperRequest(QStringLiteral("read"), m_origin),
                                      helperRequest(QStringLiteral("write"), m_origin, QByteArray("x")),
                                      helperRequest(QStringLiteral("delete"), m_origin)}) {
        SCOPED_TRACE(request.toStdString());
        const HelperRun run = exchange(request, environment);
        expectReply(run, -25291);
        EXPECT_LT(run.elapsedMs, kPromptlyMs);
    }
}
