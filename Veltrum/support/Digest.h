#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace veltrum {

// Lower-case hexadecimal digests.
QString sha256Hex(QByteArrayView bytes);
QString sha1Hex(QByteArrayView bytes);

} // namespace veltrum
