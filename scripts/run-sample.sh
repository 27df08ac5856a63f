#!/usr/bin/env bash
# Runs the engine's command-line driver on each sample page, as far as the
# engine reaches today, and prints each staff Step 10 decodes there. Installs what the build needs, builds build/release, and
# recognises samples/*.png (or, without samples, a small page drawn here) into
# out/sample. Exits 0 when the engine recognises the pages or reports cleanly
# which part of it is not built yet; non-zero on any other failure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release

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
  symbols="$out/$name.symbols.txt"
  rm -f "$symbols"
  # The Step 10 diagnostic that appends each decoded staff's symbols to a file.
  options="$out/$name.options.json"
  printf '{"diagnostic_options":{"step10":{"dump_symbols":"%s"}}}\n' "$symbols" >"$options"
  set +e
  "$driver" --options "$options" recognize --models "$models" --out "$out" "$page" 2>"$log"
  rc=$?
  set -e
  # The driver's own lines; the passes' diagnostic lines stay in the log.
  grep '^chorvale-kyv' "$log" >&2 || true
  if ((rc == 0)); then
    echo "run-sample: $page done; the MusicXML is in $out"
  else
    # Every failure must be the engine saying which part is missing; anything
    # else is a real fault.
    failures=$(grep -c '^chorvale-kyv: ' "$log" || true)
    not_built=$(grep -c '^chorvale-kyv: .*is not built yet' "$log" || true)
    if ((failures > 0 && failures == not_built)); then
      echo "run-sample: $page was read as far as the engine is built; this is the current end of the pipeline."
    else
      echo "run-sample: the driver failed on $page (exit $rc); see $log" >&2
      status=$rc
      continue
    fi
  fi
  if [[ -f $symbols ]]; then
    echo "run-sample: the staves decoded on $page, one line per staff:"
    grep '^staff ' "$symbols" || true
  elif [[ -f $models/segnet.onnx ]]; then
    echo "run-sample: the systems, staves and notes the engine finds on $page:"
    build/release/tools/survey/kyv-survey --models "$models" "$page"
  fi
done
exit "$status"
