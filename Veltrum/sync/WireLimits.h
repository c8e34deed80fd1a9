#pragma once

#include "sync/SavedSpace.h"

#include <optional>

namespace veltrum {

// Fixed sync limits for every record this device writes into an account space. Checked when an edit is
// stored, so a record that is too large never reaches the space database; records from the service are
// not checked.
class WireLimits {
public:
    // Largest values that still pass.
    static constexpr qint64 maxRecordBytes = 65536;
    static constexpr qint64 maxListElements = 200;
    static constexpr qint64 maxTagStamps = 400;

    // Checks each entry of `to`'s current records that is new or changed against `from` (absent: every
    // entry). Throws SyncValidationError at the first record over a limit, or the JSONError of a record
    // that cannot be encoded.
    static void validateEdits(const std::optional<SavedSpace>& from, const SavedSpace& to);
};

} // namespace veltrum
