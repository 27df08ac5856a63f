#!/usr/bin/env bash
# The third staff decoder's data and training chain. Every step resumes
# where it stands, so a stopped run is started again with the same command:
#
#   tools/decoder_train/chain.sh render DATA   the data folders, in turn
#   tools/decoder_train/chain.sh train DATA    the training stages, in turn
#   tools/decoder_train/chain.sh sets DATA     the held-out evaluation sets
#
# Rendering and training may run side by side: folders not rendered yet join
# the training draws once they are. THREADS (default: the machine's cores, at
# most 6) sets the engraving jobs and PyTorch's threads; a two-core machine
# runs THREADS=2, one after the other; WORKERS (default 1) sets the processes that
# make training canvases. A finished stage leaves "done" in its run folder and is
# skipped. Needs the engine's tools built (build/release)
# and the development models (scripts/setup.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
[[ $# -eq 2 ]] || { echo "usage: chain.sh render|train|sets DATA" >&2; exit 2; }
what=$1 D=$2
cores=$(nproc)
THREADS=${THREADS:-$((cores < 6 ? cores : 6))}
PY=/usr/bin/python3
export KYV_SEGNET_DIR=${KYV_SEGNET_DIR:-$repo/models-dev}
mkdir -p "$D"

pairs=piano=0.45,reduction=0.3,braced=0.25
five=ordinary=0.4,dense=0.35,hymn=0.25
five_ms=ordinary=0.35,dense=0.35,hymn=0.3
braced=braced=0.6,reduction=0.25,piano=0.15

render() { $PY "$here/render.py" --jobs "$THREADS" "$@"; }

case $what in
render)
  # held out first, on seeds no training folder uses
  render --out "$D/held-pairs-ly" --count 330 --seed 24 --mix $pairs
  render --out "$D/held-pairs-ms" --count 330 --seed 25 --engraver musescore --mix $pairs
  render --out "$D/held-ordinary" --count 160 --seed 21
  render --out "$D/held-dense" --count 160 --seed 22 --mix dense=0.6,hymn=0.4
  render --out "$D/held-ms" --count 160 --seed 23 --engraver musescore --mix $five_ms
  render --out "$D/held-braced-ly" --count 330 --seed 41 --mix braced=1
  # training: ten-line pairs, the marks the second model missed, and its own five-line mix
  render --out "$D/pairs-ly" --count 3000 --seed 33 --mix $pairs
  render --out "$D/marks-ly" --count 1200 --seed 31 --mix marks=1
  render --out "$D/pairs-ms" --count 1500 --seed 34 --engraver musescore --mix $pairs
  render --out "$D/marks-ms" --count 600 --seed 32 --engraver musescore --mix marks=1
  render --out "$D/five-ly" --count 2500 --seed 11 --mix $five
  render --out "$D/five-ms" --count 1300 --seed 12 --engraver musescore --mix $five_ms
  # more pairs, on seeds of their own: the lower half is what the pairs' reading lacks most
  render --out "$D/pairs-ly2" --count 3000 --seed 35 --mix $pairs
  render --out "$D/pairs-ms2" --count 1500 --seed 36 --engraver musescore --mix $pairs
  # braced pairs with two voices on each staff, whose lower half reads worst of all
  render --out "$D/braced-ly" --count 3000 --seed 37 --mix $braced
  render --out "$D/braced-ms" --count 1500 --seed 38 --engraver musescore --mix $braced
  # and as many again for the run after it
  render --out "$D/braced-ly2" --count 3000 --seed 39 --mix $braced
  render --out "$D/braced-ms2" --count 1500 --seed 40 --engraver musescore --mix $braced
  ;;
sets)
  S=$D/sets
  $PY "$here/eval_set.py" --data "$D/held-pairs-ly" --out "$S/pairs-ly" --count 150 --only fused
  $PY "$here/eval_set.py" --data "$D/held-pairs-ms" --out "$S/pairs-ms" --count 150 --only fused
  $PY "$here/eval_set.py" --data "$D/held-braced-ly" --out "$S/braced-ly" --count 150 --only fused
  $PY "$here/eval_set.py" --data "$D/held-ordinary" --out "$S/ordinary" --count 150
  $PY "$here/eval_set.py" --data "$D/held-dense" --out "$S/dense" --count 150
  $PY "$here/eval_set.py" --data "$D/held-ms" --out "$S/ms" --count 150
  $PY "$here/hand_settings.py" --out "$D/hand"
  $PY "$here/eval_set.py" --data "$D/hand" --out "$S/hand" --count 150
  $PY "$here/sample_staves.py" --out "$S/samples"
  $PY "$here/sample_staves.py" --out "$S/sample-pairs" --pairs
  ;;
