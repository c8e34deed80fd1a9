#pragma once

#include <QtGlobal>

namespace veltrum {

// The text limits a space database enforces on every save. Import paths repair values to fit them
// (SpaceValidation::repair…) and editors clamp input to them, so that one stored value can never make
// every later save fail.
namespace StorageLimits {

// Project, tag and tag-value names, in Unicode scalars, white space included.
inline constexpr qsizetype nameScalars = 128;
// Task and subtask titles, in Unicode scalars, white space included.
inline constexpr qsizetype titleScalars = 500;
// Task notes, in bytes of UTF-8 (64 KiB, not 65535).
inline constexpr qsizetype notesUtf8Bytes = 65536;

} // namespace StorageLimits
} // namespace veltrum
