#!/usr/bin/env bash
# Configures the build that the test command tests and the run command starts, in the folder given
# (default "build"): optimised, without debug information and without the benchmarks. Benchmarks and
# profiling want debug information: configure a folder of your own with -DCMAKE_BUILD_TYPE=RelWithDebInfo.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DPELMORA_BUILD_BENCH=OFF -DPELMORA_UNITY_BUILD=ON "$@"