train)
  # bfloat16 arithmetic pays only where the processor has it; elsewhere it makes every step slower
  bf16=()
  grep -qw avx512_bf16 /proc/cpuinfo && bf16=(--bf16)
  stage() { # NAME FROM ARGS...: trains RUN/NAME from RUN/FROM's weights
    local name=$1 from=$2 out=$D/runs/$1
    shift 2
    [[ -f $out/done ]] && return 0
    mkdir -p "$out"
    echo "chain: $name from $from: $* ($(date -Is))"
    $PY "$here/train.py" --out "$out" --init "$D/runs/$from/reader.pt" --resume \
      --threads "$THREADS" --workers "${WORKERS:-1}" --guide-steps 0 "${bf16[@]}" "$@" >> "$out/out.log" 2>&1
    date -Is > "$out/done"
  }
  # the second model's files, as a checkpoint (batch norms folded, kept in evaluation mode)
  if [[ ! -f $D/runs/r0/reader.pt ]]; then
    mkdir -p "$D/runs/r0"
    $PY "$here/from_onnx.py" --models "$repo/models/decoder" --out "$D/runs/r0/reader.pt"
  fi
  # the CTC column classifier alone over the fixed reader, on the pairs
  stage c1 r0 --data "$D/pairs-ly" --only ctc --minutes 15 --lr 1e-3 --warmup 50 --stored 0.8
  # the whole reader on pairs and single staves together, pairs drawn more often; then a
  # shorter run at a lower rate
  data=("$D/pairs-ly@1.5" "$D/pairs-ly2@1.5" "$D/pairs-ms@2" "$D/pairs-ms2@2" "$D/marks-ly" "$D/marks-ms"
    "$D/five-ly" "$D/five-ms@1.5")
  common=(--warmup 30 --ctc-weight 0.1 --weights articulation=1.0,slur=1.0,lift=0.8,position=0.6 --stored 0.7)
  stage w1 c1 --data "${data[@]}" --minutes "${W1_MINUTES:-210}" --lr 2e-4 "${common[@]}"
  # (W2_MINUTES=0 leaves it out: a longer first run anneals as far)
  if [[ ${W2_MINUTES:-60} != 0 ]]; then
    stage w2 w1 --data "${data[@]}" --minutes "${W2_MINUTES:-60}" --lr 5e-5 "${common[@]}"
  fi
  # the run the later ones are mixed back with
  last=w1; [[ -f $D/runs/w2/done ]] && last=w2
  # then the lower halves: the braced folders join, and a pair's lower-half pitches and lengths weigh
  # twice (W3_MINUTES=0 leaves it out)
  if [[ ${W3_MINUTES:-0} != 0 ]]; then
    stage w3 $last --data "${data[@]}" "$D/braced-ly@2" "$D/braced-ms@2.5" --minutes "$W3_MINUTES" --lr 1e-4 \
      --lower-weight 2 "${common[@]}"
    # 0.7 of w3's weights to 0.3 of the run it started from give back most of what w3 lost on
    # five-line staves and keep most of what it gained on the pairs
    if [[ ! -f $D/runs/m3/reader.pt ]]; then
      $PY "$here/average.py" --from "$D/runs/$last/reader.pt" --to "$D/runs/w3/reader.pt" --share 0.7 \
        --out "$D/runs/m3"
    fi
  fi
  # a further run on from w3 with fresh braced pairs at a lower rate, then mixed the same way
  # (W4_MINUTES=0 leaves it out)
  if [[ ${W4_MINUTES:-0} != 0 && -f $D/runs/w3/done ]]; then
    stage w4 w3 --data "${data[@]}" "$D/braced-ly@2" "$D/braced-ms@2.5" "$D/braced-ly2@2" "$D/braced-ms2@2.5" \
      --minutes "$W4_MINUTES" --lr 7e-5 --lower-weight 2 "${common[@]}"
    if [[ ! -f $D/runs/m4/reader.pt ]]; then
      $PY "$here/average.py" --from "$D/runs/$last/reader.pt" --to "$D/runs/w4/reader.pt" --share "${M4_SHARE:-0.7}" \
        --out "$D/runs/m4"
    fi
  fi
  ;;
*)
  echo "chain.sh: no step named \"$what\" (render, train or sets)" >&2
  exit 2
  ;;
esac
