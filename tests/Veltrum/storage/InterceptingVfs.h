#pragma once

#include <functional>
#include <optional>
#include <sqlite3.h>

namespace pelmora::test {

// A VFS over the platform's own that lets a test see every write before it happens: to fail it, to let
// only part of it through, or to stop the process in the middle of it. It becomes the process's default
// VFS, so the connections under test use it unchanged. Installing it again only replaces the hook.
namespace InterceptingVfs {

struct Write {
    sqlite3_file* file; // the platform's file: writing to it goes around the hook
    const char* path;   // the name the file was opened with (the main file, its "-wal" or "-shm", ...)
    const void* buffer;
    int amount;
    sqlite3_int64 offset;
};
// Gives a result code to fail the write with, or nothing to let it through.
using Hook = std::function<std::optional<int>(const Write&)>;

void install(Hook hook);

} // namespace InterceptingVfs
} // namespace pelmora::test
