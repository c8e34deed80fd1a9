#pragma once

#include "model/TodoFile.h"

#include <QByteArray>

namespace veltrum {

// The rules of backup files: a backup is exactly a task file (no header, wrapper or checksum) of data
// version 1 or 2. Pure functions, safe from any thread.
namespace Backup {

// Reads a backup: version check, upgrade of version 1, tag identifier check, cleaning of task tags
// (dangling or repeated tag values are dropped, not refused), then validate(). Gives a version 2 file.
// Throws BackupError; the decoder's own error is not passed on.
TodoFile decode(const QByteArray& bytes);

// The checks an export must pass and an import has passed, in a fixed order; the first failure is the
// BackupError thrown. Due days are judged in UTC whatever the machine's zone. Titles, notes, priorities,
// times, tag names, colours and orders are not examined.
void validate(const TodoFile& file);

} // namespace Backup
} // namespace veltrum
