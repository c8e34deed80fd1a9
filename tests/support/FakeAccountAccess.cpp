/*
 * Stands in for the account client with plain stored values, which tests set and read back.
 */
#include "FakeAccountAccess.h"

namespace pelmora::test {

void FakeAccountAccess::setProfileStore(std::shared_ptr<veltrum::DeviceStore> store)
{
    m_profileStore = std::move(store);
    ++m_profileStoreWrites;
}

std::shared_ptr<veltrum::SyncRequester> FakeAccountAccess::syncRequester(const QString& accountID)
{
    // Logged before the check, so a request that ends in the exception is counted too.
    m_requestedAccounts.append(accountID);
    if (!m_requester)
        throw AccountFailure::unauthorized();
    return m_requester;
}

void FakeAccountAccess::setShowAccount(bool show)
{
    if (m_showAccount == show)
        return;
    // Stored before the signal, so a slot that asks showAccount() sees the new value.
    m_showAccount = show;
    emit showAccountChanged();
}

void FakeAccountAccess::setGuestTermsUpdateRequired(bool required)
{
    if (m_guestTermsUpdateRequired == required)
        return;
    m_guestTermsUpdateRequired = required;
    emit guestTermsUpdateRequiredChanged();
}

} // namespace pelmora::test
