/*
 * Passes item access on to the desktop's keyring.
 */
#include "account/AccountKeychainItems.h"

#include "keyring/Keyring.h"

namespace pelmora {

std::optional<QByteArray> SystemAccountKeychainItems::read(const QString& service, const QString& account)
{
    return Keyring::read(service, account);
}

void SystemAccountKeychainItems::write(const std::optional<QByteArray>& data, const QString& service,
                                       const QString& account)
{
    // Empty bytes still count as data and go to store(); only an absent value removes the item.
    if (data)
        Keyring::store(service, account, *data);
    else
        Keyring::remove(service, account);
}

} // namespace pelmora
