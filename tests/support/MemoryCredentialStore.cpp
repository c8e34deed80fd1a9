/*
 * Counts or records each call before deciding whether it fails, so refused ones show up too; a
 * failing call uses up one planned failure and leaves the stored credentials alone.
 */
#include "MemoryCredentialStore.h"

namespace pelmora::test {

AccountCredentials MemoryCredentialStore::read()
{
    ++m_reads;
    if (m_failingReads > 0) {
        --m_failingReads;
        throw m_readFailure;
    }
    return m_stored;
}

AccountCredentials MemoryCredentialStore::readForSignIn()
{
    return read();
}

void MemoryCredentialStore::write(const AccountCredentials& credentials)
{
    m_writes.append(credentials);
    if (m_failingWrites > 0) {
        --m_failingWrites;
        throw m_writeFailure;
    }
    m_stored = credentials;
}

void MemoryCredentialStore::failReads(int count, AccountFailure failure)
{
    // Replaces what was left instead of adding to it: failReads(2) and then failReads(1) leaves
    // one failing read.
    m_failingReads = count;
    m_readFailure = std::move(failure);
}

void MemoryCredentialStore::failWrites(int count, AccountFailure failure)
{
    m_failingWrites = count;
    m_writeFailure = std::move(failure);
}

} // namespace pelmora::test
