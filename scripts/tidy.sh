#!/usr/bin/env bash
# clang-tidy over the engine modules where its checks (.clang-tidy: a narrow
# set of bugprone-* checks, warnings as errors) pass, read from a configured
# build's compile_commands.json.
#   scripts/tidy.sh [BUILD_DIR]   default build/release; the build must have
#                                 run once, so that its generated headers exist
# KYV_TIDY_MODULES overrides the list of modules (space-separated names of
# directories under src/). Exits 1 when any check speaks.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# The modules it covers. The others are left out for one of three reasons:
# the clang-tidy of Debian 12 (clang 14) cannot parse code that GCC builds
# (image: target_clones on templates, lambdas that capture structured
# bindings); a check speaks on sound code (geometry's signed grid cells and
# halved widths, ml's rounding of a time that is never negative, the writer's
# indent in musicxml); or they take the longest to read (musicxml, staff,
# step10, pipeline), which would take the pass past a few minutes in CI.
modules="${KYV_TIDY_MODULES:-core config par imageio collection decisions geomdbg rundigest score interface music}"

build="${1:-build/release}"
if ! command -v clang-tidy >/dev/null; then
  echo "tidy: clang-tidy is not installed (Debian clang-tidy; scripts/setup.sh installs it)" >&2
  exit 2
fi
if [[ ! -f $build/compile_commands.json ]]; then
  echo "tidy: $build/compile_commands.json is missing: configure and build $build first" >&2
  exit 2
fi

# The compile units of those modules: their batched units and the sources
# that compile alone, not the generated sources (embedded texts).
mapfile -t units < <(/usr/bin/python3 - "$here" "$build/compile_commands.json" $modules <<'PY'
import json, sys
root, db, modules = sys.argv[1], sys.argv[2], set(sys.argv[3:])
for entry in json.load(open(db)):
    f = entry["file"]
    rel = None
    if f.startswith(root + "/src/"):
        rel = f[len(root) + 5:]
    elif "/src/" in f and "/Unity/" in f:
        rel = f.split("/src/", 1)[1]
    if rel is None or "/embedded/" in rel:
        continue
    if rel.split("/", 1)[0] in modules:
        print(f)
PY
)
if ((${#units[@]} == 0)); then
  echo "tidy: no compile units of the modules ($modules) in $build/compile_commands.json" >&2
  exit 2
fi

# Diagnostics count only in the files of the modules themselves: a unit
# includes its sources (the batched build) and the headers of modules below.
filter="^$here/src/($(tr ' ' '|' <<<"$modules"))/"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
printf '%s\0' "${units[@]}" |
  xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$build" --quiet --header-filter="$filter" >"$log" 2>&1 || status=$?
if ((status != 0)) || grep -q 'error:' "$log"; then
  grep -E 'error:|warning:' "$log" | sort -u >&2 || true
  echo "tidy: clang-tidy found faults in the modules above (see .clang-tidy for the checks)" >&2
  exit 1
fi
echo "tidy: ${#units[@]} compile units of $(wc -w <<<"$modules") modules pass clang-tidy"
