// The credentials helper: started by its application for each credential read or write, it answers one JSON
// request on standard input with one keyring operation and one JSON reply on standard output, then exits.
#include "CredentialsPairing.h"

#include "helper/CredentialItems.h"
#include "helper/CredentialRequest.h"
#include "helper/CredentialsHelper.h"
#include "helper/ParentCheck.h"
#include "helper/StandardStreams.h"

#include <csignal>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

using namespace pelmora::credentials;

namespace {

constexpr std::string_view kPairedHelper(pairing::helperIdentifier);
constexpr std::string_view kPairedParent(pairing::parentIdentifier);
constexpr std::string_view kHelperSuffix(helperIdentifierSuffix);
static_assert(kHelperSuffix == ".credentials.v1");
static_assert(kPairedHelper.size() == kPairedParent.size() + kHelperSuffix.size() && !kPairedParent.empty() &&
                  kPairedHelper.starts_with(kPairedParent) && kPairedHelper.ends_with(kHelperSuffix),
              "the helper's identifier must be its application's followed by \".credentials.v1\"");

int finish(const HelperOutcome& outcome)
{
    writeAll(STDOUT_FILENO, replyText(outcome));
    return outcome.exitCode;
}

} // namespace

// The pairing record, read by the application from this file without running it: which application build
// this helper serves.
extern "C" [[gnu::used, gnu::section(".pelmora.pairing")]] const char pelmoraPairingRecord[] = PELMORA_PAIRING_RECORD;

int main()
{
    // A reader that went away must not kill the helper before it has finished its one operation.
    std::signal(SIGPIPE, SIG_IGN);

    // Keyring interaction: the keyring layer never unlocks or asks anything, so there is no switch to turn
    // off for this process.

    // The parent first: a refused caller's input is never read, and nothing talks to the bus before the
    // request is known to be good.
    const ParentPin pin{pairing::helperIdentifier, pairing::parentPath, pairing::parentSha256};
    const std::optional<QString> parent = authorizedParent(pin);
    if (!parent)
        return finish(refusal(HelperStatus::parentRefused));

    // From here on the process may hold a secret: no core dumps, no debugger of the same user attaching.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    const std::optional<QByteArray> input = readToEnd(STDIN_FILENO, maxRequestBytes);
    if (!input)
        return finish(refusal(HelperStatus::badParameter));
    KeyringItems items;
    return finish(handleRequest(*input, *parent, items));
}
