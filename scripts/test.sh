#!/usr/bin/env bash
# Builds the engine and runs every test.
#   scripts/test.sh              release build (RelWithDebInfo) in build/release
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build/sanitize
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

build_type=RelWithDebInfo
dir=build/release
if [[ "${1:-}" == "--sanitize" ]]; then
  build_type=Sanitize
  dir=build/sanitize
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

scripts/setup.sh
jobs="$(nproc)"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
