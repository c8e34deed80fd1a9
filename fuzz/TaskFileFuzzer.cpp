// Feeds arbitrary bytes to the task-file reader. Besides not crashing, whatever decodes must encode and
// decode back to the same file, and every parsed JSON value must survive its own compact text.
#include "model/TodoFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace veltrum;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void roundTrip(const TodoFile& file)
{
    const QByteArray encoded = file.encode();
    check(TodoFile::decode(encoded) == file);
    check(file.encode() == encoded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const JSON value = JSON::parse(bytes);
        const QByteArray compact = value.data();
        check(JSON::parse(compact) == value);
        check(JSON::parse(value.pretty()).data() == compact);
    } catch (const JSONError&) {
    }
    for (qint64 version : {qint64(1), qint64(2)}) {
        try {
            roundTrip(TodoFile::decodeSupportedData(bytes, version));
        } catch (const JSONError&) {
        }
    }
    return 0;
}
