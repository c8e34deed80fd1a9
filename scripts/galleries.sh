#!/usr/bin/env bash
# Builds the tests (installing what is missing) and writes the picture galleries for a person to look at:
# task rows, list panes, the main window, the detail panel, the schedule popover, the tag views and the
# widget kit, light and dark. They are the tests labelled "gallery", which the test command leaves out.
# Pictures go to build/gallery, or to $PELMORA_GALLERY_DIR when it is set.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/configure.sh build
cmake --build build -j "$(nproc)"

status=0
ctest --test-dir build --output-on-failure -j "$(nproc)" -L gallery || status=1
printf 'Pictures are in %s\n' "${PELMORA_GALLERY_DIR:-$PWD/build/gallery}"
exit $status
