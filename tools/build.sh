#!/usr/bin/env bash
# Configures and builds everything (plug-in, tests, benchmarks, tools) in Release.
# Extra arguments go to CMake's configure step, e.g. -DRORORA_JUCE_DIR=/path/to/JUCE,
# or -DRORORA_BUILD_TESTS=OFF -DRORORA_BUILD_BENCH=OFF for the bundle and the tools only
# (CMake keeps such choices in the build directory until they are given again).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RORORA_BUILD_DIR:-$root/build}"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build"
