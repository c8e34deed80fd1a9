#pragma once

#include <QtGlobal>
#include <exception>
#include <string>

namespace pelmora {

// The statuses a keyring call answers with. The callers tell apart only success, "no item", "locked" (or
// failed authentication) and everything else.
namespace KeyringStatus {
inline constexpr qint32 success = 0;
inline constexpr qint32 itemNotFound = -25300;
inline constexpr qint32 authFailed = -25293;
inline constexpr qint32 interactionNotAllowed = -25308; // the item or collection is locked
inline constexpr qint32 notAvailable = -25291;          // no Secret Service on the session bus
inline constexpr qint32 internalComponent = -2070;      // any other failure
inline constexpr qint32 decode = -26275;                // the service answered with something unusable
} // namespace KeyringStatus

// A keyring call that failed, with its status. Never carries the item's data.
class AccountKeychainError : public std::exception {
public:
    explicit AccountKeychainError(qint32 status) : status(status), m_what("keyring status " + std::to_string(status)) {}
    const char* what() const noexcept override { return m_what.c_str(); }

    qint32 status;

private:
    std::string m_what;
};

} // namespace pelmora
