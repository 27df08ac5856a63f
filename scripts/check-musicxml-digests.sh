#!/bin/sh
# The MusicXML files the driver wrote against the digests recorded for them:
#   scripts/check-musicxml-digests.sh DIR DIGESTS            check (exit 77: skipped)
#   scripts/check-musicxml-digests.sh --record DIR DIGESTS NAME.musicxml...
# The models' floats follow the vector instructions the processor offers, so
# the digests hold only where those are the ones they were recorded or
# confirmed with (DIGESTS.cpu, a line per processor); on another processor the
# check is skipped, not failed. Recording the same digests on another processor
# adds its line; recording new ones keeps only this processor's.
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
  new=$(cd "$dir" && sha256sum "$@")
  if [ -f "$digests" ] && [ "$new" = "$(cat "$digests")" ] && [ -f "$digests.cpu" ]; then
    { cat "$digests.cpu"; echo; cpu; } | sed '/^$/d' | sort -u > "$digests.cpu.new"
  else
    cpu > "$digests.cpu.new"
  fi
  printf '%s\n' "$new" > "$digests"
  mv "$digests.cpu.new" "$digests.cpu"
  exit 0
fi
dir=$1 digests=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cpu)
if ! grep -qxF "$here" "$digests.cpu"; then
  echo "Skipped: the digests were recorded on processors with: $(sed 's/$/;/' "$digests.cpu" | tr '\n' ' ')this one has \"$here\"."
  exit 77
fi
cd "$dir"
if ! sha256sum --check --strict --quiet "$digests"; then
  echo "The MusicXML in $dir differs from the digests in $digests. When the change is meant, record the new ones:"
  echo "  scripts/check-musicxml-digests.sh --record $dir $digests $(awk '{printf "%s ", $2}' "$digests")"
  exit 1
fi
