#pragma once

#include "model/TodoFile.h"
#include "support/Instant.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora::RescueCopy {

// The last resort when the process must end while its saves keep failing and nobody can be asked: the whole
// open task file goes into a new file, in the task-file form that the backup import reads. Nothing imports
// it by itself; the next start only says that it is there.

// Where rescue copies go: beside the store's recovery folders, "data-v3/backups" of the data folder; for a
// store over one task file (whose data file is that file), the file's own folder.
QString folder(const QString& storeURL, const QString& dataURL);

// "Pelmora-rescue-20261218T045501Z.json" for that UTC second; a second attempt in the same second adds
// "-2", and so on.
QString fileName(veltrum::Instant now, int attempt = 1);

// Writes a new file in `folder` (created 0700 when missing), mode 0600, atomically and never over an
// existing file; answers its path. Throws veltrum::FileError.
QString write(const veltrum::TodoFile& file, const QString& folder, veltrum::Instant now);

// What marks a write of the local data by its modification time: the rolling backup `backupURL` (every save
// that changes the data writes it first), a task file that is the data itself, and the store's recovery
// folders in `folder` (a restore). A database file is no mark: closing it moves its write-ahead log in and
// changes its time without any change of the data.
QStringList writeMarks(const QString& backupURL, const QString& dataURL, const QString& folder);

// The newest rescue copy in `folder` written after every one of `marks` was last changed (a missing one
// counts as never written); nothing when there is none.
std::optional<QString> newerThan(const QString& folder, const QStringList& marks);

} // namespace pelmora::RescueCopy
