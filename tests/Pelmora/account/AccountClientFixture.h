#pragma once

// A client against the fake service over HTTPS, with its credentials in memory: the shared ground of the
// tests of the client's session, profile, devices and sign-out.

#include "account/AccountClient.h"
#include "state/AccountAccess.h"
#include "storage/DeviceStore.h"

#include "EventPump.h"
#include "FakeAccountService.h"
#include "MemoryCredentialStore.h"
#include "QtPrinters.h"
#include "ScriptedRequester.h"
#include "TestLog.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <exception>
#include <functional>

namespace pelmora::test {

// The client with what sign-in will change in reach: the generation, the saved credentials and the flags
// that other operations set.
class InspectableAccountClient : public AccountClient {
public:
    using AccountClient::AccountClient;
    qint64 generation() const { return m_generation; }
    qint64 guestGeneration() const { return m_guestGeneration; }
    const AccountCredentials& saved() const { return m_saved; }
    bool restored() const { return m_restored; }
    // As though the store had been read with these credentials.
    void setSaved(const AccountCredentials& saved)
    {
        m_saved = saved;
        m_restored = true;
    }

    using AccountClient::setCachedUserProfile;
    using AccountClient::setDevices;
    using AccountClient::setExpired;
    using AccountClient::setGuestProfile;
    using AccountClient::setGuestTermsUpdateRequired;
    using AccountClient::setLastEmail;
    using AccountClient::setMessage;
    using AccountClient::setOnline;
    using AccountClient::setPendingLogout;
    using AccountClient::setProfile;
    using AccountClient::setUserProfile;
    using AccountClient::setUserProfileMessage;
};

// Account ids are UUIDs; the profile rules check that.
inline const QString kAccountA = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f");
inline const QString kAccountB = QStringLiteral("0b9a8c7d-6e5f-4a3b-9c2d-1e0f2a3b4c5d");
inline const QString kTokenActive = QStringLiteral("tok-active");

// "/me" of an account. `profile` switches both profile capabilities; absent leaves them out.
inline QJsonObject meReply(const QString& id, const QString& email, std::optional<bool> profile = true,
                           bool sync = true)
{
    QJsonObject capabilities{{QStringLiteral("sync"), sync}};
    if (profile) {
        capabilities.insert(QStringLiteral("profile_read"), *profile);
        capabilities.insert(QStringLiteral("profile_write"), *profile);
    }
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("email"), email},
        {QStringLiteral("created_at"), QStringLiteral("2026-01-02T03:04:05Z")},
        {QStringLiteral("has_password"), true},
        {QStringLiteral("session_id"), QStringLiteral("sess-1")},
        {QStringLiteral("capabilities"), capabilities},
    };
}

// "/me/profile" of an account.
inline QJsonObject userProfileReply(const QString& accountID, const QString& revision,
                                    const QJsonValue& name = QStringLiteral("Ada"))
{
    return QJsonObject{
        {QStringLiteral("account_id"), accountID},
        {QStringLiteral("display_name"), name},
        {QStringLiteral("revision"), revision},
        {QStringLiteral("created_at"), QStringLiteral("2026-01-02T03:04:05Z")},
        {QStringLiteral("updated_at"), QStringLiteral("2026-02-03T04:05:06Z")},
    };
}

inline AccountCredentials credentials(std::optional<QString> active, QStringList pending = {},
                                      std::optional<QString> email = QStringLiteral("ada@example.com"))
{
    AccountCredentials c;
    c.active = std::move(active);
    c.pending = std::move(pending);
    c.email = std::move(email);
    return c;
}

inline QCoro::Task<bool> voidTaskFinished(QCoro::Task<void> task)
{
    co_await task;
    co_return true;
}

// Runs the event loop until the operation ends; what it throws is thrown.
inline void run(QCoro::Task<void> task)
{
    veltrum::test::runTask(voidTaskFinished(std::move(task)));
}

// What an awaited operation threw, if anything: an account failure's code, or the type it was.
struct Thrown {
    bool threw = false;
    QString code; // the AccountFailure's code; empty for any other error
    std::exception_ptr error;
};

template <typename T> QCoro::Task<void> resultDropped(QCoro::Task<T> task)
{
    co_await std::move(task);
}

inline Thrown outcomeOf(QCoro::Task<void> task)
{
    Thrown thrown;
    try {
        run(std::move(task));
    } catch (const AccountFailure& failure) {
        thrown = {true, failure.code, std::current_exception()};
    } catch (...) {
        thrown = {true, QString(), std::current_exception()};
    }
    return thrown;
}

class AccountClientTest : public ::testing::Test {
protected:
    std::unique_ptr<InspectableAccountClient> makeClient(const std::optional<QString>& origin,
                                                         std::shared_ptr<veltrum::Clock> clock = nullptr)
    {
        return std::make_unique<InspectableAccountClient>(
            origin, std::make_shared<AccountSession>(TestCertificate::shared().clientConfiguration()), store,
            &log.log(), std::move(clock));
    }
    std::unique_ptr<InspectableAccountClient> makeClient() { return makeClient(fake.origin().toString()); }

    // Restored from stored credentials holding `kTokenActive`, with "/me" answering `me`. The user-profile
    // refresh this starts is left running: its "/me/profile" is answered by whatever the test queued.
    std::unique_ptr<InspectableAccountClient> signedIn(const QJsonObject& me,
                                                       AccountCredentials stored = credentials(kTokenActive),
                                                       std::shared_ptr<veltrum::DeviceStore> profileStore = nullptr)
    {
        *store = MemoryCredentialStore(std::move(stored));
        fake.queue("GET", "/v1/me", FakeReply::json(200, me));
        auto client = makeClient();
        client->setProfileStore(std::move(profileStore));
        run(client->restore());
        EXPECT_TRUE(client->profile()) << "the sign-in of the fixture failed";
        return client;
    }

    // Until the user-profile refresh that signing in started has shown a profile or its failure.
    static bool userProfileSettled(const AccountClient& client)
    {
        return pumpUntil([&] { return client.userProfile() || client.userProfileMessage(); });
    }

    // Requests to one route, by method and path.
    int sent(const char* method, const char* path) const { return fake.count(method, path); }

    // The Authorization headers of the requests to one path, in order.
    static QStringList bearers(const FakeAccountService& service, const QByteArray& path)
    {
        QStringList out;
        for (const FakeRequest& request : service.requests())
            if (request.path() == path)
                out.append(QString::fromUtf8(request.header("Authorization").value_or(QByteArray())));
        return out;
    }

    FakeAccountService fake;
    TestLog log;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
};

} // namespace pelmora::test
