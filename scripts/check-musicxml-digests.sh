#!/bin/sh
# The MusicXML files the driver wrote against what was recorded for them:
#   scripts/check-musicxml-digests.sh [--reader PROGRAM] DIR DIGESTS
#   scripts/check-musicxml-digests.sh --record [--reader PROGRAM] DIR DIGESTS NAME.musicxml...
# Recording writes DIGESTS (sha256 of each file), DIGESTS.cpu (the processors
# they hold on) and the reading beside them (DIGESTS less ".sha256", plus
# ".notes": each file's notes as kyv-page-eval --notes lists them).
#
# The models' floats follow the vector instructions the processor offers, so
# the bytes hold only on processors whose flags are in DIGESTS.cpu (a line a
# processor). Every processor checks what a singer reads: each file is valid
# against the MusicXML schema and its notes (pitch, onset, length, voice, bar)
# are the recorded ones; where the bytes were recorded, they must match too.
# KYV_MUSICXML_CHECK=notes checks as a processor the bytes were not recorded
# on would. Recording the same digests on another processor adds its line;
# recording new ones keeps only this processor's.
#
# PROGRAM is kyv-page-eval; without --reader, $KYV_PAGE_EVAL, else the one in
# build/dev.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
record=no
if [ "${1:-}" = "--record" ]; then
  record=yes
  shift
fi
reader=${KYV_PAGE_EVAL:-$here/build/dev/tools/page_eval/kyv-page-eval}
if [ "${1:-}" = "--reader" ]; then
  reader=$2
  shift 2
fi
if [ $# -lt 2 ] || { [ $record = yes ] && [ $# -lt 3 ]; }; then
  echo "usage: scripts/check-musicxml-digests.sh [--record] [--reader PROGRAM] DIR DIGESTS [NAME.musicxml...]" >&2
  exit 2
fi
if [ ! -x "$reader" ]; then
  echo "check-musicxml-digests: the notes reader $reader is not there: build kyv-page-eval or name it with --reader." >&2
  exit 2
fi
reader=$(cd "$(dirname "$reader")" && pwd)/$(basename "$reader")
dir=$(cd "$1" && pwd)
digests=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shift 2
notes=${digests%.sha256}.notes

cpu() {
  grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' |
    grep -xE 'avx|avx2|fma|f16c|avx512f|avx512bw|avx512vl|avx512dq|avx512_vnni|avx_vnni|avx512_bf16|amx_tile|amx_int8|amx_bf16' |
    sort | tr '\n' ' ' | sed 's/ $//'
}

if [ $record = yes ]; then
  new=$(cd "$dir" && sha256sum "$@")
  (cd "$dir" && "$reader" --notes "$@") > "$notes.new"
  if [ -f "$digests" ] && [ "$new" = "$(cat "$digests")" ] && [ -f "$digests.cpu" ]; then
    { cat "$digests.cpu"; echo; cpu; } | sed '/^$/d' | sort -u > "$digests.cpu.new"
  else
    { cpu; echo; } > "$digests.cpu.new"
  fi
  printf '%s\n' "$new" > "$digests"
  mv "$digests.cpu.new" "$digests.cpu"
  mv "$notes.new" "$notes"
  exit 0
fi

names=$(awk '{printf "%s ", $2}' "$digests")
record_hint() {
  echo "When the change is meant, record the digests and the notes anew:"
  echo "  scripts/check-musicxml-digests.sh --record --reader $reader $dir $digests $names"
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=no notes_differ=no

# What a singer reads: schema first, then the notes file by file.
cd "$dir"
# shellcheck disable=SC2086 # the names hold no blanks
if ! "$here/scripts/validate-musicxml.sh" $names > "$scratch/schema" 2>&1; then
  echo "The MusicXML in $dir is not valid against the schema:"
  grep -v ' validates$' "$scratch/schema" | head -n 20
  failed=yes
fi
if [ ! -f "$notes" ]; then
  echo "No notes are recorded beside $digests (in $notes)."
  record_hint
  exit 1
fi
for name in $names; do
  awk -v head="== $name" '$0 == head {keep = 1} /^== / && $0 != head {keep = 0} keep' "$notes" > "$scratch/recorded"
  if ! "$reader" --notes "$name" > "$scratch/read" 2> "$scratch/error"; then
    echo "$dir/$name cannot be read: $(cat "$scratch/error")"
    failed=yes
  elif [ ! -s "$scratch/recorded" ]; then
    echo "No notes are recorded for $name in $notes."
    failed=yes
  elif ! cmp -s "$scratch/recorded" "$scratch/read"; then
    echo "The notes of $dir/$name differ from those recorded in $notes (- recorded, + read now):"
    diff -U0 "$scratch/recorded" "$scratch/read" | grep '^[-+][^-+]' | head -n 20
    failed=yes notes_differ=yes
  fi
done

here_cpu=$(cpu)
if [ "${KYV_MUSICXML_CHECK:-}" = notes ]; then
  echo "Bytes not compared (KYV_MUSICXML_CHECK=notes): the schema and the notes are what was checked."
elif grep -qxF "$here_cpu" "$digests.cpu"; then
  if ! sha256sum --check --strict --quiet "$digests"; then
    echo "The MusicXML in $dir differs from the digests in $digests."
    [ $notes_differ = yes ] || echo "Its notes are the recorded ones: what changed is the rest of the bytes."
    failed=yes
  fi
else
  echo "Bytes not compared: they were recorded on processors with: $(sed 's/$/;/' "$digests.cpu" | tr '\n' ' ')this one has \"$here_cpu\". The schema and the notes are what was checked."
fi
if [ $failed = yes ]; then
  record_hint
  exit 1
fi
