#pragma once

#include <QString>

// Where an installation keeps the program's files, and the build tree too, which mirrors one:
// bin/<name>, libexec/<name>/ for the credentials helper, share/<name>/ for files other programs open.
namespace pelmora::InstallLayout {

// "pelmora"; a development build installs as "pelmora-dev", so it can share a prefix with the release.
QString name();

} // namespace pelmora::InstallLayout
