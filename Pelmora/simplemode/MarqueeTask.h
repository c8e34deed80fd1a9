#pragma once

#include "support/Uuid.h"

#include <QString>

namespace pelmora {

// One title of the marquee: the task's identifier and its title as stored.
struct MarqueeTask {
    veltrum::Uuid id;
    QString title;

    bool operator==(const MarqueeTask&) const = default;
};

} // namespace pelmora
