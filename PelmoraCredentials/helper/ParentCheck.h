#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace pelmora::credentials {

// The suffix that makes a helper's identifier from its application's.
inline constexpr char helperIdentifierSuffix[] = ".credentials.v1";

// What a helper build is paired with, fixed when it is built.
struct ParentPin {
    QByteArray helperIdentifier; // the application's identifier followed by the suffix
    QByteArray parentPath;       // the application's file, relative to the helper's own folder
    QByteArray parentSha256;     // the application file's SHA-256, lower-case hexadecimal
};

// The identifier of the process that started this one, when that process runs the application file the
// helper was built with; nothing otherwise, without saying why.
//
// This is a consistency check, not a security boundary. It keeps other programs, a shell and a mismatched
// build from using the helper by mistake. It does not stop code running as the same user: such code can read
// the keyring's items directly, or run the genuine application under LD_PRELOAD or a debugger and speak
// through it.
//
// It pins the parent's /proc entry, requires its executable to be the expected file at the expected path
// (not replaced or deleted since it started), regular, owned by root or by the helper's owner, writable by
// nobody else, with the pinned digest; and the parent must still be the same process afterwards.
std::optional<QString> authorizedParent(const ParentPin& pin);

} // namespace pelmora::credentials
