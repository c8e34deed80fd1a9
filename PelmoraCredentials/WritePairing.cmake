# Writes a helper build's pairing header from the application file it is paired with; only when its content
# changes, so an unchanged application relinks nothing.
#   cmake -DPARENT_FILE=... -DPARENT_IDENTIFIER=... -DPARENT_PATH=... -DOUTPUT=... -P WritePairing.cmake
file(SHA256 ${PARENT_FILE} digest)
set(helper_identifier "${PARENT_IDENTIFIER}.credentials.v1")
set(record "{\\\"CFBundleIdentifier\\\":\\\"${helper_identifier}\\\",\\\"CFBundleVersion\\\":\\\"1\\\",\\\"PelmoraParentSHA256\\\":\\\"${digest}\\\"}")
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "#pragma once
// Written by the build from the application file this helper is paired with.
namespace pelmora::credentials::pairing {
inline constexpr char helperIdentifier[] = \"${helper_identifier}\";
inline constexpr char parentIdentifier[] = \"${PARENT_IDENTIFIER}\";
inline constexpr char parentPath[] = \"${PARENT_PATH}\";
inline constexpr char parentSha256[] = \"${digest}\";
} // namespace pelmora::credentials::pairing
// The record in the helper's \".pelmora.pairing\" section: a JSON object followed by one NUL.
#define PELMORA_PAIRING_RECORD \"${record}\"
" @ONLY)
