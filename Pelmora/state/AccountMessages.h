#pragma once

#include <QString>
#include <exception>

namespace pelmora {

// The one sentence the user reads for an error of the account layer. It sits beside AccountFailure, below
// the account client, so that the state's own account actions show the same sentences as the account
// screens.
namespace AccountMessages {

// The sentence for any error, translated into the language current at the call: a profile error's own
// sentence; for an AccountFailure the tries-left sentences of "invalid_or_expired_code", else the sentence
// of its code; the default sentence for unknown codes and for every other error. Never fails.
QString message(const std::exception& error);

// "Account service unavailable. Try again later.", untranslated.
QString defaultSentence();

} // namespace AccountMessages
} // namespace pelmora
