// Feeds arbitrary text as a service origin. Besides not crashing, an accepted origin must be canonical:
// parsing the canonical form again gives the same identity, and the database path stays below the root.
#include "storage/DatabaseError.h"
#include "storage/SpaceIdentity.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace veltrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString origin = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const SpaceIdentity identity = SpaceIdentity::account(QStringLiteral("account-1"), origin);
        if (!identity.origin)
            std::abort();
        if (!(SpaceIdentity::account(QStringLiteral("account-1"), *identity.origin) == identity))
            std::abort();
        const QString path = identity.databaseURL(QStringLiteral("/data"));
        if (!path.startsWith(QStringLiteral("/data/data-v3/spaces/")) || path.contains(QStringLiteral("..")))
            std::abort();
    } catch (const DatabaseError&) {
    }
    return 0;
}
