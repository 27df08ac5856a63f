#!/bin/sh
# The page sets the engine's figures are measured on, made into one folder,
# and read: sets.sh DIR makes DIR/pages; sets.sh DIR read reads them into
# DIR/read and prints the figures (DIR/figures.txt, DIR/figures.json).
# JOBS (default 3) pages are made or read at once.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
py=/usr/bin/python3
dir="${1:?usage: sets.sh DIR [read]}"
jobs="${JOBS:-3}"
pages="$dir/pages"
if [ "${2:-}" = read ]; then
  "$py" "$here/run.py" --pages "$pages" --out "$dir/read" --jobs "$jobs" --quiet --json "$dir/figures.json" |
    tee "$dir/figures.txt"
  exit 0
fi
make() { "$py" "$here/pages.py" --out "$pages" --jobs "$jobs" "$@"; }
# braced SATB clean and tilted by 3 degrees, and photographed (degraded)
make --layout braced-satb --count 12 --seed 104 --tilt 0 --tilt 3
make --layout braced-satb --count 12 --seed 105 --degrade
make --layout bracketed-satb --layout four-staves --layout voice-piano --count 12 --seed 109
# one system a page and its tight crops
make --layout braced-satb --layout bracketed-satb --layout four-staves --layout voice-piano --count 4 --seed 106 \
  --crop
# lower resolutions
make --layout braced-satb --count 8 --seed 107 --dpi 150
make --layout braced-satb --count 8 --seed 108 --dpi 200
