#pragma once

#include "support/Uuid.h"

#include <QString>

namespace pelmora {

// What the undo banner shows after a deletion; a new id for every deletion, so a repeated message is
// still a new banner.
struct DeletionNotice {
    veltrum::Uuid id;
    QString message;

    friend bool operator==(const DeletionNotice&, const DeletionNotice&) = default;
};

} // namespace pelmora
