// Any bytes from the update server must be read without crashing: either a list of items, each with a
// version, or the feed's error. Reading the same bytes twice gives the same items.

#include "shell/Appcast.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace pelmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<Appcast::Item> first;
    try {
        first = Appcast::parse(bytes);
    } catch (const AppcastError&) {
        return 0;
    }
    if (Appcast::parse(bytes) != first)
        std::abort();
    for (const Appcast::Item& item : first) {
        if (item.version.isEmpty() || item.displayVersion.isEmpty())
            std::abort();
        Appcast::newest(first, item.version);
        if (auto page = Appcast::releasePage(item); page && page->scheme() != QLatin1String("https"))
            std::abort();
    }
    return 0;
}
