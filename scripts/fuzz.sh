#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (build/fuzz) and runs each for a while, as many
# side by side as there are cores.
#   scripts/fuzz.sh [SECONDS [TARGET...]]
# SECONDS per target (default 60); the targets are image, run_options,
# cache_entry, constants_table, step_dump, page_source, merge_reader, musicxml_document, collection_records,
# page_checkpoint, ink_map, app_records and sync_payload (default all). KYV_FUZZ_SEED fixes the
# random seed (CI does, so that a run can be repeated). KYV_FUZZ_BUILD names a
# build directory already configured with clang and KYV_BUILD_FUZZ=ON (CI's
# sanitizer build, whose libraries its AddressSanitizer tests share): the
# harnesses are built and run there, and it is not configured again. The
# corpus grows in <build>/corpus/TARGET; a crash, hang or leak leaves its
# input in <build>/artifacts/ and makes the script fail.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

seconds="${1:-60}"
[[ $# -gt 0 ]] && shift
targets=("$@")
((${#targets[@]})) || targets=(image run_options cache_entry constants_table step_dump page_source merge_reader musicxml_document
  collection_records page_checkpoint ink_map app_records sync_payload)

dir="${KYV_FUZZ_BUILD:-build/fuzz}"
if [[ -z ${KYV_FUZZ_BUILD:-} ]]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  # -O1 with line tables, as sanitizer fuzzing builds commonly are: about half
  # the compile time of -O2 with full debug information, and a crash's stack
  # still names every file and line.
  CC=clang CXX=clang++ cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DKYV_BUILD_FUZZ=ON -DKYV_BUILD_TESTS=OFF -DKYV_BUILD_BENCH=OFF >/dev/null
elif ! grep -q '^KYV_BUILD_FUZZ:BOOL=ON$' "$dir/CMakeCache.txt" 2>/dev/null; then
  echo "fuzz: $dir is not a build configured with KYV_BUILD_FUZZ=ON" >&2
  exit 2
fi
cmake --build "$dir" -j "$(nproc)" --target fuzz_seeds "${targets[@]/#/fuzz_}"

rm -rf "$dir/seeds"
"$dir/fuzz/fuzz_seeds" "$dir/seeds"
mkdir -p "$dir/artifacts" "$dir/logs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
seed=()
[[ -n "${KYV_FUZZ_SEED:-}" ]] && seed=(-seed="$KYV_FUZZ_SEED")

# One target: runs it and prints its line; its exit status says whether it passed.
fuzz_one() {
  local t=$1 corpus="$dir/corpus/$1" log="$dir/logs/$1.log"
  mkdir -p "$corpus"
  local inputs=("$corpus")
  [[ -d "$dir/seeds/$t" ]] && inputs+=("$dir/seeds/$t")
  # The shipped thresholds documents start the table reader.
  [[ $t == constants_table ]] && inputs+=(config/domain)
  # The sample pages' MusicXML as the driver writes it, and the writer's golden pages.
  [[ $t == merge_reader ]] && inputs+=(fuzz/seeds/merge_reader tests/musicxml/golden)
  # Records as the engine and the application write them.
  [[ $t != merge_reader && -d fuzz/seeds/$t ]] && inputs+=("fuzz/seeds/$t")
  if "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 \
      "${seed[@]}" -artifact_prefix="$dir/artifacts/$t-" "${inputs[@]}" >"$log" 2>&1; then
    local runs cov
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo "?")
    echo "fuzz $t: ${seconds} s, $runs inputs, coverage $cov, no crash, hang or leak"
  else
    echo "fuzz $t: FAILED (log $log)" >&2
    tail -40 "$log" >&2
    return 1
  fi
}

# The targets run side by side, as many at once as there are cores.
lanes=$(nproc)
declare -A running=()
failed=()
wait_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  ((status == 0)) || failed+=("${running[$pid]}")
  unset "running[$pid]"
}
for t in "${targets[@]}"; do
  ((${#running[@]} < lanes)) || wait_one
  fuzz_one "$t" &
  running[$!]=$t
done
while ((${#running[@]})); do
  wait_one
done
if ((${#failed[@]})); then
  echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}" >&2
  exit 1
fi
