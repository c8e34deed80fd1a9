#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace pelmora::credentials {

// Reads fd to its end, but never more than limit + 1 bytes: what holds more than limit bytes comes back
// truncated to limit + 1, enough to tell it is too long. Nothing when reading fails.
std::optional<QByteArray> readToEnd(int fd, qsizetype limit);

// Writes all of bytes, however many calls that takes (a reply can be far larger than a pipe's buffer).
bool writeAll(int fd, const QByteArray& bytes);

} // namespace pelmora::credentials
