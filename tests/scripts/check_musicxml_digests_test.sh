#!/usr/bin/env bash
# scripts/check-musicxml-digests.sh on two small scores of our own, or on a
# copy of a folder the driver wrote:
#   check_musicxml_digests_test.sh SCRIPT READER FIXTURES CASE
#   check_musicxml_digests_test.sh SCRIPT READER DIR real-change DIGESTS NAME
set -euo pipefail
script=$1 reader=$2 fixtures=$3 case=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset KYV_MUSICXML_CHECK

fail() {
  echo "FAILED: $*"
  [[ -f $work/out ]] && sed 's/^/  | /' "$work/out"
  exit 1
}
# check [ENV...]: runs the check on the scratch folder, its output in $work/out.
check() {
  env "$@" "$script" --reader "$reader" "$work/xml" "$work/rec/pages.sha256" > "$work/out" 2>&1
}
passes() { check "$@" || fail "the check failed on ${label:-the recorded files}"; }
fails_with() {
  local text=$1
  shift
  if check "$@"; then fail "the check passed on $label"; fi
  grep -qF -- "$text" "$work/out" || fail "the failure on $label does not say \"$text\""
  grep -qF -- "--record --reader $reader" "$work/out" || fail "the failure on $label does not say how to record"
}
record() { "$script" --record --reader "$reader" "$work/xml" "$work/rec/pages.sha256" one-bar.musicxml two-bars.musicxml; }
fresh() {
  rm -rf "$work/xml" "$work/rec"
  mkdir -p "$work/xml" "$work/rec"
  cp "$fixtures/one-bar.musicxml" "$fixtures/two-bars.musicxml" "$work/xml/"
  record
  label=""
}
# As a processor the bytes were not recorded on would see it: flags no
# x86-64 processor reports.
elsewhere() { echo "sse-only-test-processor" > "$work/rec/pages.sha256.cpu"; }

