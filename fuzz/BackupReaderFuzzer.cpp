// Feeds arbitrary bytes to the backup reader. Besides not crashing, it may only refuse with a
// BackupError, and whatever it accepts must pass the export checks and read back to the same file.
#include "storage/Backup.h"
#include "storage/BackupError.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    TodoFile file;
    try {
        file = Backup::decode(bytes);
    } catch (const BackupError&) {
        return 0;
    }
    check(file.version == TodoFile::currentVersion);
    Backup::validate(file);
    check(Backup::decode(file.encode()) == file);
    return 0;
}
