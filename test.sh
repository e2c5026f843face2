#!/usr/bin/env bash
# Builds DupSweep and runs every test (unit, end-to-end, index, fault and
# install suites) through CTest.
set -euo pipefail
cd "$(dirname "$0")"
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUPSWEEP_TESTS=ON -DDUPSWEEP_WERROR=ON "$@"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
