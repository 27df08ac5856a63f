#!/usr/bin/env bash
# Renders every LilyPond source in this folder to grey 300 dpi PNGs beside
# it: NAME.png for a one-page source, NAME-1.png, NAME-2.png, ... for one
# that declares its page count in a comment line "% pages: N". The PNGs are
# committed, so only a changed source needs this script and Debian's lilypond.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command -v lilypond >/dev/null || { echo "render.sh: lilypond is not installed (apt-get install lilypond)" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for src in "$here"/*.ly; do
  name="$(basename "$src" .ly)"
  pages="$(sed -n 's/^% pages: *\([0-9][0-9]*\) *$/\1/p' "$src" | head -n 1)"
  pages="${pages:-1}"
  lilypond -s --png -dresolution=300 -dpixmap-format=pnggray -dno-point-and-click \
    -o "$tmp/$name" "$src"
  # A page count other than the source declares is a mistake in its source.
  if [[ "$pages" == 1 ]]; then
    if [[ ! -f "$tmp/$name.png" ]]; then
      echo "render.sh: $name did not render to exactly one page" >&2
      exit 1
    fi
    mv "$tmp/$name.png" "$here/$name.png"
    echo "render.sh: $name.png"
    continue
  fi
  made=("$tmp/$name"-page*.png)
  if [[ ! -f "$tmp/$name-page$pages.png" || -f "$tmp/$name-page$((pages + 1)).png" || ${#made[@]} -ne "$pages" ]]; then
    echo "render.sh: $name did not render to exactly $pages pages" >&2
    exit 1
  fi
  for ((i = 1; i <= pages; i++)); do
    mv "$tmp/$name-page$i.png" "$here/$name-$i.png"
    echo "render.sh: $name-$i.png"
  done
done
