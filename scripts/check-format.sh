#!/usr/bin/env bash
# Checks that the hand-written C++ files follow .clang-format.
#   scripts/check-format.sh            every tracked C++ file
#   scripts/check-format.sh FILE...    just these files
# Generated files (a "do not edit" line at their head) and third_party/ are
# left out. Exits 1, naming each file off the format, where any is; run
# `clang-format -i FILE` to mend one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (Debian clang-format; scripts/setup.sh installs it)" >&2
  exit 2
fi

if (($# > 0)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc' '*.c' ':!:third_party/**')
fi

# Generated files say "do not edit" in their first three lines.
existing=()
for f in "${files[@]}"; do [[ -f $f ]] && existing+=("$f"); done
generated=()
if ((${#existing[@]} > 0)); then
  mapfile -t generated < <(awk 'FNR <= 3 && tolower($0) ~ /do not edit/ { print FILENAME; nextfile }' "${existing[@]}")
fi
declare -A skip=()
for f in "${generated[@]}"; do skip[$f]=1; done
kept=()
for f in "${existing[@]}"; do [[ -n ${skip[$f]:-} ]] || kept+=("$f"); done

# One clang-format for many files: it names each place off the format as
# "file:line:column: error: ...", and the files are read off those lines.
off=()
if ((${#kept[@]} > 0)); then
  mapfile -t off < <(printf '%s\0' "${kept[@]}" | xargs -0 -n 200 clang-format --dry-run -Werror 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u || true)
fi

if ((${#off[@]} > 0)); then
  echo "check-format: ${#off[@]} file(s) off .clang-format (mend each with clang-format -i):" >&2
  printf '  %s\n' "${off[@]}" >&2
  exit 1
fi
echo "check-format: ${#kept[@]} files follow .clang-format"
