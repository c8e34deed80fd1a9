#pragma once

#include "account/AccountCredentials.h"

namespace pelmora {

// Where the client keeps the credentials document of its origin. Every failure is an AccountFailure.
class AccountCredentialStore {
public:
    virtual ~AccountCredentialStore() = default;

    // The stored credentials; empty credentials when none are stored.
    virtual AccountCredentials read() = 0;
    // The same on the way into a sign-in, where a store may set aside an older item it can no longer read
    // and start a new one.
    virtual AccountCredentials readForSignIn() = 0;
    // Replaces the stored credentials.
    virtual void write(const AccountCredentials& credentials) = 0;
};

} // namespace pelmora
