#pragma once

// A client against the stateful fake service, with its credentials in memory.

#include "AccountClientFixture.h"
#include "StatefulAccountService.h"

namespace pelmora::test {

// What an operation threw, with everything the request core read from the reply; nothing when it succeeded.
template <typename T> std::optional<AccountFailure> failureOf(QCoro::Task<T> task)
{
    try {
        run(resultDropped(std::move(task)));
    } catch (const AccountFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

inline QString codeOf(const std::optional<AccountFailure>& failure)
{
    return failure ? failure->code : QString();
}

class StatefulServiceTest : public AccountClientTest {
protected:
    // A sign-in starts loading the shared profile; a client must not go away before that ends, or the load
    // resumes on a client that is gone. Every test lets the sign-ins it makes settle.

    // Signed in by password as the account of that address, which the service must hold.
    std::unique_ptr<InspectableAccountClient> signedInByPassword(const QString& email = QStringLiteral("ada@example.com"),
                                                                 const QString& password = QStringLiteral("correct horse battery"))
    {
        *store = MemoryCredentialStore();
        auto client = makeClient();
        run(client->passwordSignIn(email, password));
        EXPECT_TRUE(client->profile()) << "the sign-in of the fixture failed";
        EXPECT_TRUE(userProfileSettled(*client));
        return client;
    }

    StatefulAccountService service{fake};
};

} // namespace pelmora::test
