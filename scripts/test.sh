#!/usr/bin/env bash
# Builds everything and runs the whole test suite, then the core library's tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what is missing first.
# Services the tests need (X server, window manager, D-Bus session, keyring) are started here, privately.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELMORA_SANITIZE=ON \
    -DPELMORA_BUILD_APP=OFF -DPELMORA_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"

status=0
echo "== tests"
bash scripts/with-test-services.sh ctest --test-dir build --output-on-failure -j "$jobs" || status=1

echo "== core library tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L veltrum || status=1

exit $status
