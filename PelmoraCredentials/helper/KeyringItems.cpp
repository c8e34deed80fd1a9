/*
 * Forwards each item call unchanged to Keyring and keeps no state, so results come back as they
 * are and exceptions pass straight through to the caller.
 */
#include "helper/CredentialItems.h"

#include "keyring/Keyring.h"

namespace pelmora::credentials {

std::optional<QByteArray> KeyringItems::read(const QString& service, const QString& account)
{
    return Keyring::read(service, account);
}

void KeyringItems::write(const QString& service, const QString& account, const QByteArray& data)
{
    Keyring::store(service, account, data);
}

bool KeyringItems::remove(const QString& service, const QString& account)
{
    return Keyring::remove(service, account);
}

} // namespace pelmora::credentials
