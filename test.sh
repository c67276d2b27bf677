#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer tree (and the fuzz targets
# with clang), and runs every test. Exits with ctest's status.
set -uo pipefail
cd "$(dirname "$0")"

tools/install-deps || exit 1
jobs=$(nproc)

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j "$jobs" || exit 1
cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan -j "$jobs" || exit 1

# The tests carry their sanitizer options (see cmake/Mornbell.cmake).
ctest --test-dir build/asan --output-on-failure -j "$jobs"
