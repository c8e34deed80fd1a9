#!/usr/bin/env bash
# Refreshes the bundled icons in Pelmora/resources/icons from a pinned release of the MIT-licensed icon
# set @tabler/icons, fetched with the npm client into a temporary folder. Only the files that the symbol
# table in Pelmora/ui/Icons.cpp names are copied, with the package's LICENSE. The build never fetches
# anything: commit the result.
#
# To move to another release: change version and integrity (npm view @tabler/icons@<version> dist.integrity).
set -euo pipefail
cd "$(dirname "$0")/.."

version=3.57.0
integrity='sha512-hopwQR9//iYIT/f6eyoDuXRkE2T9HuaX7EnAWytzEXlzCDll4OC676pPLiUsnNwg0WuLO1YHPvkUlDZ3wwE3Ow=='
table=Pelmora/ui/Icons.cpp
target=Pelmora/resources/icons

work=$(mktemp -d /tmp/pelmora-icons-XXXXXX)
trap 'rm -rf "$work"' EXIT

# npm pack downloads the tarball only: no install, no package scripts run.
(cd "$work" && npm pack --silent "@tabler/icons@${version}" >/dev/null)
tarball="$work/tabler-icons-${version}.tgz"
actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$actual" != "$integrity" ]; then
    echo "refresh-icons: checksum mismatch for @tabler/icons@${version}" >&2
    exit 1
fi
tar -xzf "$tarball" -C "$work"

mapfile -t files < <(grep -o '"\(outline\|filled\)/[a-z0-9-]*\.svg"' "$table" | tr -d '"' | sort -u)
if [ ${#files[@]} -eq 0 ]; then
    echo "refresh-icons: no icon files named in $table" >&2
    exit 1
fi

rm -rf "$target/outline" "$target/filled"
mkdir -p "$target/outline" "$target/filled"
for file in "${files[@]}"; do
    if [ ! -f "$work/package/icons/$file" ]; then
        echo "refresh-icons: @tabler/icons@${version} has no $file" >&2
        exit 1
    fi
    cp "$work/package/icons/$file" "$target/$file"
done
cp "$work/package/LICENSE" "$target/LICENSE"
printf '@tabler/icons %s (MIT licence, see LICENSE), fetched by scripts/refresh-icons.sh.\n' "$version" >"$target/VERSION"
echo "refresh-icons: copied ${#files[@]} icons of @tabler/icons@${version} into $target"
