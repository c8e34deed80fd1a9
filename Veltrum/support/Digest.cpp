/*
 * Hashes the given bytes in one pass and returns hex text: 64 characters for SHA-256, 40 for
 * SHA-1.
 */
#include "support/Digest.h"

#include <QCryptographicHash>

namespace veltrum {

QString sha256Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString sha1Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

} // namespace veltrum
