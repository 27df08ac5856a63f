#!/usr/bin/env bash
# Recognises each sample page to MusicXML with the engine's command-line
# driver. Installs what the build needs, builds the driver and the engine
# library it loads in build/release (nothing else: scripts/test.sh builds the
# tests, tools and benchmarks), recognises samples/*.png (or, without
# samples, a small page drawn here) into out/sample, checks each MusicXML file
# against the MusicXML 4.0 schema and prints where it is. Exits non-zero when
# a page fails or a file does not validate.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target chorvale-kyv

driver=build/release/tools/cli/chorvale-kyv
out=out/sample
mkdir -p "$out"

# A white page with one five-line staff, as a binary PGM.
draw_page() {
  local file=$1 w=600 h=160 y
  {
    printf 'P5\n%d %d\n255\n' "$w" "$h"
    for ((y = 0; y < h; y++)); do
      if ((y >= 40 && y < 106 && (y - 40) % 16 < 2)); then
        head -c "$w" /dev/zero
      else
        head -c "$w" /dev/zero | tr '\0' '\377'
      fi
    done
  } >"$file"
}

shopt -s nullglob
pages=(samples/*.png)
if ((${#pages[@]} == 0)); then
  pages=("$out/drawn-page.pgm")
  draw_page "${pages[0]}"
fi
models=models-dev
if [[ ! -d $models ]]; then
  models="$out/no-models"  # an empty stand-in until a models directory is bundled
  mkdir -p "$models"
fi

echo "run-sample: recognising ${pages[*]} with the models in $models"
status=0
for page in "${pages[@]}"; do
  name=$(basename "${page%.*}")
  log="$out/$name.log"
  xml="$out/$name.musicxml"
  rm -f "$xml"
  set +e
  "$driver" recognize --models "$models" --out "$out" "$page" >/dev/null 2>"$log"
  rc=$?
  set -e
  # The driver's own lines; the passes' diagnostic lines stay in the log.
  grep '^chorvale-kyv' "$log" >&2 || true
  if ((rc != 0)) || [[ ! -s $xml ]]; then
    echo "run-sample: the driver failed on $page (exit $rc); see $log" >&2
    status=1
    continue
  fi
  if scripts/validate-musicxml.sh "$xml" >>"$log" 2>&1; then
    echo "run-sample: $page -> $xml (validates against the MusicXML 4.0 schema)"
  else
    echo "run-sample: $xml does not validate against the MusicXML 4.0 schema; see $log" >&2
    status=1
  fi
done
exit "$status"
