#!/usr/bin/env bash
# Configures, builds and runs every test: the optimised build of everything, then the
# engine's tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then each
# fuzz target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# Every fuzz target for a minute on seeds made from the real workbooks.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"