case $case in
  elsewhere)
    # Bytes that change with no note changing: another placement, and a title.
    for edit in 's/default-x="140"/default-x="150"/' 's|<work-title>Two bars</work-title>|<work-title>Two Bars</work-title>|'; do
      fresh
      label="the recorded files"
      passes
      passes KYV_MUSICXML_CHECK=notes
      sed -i "$edit" "$work/xml/two-bars.musicxml"
      label="a byte change ($edit) on the recorded processor"
      fails_with "Its notes are the recorded ones"
      label="a byte change ($edit), forced to read notes"
      passes KYV_MUSICXML_CHECK=notes
      grep -q "Bytes not compared" "$work/out" || fail "the forced check does not say it left the bytes"
      elsewhere
      label="a byte change ($edit) on another processor"
      passes
      grep -q 'this one has "' "$work/out" || fail "the check on another processor does not name the flags"
    done
    # Never a skip: a file that is missing fails on any processor.
    fresh
    elsewhere
    rm "$work/xml/one-bar.musicxml"
    label="a missing file on another processor"
    fails_with "one-bar.musicxml"
    ;;

  changed-notes)
    # Each edit changes what a singer reads in two-bars.musicxml (the first
    # match only): it fails on another processor, naming the file and what changed.
    edits=(
      'pitch|0,/<step>F<\/step><octave>4/s//<step>E<\/step><octave>4/|P1/1 bar 1 (3/4): 0 F4 1/4 v1, 1/4 Bb4 3/8 v1, 5/8 A4 1/8 v1'
      'alter|0,/<alter>-1<\/alter>/s///|P1/1 bar 1 (3/4): 0 F4 1/4 v1, 1/4 Bb4 3/8 v1, 5/8 A4 1/8 v1'
      'octave|0,/<octave>5<\/octave>/s//<octave>4<\/octave>/|P2/1 bar 1 (3/4): 0 A4 3/4 v1, 0 C5 3/4 v1'
      'length|0,/<duration>3<\/duration>/s//<duration>2<\/duration>/|P1/1 bar 1 (3/4): 0 F4 1/4 v1, 1/4 Bb4 3/8 v1, 5/8 A4 1/8 v1'
      'voice|0,/<voice>5<\/voice>/s//<voice>2<\/voice>/|P2/2 bar 1 (3/4): 0 F3 3/4 v5'
      'chord|0,/<chord\/>/s///|P2/1 bar 1 (3/4): 0 A4 3/4 v1, 0 C5 3/4 v1'
      'clef|0,/<line>4<\/line>/s//<line>3<\/line>/|P2/2: clef F4, key -1, meter 3/4'
      'bar|/<measure number="2">/,/<\/measure>/{/<note>/d}|P1/1 bar 2 (3/4): 0 G4 1/2 v1'
    )
    for entry in "${edits[@]}"; do
      IFS='|' read -r what edit recorded <<< "$entry"
      fresh
      elsewhere
      sed -i "$edit" "$work/xml/two-bars.musicxml"
      cmp -s "$fixtures/two-bars.musicxml" "$work/xml/two-bars.musicxml" && fail "the edit of the $what changed nothing"
      label="a changed $what on another processor"
      fails_with "The notes of $work/xml/two-bars.musicxml differ"
      grep -qxF -- "-$recorded" "$work/out" || fail "the failure on $label does not show the recorded line \"$recorded\""
      grep -q "one-bar.musicxml differ" "$work/out" && fail "the failure on $label blames the unchanged file"
      label="a changed $what, forced to read notes"
      fails_with "differ from those recorded" KYV_MUSICXML_CHECK=notes
    done
    # Equal notes in a file the schema refuses.
    fresh
    elsewhere
    sed -i 's|<type>eighth</type>|<type>eighth</type><colour/>|' "$work/xml/two-bars.musicxml"
    label="a file the schema refuses"
    fails_with "not valid against the schema"
    # A reading left behind when the digests were recorded anew by hand:
    # the recorded processor fails it too.
    fresh
    sed -i 's/ G4 1\/2 v1/ G4 1\/4 v1/' "$work/rec/pages.notes"
    label="a stale reading on the recorded processor"
    fails_with "differ from those recorded"
    ;;

  record)
    fresh
    [[ $(wc -l < "$work/rec/pages.sha256") == 2 ]] || fail "recording wrote no digest for each file"
    grep -qxF "== two-bars.musicxml" "$work/rec/pages.notes" || fail "recording wrote no notes for two-bars.musicxml"
    grep -qxF "P1/1 bar 1 (3/4): 0 F4 1/4 v1, 1/4 Bb4 3/8 v1, 5/8 A4 1/8 v1" "$work/rec/pages.notes" ||
      fail "the recorded notes of the soprano's first bar are not F4, Bb4 dotted and A4"
    grep -qxF "P2/1 bar 1 (3/4): 0 A4 3/4 v1, 0 C5 3/4 v1" "$work/rec/pages.notes" ||
      fail "the recorded piano chord is not A4 and C5 together"
    # The same digests recorded again keep the processors they hold on.
    echo "sse-only-test-processor" >> "$work/rec/pages.sha256.cpu"
    record
    grep -qx "sse-only-test-processor" "$work/rec/pages.sha256.cpu" || fail "recording the same digests lost a processor"
    [[ $(wc -l < "$work/rec/pages.sha256.cpu") == 2 ]] || fail "recording the same digests did not keep two processors"
    # A change recorded anew: digests, processors and notes all follow it.
    sed -i '0,/<step>G<\/step>/s//<step>D<\/step>/' "$work/xml/two-bars.musicxml"
    label="a changed note before recording"
    fails_with "differ from those recorded"
    record
    label="a changed note after recording it"
    passes
    passes KYV_MUSICXML_CHECK=notes
    [[ $(wc -l < "$work/rec/pages.sha256.cpu") == 1 ]] || fail "new digests kept the processors of the old ones"
    grep -qxF "P1/1 bar 2 (3/4): 0 D4 1/2 v1" "$work/rec/pages.notes" || fail "the recorded notes kept the old pitch"
    ;;

  real-change)
    # A copy of the driver's folder with the first pitch of one file moved a
    # step, against the digests and notes recorded for it, as on another
    # processor.
    digests=$5 name=$6
    rm -rf "$work/xml"
    cp -r "$fixtures" "$work/xml"
    KYV_MUSICXML_CHECK=notes "$script" --reader "$reader" "$work/xml" "$digests" > "$work/out" 2>&1 ||
      fail "the check failed on the driver's own files"
    step=$(grep -o -m1 '<step>[A-G]</step>' "$work/xml/$name" | head -n 1 | sed 's/<[^>]*>//g')
    [[ -n $step ]] || fail "$name holds no pitch"
    other=C
    [[ $step == C ]] && other=D
    sed -i "0,/<step>$step<\/step>/s//<step>$other<\/step>/" "$work/xml/$name"
    label="$name with its first $step made $other"
    if KYV_MUSICXML_CHECK=notes "$script" --reader "$reader" "$work/xml" "$digests" > "$work/out" 2>&1; then
      fail "the check passed on $label"
    fi
    grep -qF "The notes of $work/xml/$name differ" "$work/out" || fail "the failure on $label does not name it"
    ;;

  *)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
echo "$case: every check held"
