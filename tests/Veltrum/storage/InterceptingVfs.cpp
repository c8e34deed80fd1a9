/*
 * Puts a thin layer between SQLite and the platform's VFS so that file writes can be observed or
 * replaced. Installing copies the default VFS, swaps in its own open function and registers the
 * copy as the new default. Each opened file then holds the platform's file directly behind the
 * shim's own struct, and the methods forward to it; only writing asks the hook first. The hook is
 * a single global, so it sees the writes of every file opened through the shim.
 */
#include "InterceptingVfs.h"

namespace pelmora::test::InterceptingVfs {

namespace {

sqlite3_vfs* baseVfs = nullptr;
// SQLite keeps the pointer it is given at registration, so this object needs static lifetime.
sqlite3_vfs shimVfs;
Hook currentHook;

struct ShimFile {
    // Has to stay the first member: SQLite only knows a sqlite3_file*, and shimOf casts that
    // pointer straight back.
    sqlite3_file base;
    sqlite3_file* real;
    const char* path;
};

ShimFile* shimOf(sqlite3_file* file)
{
    return reinterpret_cast<ShimFile*>(file);
}

sqlite3_file* realOf(sqlite3_file* file)
{
    return shimOf(file)->real;
}

int shimClose(sqlite3_file* f)
{
    return realOf(f)->pMethods->xClose(realOf(f));
}
int shimRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
}
int shimWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    // Any value from the hook ends the call here, even SQLITE_OK, in which case SQLite believes
    // the bytes were written although the platform's file was not touched.
    if (currentHook) {
        if (const std::optional<int> rc = currentHook(Write{realOf(f), shimOf(f)->path, buffer, amount, offset}))
            return *rc;
    }
    return realOf(f)->pMethods->xWrite(realOf(f), buffer, amount, offset);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int shimSync(sqlite3_file* f, int flags)
{
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int shimLock(sqlite3_file* f, int lock)
{
    return realOf(f)->pMethods->xLock(realOf(f), lock);
}
int shimUnlock(sqlite3_file* f, int lock)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), lock);
}
int shimCheckReservedLock(sqlite3_file* f, int* out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int shimFileControl(sqlite3_file* f, int op, void* arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int shimSectorSize(sqlite3_file* f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int shimDeviceCharacteristics(sqlite3_file* f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    // Hands out the platform's shared memory itself, so changes to the WAL index made through it
    // do not reach the hook.
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int shimShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int shimFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out);
}
int shimUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    return realOf(f)->pMethods->xUnfetch(realOf(f), offset, page);
}

const sqlite3_io_methods shimMethods = {
    3,
    shimClose,
    shimRead,
    shimWrite,
    shimTruncate,
    shimSync,
    shimFileSize,
    shimLock,
    shimUnlock,
    shimCheckReservedLock,
    shimFileControl,
    shimSectorSize,
    shimDeviceCharacteristics,
    shimShmMap,
    shimShmLock,
    shimShmBarrier,
    shimShmUnmap,
    shimFetch,
    shimUnfetch,
};

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    ShimFile* shim = shimOf(file);
    // SQLite allocates szOsFile bytes for each file; the part after the ShimFile is the platform's
    // own file object, which is why install adds the two sizes.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    shim->path = name ? name : "";
    // SQLite calls xClose on a file whose methods are set even when opening failed, so they stay
    // null until the platform's open has succeeded.
    shim->base.pMethods = nullptr;
    const int rc = baseVfs->xOpen(baseVfs, name, shim->real, flags, outFlags);
    if (rc == SQLITE_OK && shim->real->pMethods)
        shim->base.pMethods = &shimMethods;
    return rc;
}

} // namespace

void install(Hook hook)
{
    currentHook = std::move(hook);
    // A second lookup would find the shim as the default, and shimOpen would then call itself
    // without end.
    if (baseVfs)
        return;
    baseVfs = sqlite3_vfs_find(nullptr);
    // Entries not replaced below, such as deleting files or reading the clock, keep running the
    // platform's functions.
    shimVfs = *baseVfs;
    shimVfs.zName = "intercepting";
    shimVfs.szOsFile = int(sizeof(ShimFile)) + baseVfs->szOsFile;
    shimVfs.xOpen = shimOpen;
    shimVfs.pNext = nullptr;
    // The 1 makes it the default. Connections that were opened earlier stay on the VFS they
    // started with.
    sqlite3_vfs_register(&shimVfs, 1);
}

} // namespace pelmora::test::InterceptingVfs
