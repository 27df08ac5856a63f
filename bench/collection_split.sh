#!/usr/bin/env bash
# Times the collection split as one driver process, cold (the inference
# cache off), from its start to its exit:
#   bench/collection_split.sh [--runs N] [--cores N] [--against DRIVER] DRIVER MODELS_DIR PAGE...
# For each run it prints the wall seconds, the pages a minute, the peak
# resident memory and the CPU seconds; then the median of each. With
# --against, the runs of the two drivers alternate, so that a drift of the
# machine's speed touches each alike. The first line gives the load. A
# driver runs the engine library of the build tree it was built in: an older
# driver to compare with brings its own library (LD_LIBRARY_PATH).
# The pages are a collection's page images in order (tools/page_eval's
# songs.py makes such pages, a song's pages one after another).
set -euo pipefail

runs=3
cores=8
against=
while (($# > 0)); do
  case $1 in
  --runs)
    runs=$2
    shift 2
    ;;
  --cores)
    cores=$2
    shift 2
    ;;
  --against)
    against=$2
    shift 2
    ;;
  *) break ;;
  esac
done
if (($# < 3)); then
  echo "usage: bench/collection_split.sh [--runs N] [--cores N] [--against DRIVER] DRIVER MODELS_DIR PAGE..." >&2
  exit 2
fi
driver=$1 models=$2
shift 2
pages=("$@")
[[ -x /usr/bin/time ]] || {
  echo "collection_split: /usr/bin/time (Debian's time) is needed for the peak memory" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '{"run_options":{"inference_seam":{"cache":"off"}}}\n' >"$work/cold.json"

# One split from an empty work folder: wall seconds, peak KiB, user and
# system seconds on one line.
one_split() {
  local program=$1
  rm -rf "$work/state" "$work/out"
  /usr/bin/time -f '%e %M %U %S' -o "$work/time" \
    "$program" --options "$work/cold.json" split --models "$models" --work "$work/state" --out "$work/out" \
    --cores "$cores" "${pages[@]}" >/dev/null 2>"$work/err" || {
    echo "collection_split: $program failed:" >&2
    tail -n 20 "$work/err" >&2
    exit 1
  }
  cat "$work/time"
}

line() {
  awk -v n="${#pages[@]}" -v who="$1" '{
    printf "%-8s %6.2f s  %5.1f pages/min  peak %5d MiB  cpu %6.1f s\n", who, $1, 60 * n / $1, $2 / 1024, $3 + $4
  }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "collection_split: $(date -u +%FT%TZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
  "${#pages[@]} pages, $cores cores asked, $runs runs"
names=(driver)
[[ -n $against ]] && names+=(against)
for name in "${names[@]}"; do : >"$work/runs-$name"; done
for ((r = 0; r < runs; r++)); do
  for name in "${names[@]}"; do
    program=$driver
    [[ $name == against ]] && program=$against
    one_split "$program" | tee -a "$work/runs-$name" | line "$name"
  done
done
for name in "${names[@]}"; do
  printf '%s %s %s %s\n' "$(cut -d' ' -f1 "$work/runs-$name" | median)" "$(cut -d' ' -f2 "$work/runs-$name" | median)" \
    "$(cut -d' ' -f3 "$work/runs-$name" | median)" "$(cut -d' ' -f4 "$work/runs-$name" | median)" | line "median $name" | sed 's/^/  /'
done
echo "collection_split: load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
