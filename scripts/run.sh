#!/usr/bin/env bash
# Builds Pelmora (installing what is missing) and starts it on its default data folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/configure.sh build
cmake --build build -j "$(nproc)" --target pelmora PelmoraCredentials
exec build/bin/pelmora "$@"
