#!/bin/sh
# The MusicXML files the driver wrote against the digests recorded for them:
#   scripts/check-musicxml-digests.sh DIR DIGESTS            check (exit 77: skipped)
#   scripts/check-musicxml-digests.sh --record DIR DIGESTS NAME.musicxml...
# The models' floats follow the vector instructions the processor offers, so
# the digests hold only where those are the ones they were recorded with
# (DIGESTS.cpu); on another processor the check is skipped, not failed.
set -eu
cpu() {
  grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' |
    grep -xE 'avx|avx2|fma|f16c|avx512f|avx512bw|avx512vl|avx512dq|avx512_vnni|avx_vnni|avx512_bf16|amx_tile|amx_int8|amx_bf16' |
    sort | tr '\n' ' ' | sed 's/ $//'
}
if [ "${1:-}" = "--record" ]; then
  dir=$2 digests=$3
  shift 3
  digests=$(cd "$(dirname "$digests")" && pwd)/$(basename "$digests")
  (cd "$dir" && sha256sum "$@") > "$digests"
  cpu > "$digests.cpu"
  exit 0
fi
dir=$1 digests=$2
recorded=$(cat "$digests.cpu")
here=$(cpu)
if [ "$recorded" != "$here" ]; then
  echo "Skipped: the digests were recorded on a processor with \"$recorded\"; this one has \"$here\"."
  exit 77
fi
cd "$dir"
if ! sha256sum --check --strict --quiet "$digests"; then
  echo "The MusicXML in $dir differs from the digests in $digests. When the change is meant, record the new ones:"
  echo "  scripts/check-musicxml-digests.sh --record $dir $digests $(awk '{printf "%s ", $2}' "$digests")"
  exit 1
fi
