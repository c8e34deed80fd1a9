#!/usr/bin/env bash
# Builds everything and runs the whole test suite, then the core library's tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what is missing first.
# Services the tests need (X server, window manager, D-Bus session, keyring) are started here, privately.
#
# The test build is optimised like a release but carries no debug information: it compiles and links
# about half again as fast, and no test reads it. The sanitizer build keeps line tables for its reports
# and is optimised lightly, which runs the tests several times faster than an unoptimised build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
phase() { printf '== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

phase "layers"
bash scripts/check-layers.sh

phase "build"
bash scripts/configure.sh build
cmake --build build -j "$jobs"

phase "sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DPELMORA_SANITIZE=ON -DPELMORA_BUILD_APP=OFF -DPELMORA_BUILD_BENCH=OFF -DPELMORA_UNITY_BUILD=ON
cmake --build build-asan -j "$jobs"

status=0
phase "tests"
# With the services started here, a suite that finds none of them fails instead of skipping. The picture
# galleries check nothing but that a picture was written: scripts/galleries.sh runs them.
PELMORA_TEST_SERVICES_REQUIRED=1 \
    bash scripts/with-test-services.sh ctest --test-dir build --output-on-failure -j "$jobs" -LE gallery || status=1

phase "core library tests under sanitizers"
# The heavy tests (a crash at every write, long random sequences) run a seeded sample of their cases here.
PELMORA_TEST_SAMPLE=8 \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L veltrum || status=1

phase "done"
exit $status
