#!/usr/bin/env bash
# Builds the engine and runs every test.
#   scripts/test.sh              release build (RelWithDebInfo) in build/release,
#                                then a short run of each fuzz target (build/fuzz)
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build/sanitize
# KYV_FUZZ_SECONDS sets the fuzzing time per target (default 60; 0 skips it).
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
# Before the tests, so that their summary closes the output.
fuzz_seconds="${KYV_FUZZ_SECONDS:-60}"
if [[ $build_type != Sanitize && $fuzz_seconds != 0 ]]; then
  KYV_FUZZ_SEED="${KYV_FUZZ_SEED:-1}" scripts/fuzz.sh "$fuzz_seconds"
fi
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
