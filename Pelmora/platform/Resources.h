#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The application's resource files: compiled in under ":/pelmora/", listed in Pelmora/resources.
namespace pelmora::Resources {

// When set (and not empty), this variable names a folder that replaces the compiled-in resources
// entirely, so a test sees exactly the files it put there. A folder that does not exist ends the process.
inline constexpr char overrideVariable[] = "PELMORA_RESOURCES";

// ":/pelmora", or the absolute path of the folder named by PELMORA_RESOURCES.
QString root();
// root() + "/" + relative.
QString path(const QString& relative);
// The bytes of a resource; nothing when it is missing or cannot be read.
std::optional<QByteArray> read(const QString& relative);

// The folder of real files that another program opens (legal HTML in "Legal/"): "share/<install name>"
// found relative to the executable, in the build tree or an installation; the PELMORA_RESOURCES folder when
// that is set. The folder may be missing; callers check for the file they want.
QString fileRoot();

} // namespace pelmora::Resources
