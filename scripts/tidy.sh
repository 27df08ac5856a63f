#!/usr/bin/env bash
# clang-tidy over the engine's modules and the application's folders
# (.clang-tidy: a narrow set of bugprone-* checks, warnings as errors), read
# from a configured build's compile_commands.json.
#   scripts/tidy.sh [--changed] [BUILD_DIR]
#   scripts/tidy.sh --base       prints the revision --changed compares with
#     BUILD_DIR   default build/release; the build must have run once, so that
#                 its generated headers (and, for --changed, its dependency
#                 records) exist
#     (none)      every compile unit of every module under src/ and of every
#                 folder of app/ (with its gtk/ widgets)
#     --changed   what CI runs below four cores: the modules of KYV_TIDY_WHOLE whole, and of the
#                 others only the compile units that hold a file changed since
#                 KYV_TIDY_BASE. A unit holds a file when its build read it
#                 (ninja's dependency records), so a changed header brings in
#                 every unit that includes it. Every module read whole takes
#                 about 500 s on two cores, past CI's time there; the whole
#                 modules take about 140 s of it. The application's folders are never
#                 read whole in this mode: only their units that read a
#                 changed file of their own folder.
# KYV_TIDY_MODULES overrides the list of modules (space-separated names of
# directories under src/, and app/<folder> for the application's). KYV_TIDY_BASE is a revision; by default the one
# in .ci/tidy-base, where a whole run last passed, when HEAD holds it; else
# where HEAD leaves main (or origin/main), or the commit before HEAD when HEAD
# is on it. CI's clone is on main, so without the recorded revision it would
# read the last commit's changes only. After a whole run passes on a clean
# tree, write its HEAD into .ci/tidy-base (the run prints the command), so that
# CI reads every change since. With no revision to compare with, --changed
# reads the whole modules only.
# Exits 1 when any check speaks.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# The revision --changed compares with, or nothing.
tidy_base() {
  if [[ -n ${KYV_TIDY_BASE:-} ]]; then
    echo "$KYV_TIDY_BASE"
    return
  fi
  local recorded="" base=""
  [[ -f .ci/tidy-base ]] && recorded="$(head -n 1 .ci/tidy-base)"
  if [[ -n $recorded ]] && git rev-parse -q --verify "$recorded^{commit}" >/dev/null &&
    git merge-base --is-ancestor "$recorded" HEAD; then
    git rev-parse "$recorded^{commit}"
    return
  fi
  for main in main origin/main; do
    if git rev-parse -q --verify "$main^{commit}" >/dev/null; then
      base="$(git merge-base HEAD "$main")"
      break
    fi
  done
  if [[ -z $base || $base == "$(git rev-parse HEAD)" ]]; then
    base="$(git rev-parse -q --verify 'HEAD~1^{commit}' || true)"
  fi
  echo "$base"
}

changed=0
if [[ ${1:-} == --base ]]; then
  tidy_base
  exit 0
fi
if [[ ${1:-} == --changed ]]; then
  changed=1
  shift
fi
build="${1:-build/release}"

if [[ -n ${KYV_TIDY_MODULES:-} ]]; then
  modules="$KYV_TIDY_MODULES"
else
  modules="$(cd src && for d in */; do [[ -f $d/CMakeLists.txt ]] && printf '%s ' "${d%/}"; done)"
  modules+="$(for d in app/*/; do [[ -f $d/CMakeLists.txt ]] && printf '%s ' "${d%/}"; done)"
fi
# Sources clang's parser cannot read, left out: the PDF service includes
# qpdf's headers, which hold a vector of a class still being declared (it
# compiles alone, so that nothing else is left out with it).
skip="${KYV_TIDY_SKIP:-app/platform/linux/pdf_service_linux.cpp}"
# The modules the changed mode reads whole: the quickest to read.
whole="${KYV_TIDY_WHOLE:-core config par imageio collection decisions geomdbg rundigest score interface music}"

if ! command -v clang-tidy >/dev/null; then
  echo "tidy: clang-tidy is not installed (Debian clang-tidy; scripts/setup.sh installs it)" >&2
  exit 2
fi
if [[ ! -f $build/compile_commands.json ]]; then
  echo "tidy: $build/compile_commands.json is missing: configure and build $build first" >&2
  exit 2
fi

# The files changed since the base, for --changed; an empty list reads only
# the whole modules.
changes="$(mktemp)"
log="$(mktemp)"
db="$(mktemp -d)"
trap 'rm -rf "$changes" "$log" "$db"' EXIT
# clang cannot read GCC's precompiled headers, which lie beside the headers
# the compile commands force-include: clang-tidy reads the commands without
# them, so every unit parses its own includes.
/usr/bin/python3 - "$build/compile_commands.json" "$db/compile_commands.json" <<'PY'
import json, re, sys
units = json.load(open(sys.argv[1]))
for u in units:
    u["command"] = re.sub(r" -Winvalid-pch| -include \S*/cmake_pch\.hxx", "", u["command"])
json.dump(units, open(sys.argv[2], "w"))
PY
if ((changed)); then
  base="$(tidy_base)"
  if [[ -n $base ]]; then
    git diff --name-only "$base" -- src include app | sed "s|^|$here/|" >"$changes"
    echo "tidy: $(wc -l <"$changes") file(s) changed since $(git rev-parse --short "$base")"
  else
    # Reading every module would take CI past its time; the whole modules
    # still speak, and `scripts/tidy.sh` with no option reads the rest.
    echo "tidy: no base revision, so only the whole modules are read ($whole)" >&2
  fi
fi

# The compile units to read: their batched units and the sources that compile
# alone, not the generated sources (embedded texts).
changed_args=()
((changed)) && changed_args=(--changed --whole "$whole" --changes "$changes")
mapfile -t units < <(/usr/bin/python3 tools/tidy/tidy_units.py "$here" "$build" --modules "$modules" --skip "$skip" \
  "${changed_args[@]}")
if ((${#units[@]} == 0)); then
  echo "tidy: no compile units to read of the modules ($modules) in $build/compile_commands.json"
  exit 0
fi

# Diagnostics count only in the files of the modules themselves: a unit
# includes its sources (the batched build) and the headers of modules below.
# An application folder's files lie under app/, an engine module's under src/.
# clang-tidy's parser cannot read the image kernels' clones of templates, so
# it reads their plain loops (src/image/isa.hpp).
dirs=()
for m in $modules; do
  if [[ $m == app/* ]]; then dirs+=("$m"); else dirs+=("src/$m"); fi
done
filter="^$here/($(
  IFS='|'
  echo "${dirs[*]}"
))/"
status=0
printf '%s\0' "${units[@]}" |
  xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$db" --quiet --header-filter="$filter" \
    --extra-arg=-DKYV_NO_ISA_CLONES >"$log" 2>&1 || status=$?
if ((status != 0)) || grep -q 'error:' "$log"; then
  grep -E 'error:|warning:' "$log" | sort -u >&2 || true
  echo "tidy: clang-tidy found faults in the modules above (see .clang-tidy for the checks)" >&2
  exit 1
fi
echo "tidy: ${#units[@]} compile units of $(wc -w <<<"$modules") modules and folders pass clang-tidy"
if ((!changed)) && [[ -z ${KYV_TIDY_MODULES:-} ]] && git diff --quiet HEAD -- src include app 2>/dev/null; then
  echo "tidy: every module passes at $(git rev-parse --short HEAD); for CI's changed mode to read from here:"
  echo "  git rev-parse HEAD > .ci/tidy-base"
fi
