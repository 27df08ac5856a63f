#!/usr/bin/env bash
# Renders every LilyPond source in this folder to a grey 300 dpi PNG beside
# it (one page each). The PNGs are committed, so only a changed source needs
# this script and Debian's lilypond.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command -v lilypond >/dev/null || { echo "render.sh: lilypond is not installed (apt-get install lilypond)" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for src in "$here"/*.ly; do
  name="$(basename "$src" .ly)"
  lilypond -s --png -dresolution=300 -dpixmap-format=pnggray -dno-point-and-click \
    -o "$tmp/$name" "$src"
  # A piece that spills onto a second page is a mistake in its source.
  if [[ ! -f "$tmp/$name.png" ]]; then
    echo "render.sh: $name did not render to exactly one page" >&2
    exit 1
  fi
  mv "$tmp/$name.png" "$here/$name.png"
  echo "render.sh: $name.png"
done
