// Any bytes on the helper's standard input must be answered without crashing, with one reply, and must reach
// the keyring only as a well-formed request: a known operation on an https origin, with decoded data for a
// write. A refusal never touches the keyring.

#include "helper/CredentialRequest.h"
#include "helper/CredentialsHelper.h"

#include <QByteArray>
#include <QJsonDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace pelmora::credentials;

namespace {

class CountingItems final : public CredentialItems {
public:
    std::optional<QByteArray> read(const QString&, const QString& account) override
    {
        check(account);
        return std::nullopt;
    }
    void write(const QString&, const QString& account, const QByteArray&) override { check(account); }
    bool remove(const QString&, const QString& account) override
    {
        check(account);
        return false;
    }
    int calls = 0;

private:
    void check(const QString& account)
    {
        ++calls;
        if (!isValidOrigin(account))
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CountingItems items;
    const HelperOutcome outcome = handleRequest(bytes, QStringLiteral("local.marvolt"), items);
    if (items.calls > 1 || (outcome.exitCode == 1) != (items.calls == 0))
        std::abort();
    if (outcome.exitCode == 1 && outcome.status != HelperStatus::badParameter)
        std::abort();
    if (!QJsonDocument::fromJson(replyText(outcome)).isObject())
        std::abort();
    return 0;
}
