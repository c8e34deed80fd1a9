#pragma once

#include <QByteArray>
#include <QString>

namespace veltrum {

// The core library's resource files (schema files, name rules), compiled in under ":/veltrum/".
// When PELMORA_VELTRUM_RESOURCES names a folder, that folder replaces the compiled-in resources entirely,
// so a test sees exactly the files it put there.
namespace DatabaseResources {

inline constexpr char overrideVariable[] = "PELMORA_VELTRUM_RESOURCES";

// The folder resources are looked up in.
QString root();
// The path of "name.extension"; DatabaseError::verificationFailed when there is no such file.
QString url(const QString& name, const QString& extension);
// The bytes of a resource; FileError when it cannot be read.
QByteArray read(const QString& path);
// The bytes of a resource that must be UTF-8 text; FileError (EILSEQ) when it is not.
QByteArray readText(const QString& path);

} // namespace DatabaseResources
} // namespace veltrum
