#!/usr/bin/env bash
# Times the whole driver process on a page, from its start to its exit (the
# models loaded in the same call), the way a user's one-page call
# runs:
#   bench/whole_page.sh [--runs N] [--lanes "1 8"] DRIVER MODELS_DIR [PAGE...]
# For each page and lane count it prints the median and the spread of the
# wall seconds and the largest peak resident memory, twice:
#   cold  the inference cache off: a page the engine has not seen;
#   warm  the cache on in a folder of its own, filled by one untimed call
#         first: the same page read again.
# Without pages it times the two A4 sample pages and the dense choir page of
# the page evaluation set. The runs of the lane counts alternate, so a drift
# of the machine's speed touches each alike; the first line gives the load.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

runs=5
lanes="1 8"
while (($# > 0)); do
  case $1 in
  --runs)
    runs=$2
    shift 2
    ;;
  --lanes)
    lanes=$2
    shift 2
    ;;
  *) break ;;
  esac
done
if (($# < 2)); then
  echo "usage: bench/whole_page.sh [--runs N] [--lanes \"1 8\"] DRIVER MODELS_DIR [PAGE...]" >&2
  exit 2
fi
driver=$1 models=$2
shift 2
pages=("$@")
if ((${#pages[@]} == 0)); then
  pages=("$here/samples/piano-vocal.png" "$here/samples/satb-hymn.png"
    "$here/tests/page_eval/pages/dense-four-00103001-t0.png")
fi
[[ -x /usr/bin/time ]] || {
  echo "whole_page: /usr/bin/time (Debian's time) is needed for the peak memory" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '{"run_options":{"inference_seam":{"cache":"off"}}}\n' >"$work/cold.json"
printf '{"run_options":{"inference_seam":{"cache":"on","cache_dir":"%s"}}}\n' "$work/cache" >"$work/warm.json"

# One call: its wall seconds and peak KiB on one line.
one_call() {
  local options=$1 cores=$2 page=$3
  rm -rf "$work/out"
  /usr/bin/time -f '%e %M' -o "$work/time" \
    "$driver" --options "$options" recognize --models "$models" --out "$work/out" --cores "$cores" "$page" \
    >/dev/null 2>"$work/err" || {
    echo "whole_page: the driver failed on $page:" >&2
    cat "$work/err" >&2
    exit 1
  }
  cat "$work/time"
}

# The median, the least and the most of the numbers on standard input.
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f s (%.2f to %.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

echo "whole_page: $(date -u +%FT%TZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs"
for page in "${pages[@]}"; do
  for kind in cold warm; do
    rm -rf "$work/cache"
    if [[ $kind == warm ]]; then
      for n in $lanes; do one_call "$work/$kind.json" "$n" "$page" >/dev/null; done
    fi
    for n in $lanes; do : >"$work/runs-$n"; done
    for ((r = 0; r < runs; r++)); do
      for n in $lanes; do one_call "$work/$kind.json" "$n" "$page" >>"$work/runs-$n"; done
    done
    for n in $lanes; do
      wall=$(cut -d' ' -f1 "$work/runs-$n" | spread)
      peak=$(cut -d' ' -f2 "$work/runs-$n" | sort -n | tail -n1)
      printf '%-34s %d lane(s) %s  %s  peak %d MiB\n' "$(basename "$page")" "$n" "$kind" "$wall" $((peak / 1024))
    done
  done
done
