#!/usr/bin/env bash
# The revision scripts/tidy.sh --changed compares with, in a small repository
# of its own: the one recorded in .ci/tidy-base while HEAD holds it, else where
# HEAD leaves main, else the commit before HEAD.
#   tidy_base_test.sh SCRIPT
set -euo pipefail
script="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
repo="$(mktemp -d)"
trap 'rm -rf "$repo"' EXIT
cd "$repo"
git init -q -b main
git config user.email test@example.invalid
git config user.name test
mkdir -p scripts .ci
cp "$script" scripts/tidy.sh
commit() { echo "$1" >"$1" && git add "$1" && git commit -q -m "$1" && git rev-parse HEAD; }
a="$(commit a)"
b="$(commit b)"
c="$(commit c)"
failed=0
expect() {
  local what="$1" want="$2" got
  got="$(bash scripts/tidy.sh --base)"
  if [[ $got != "$want" ]]; then
    echo "$what: expected ${want:-nothing}, got ${got:-nothing}"
    failed=1
  fi
}

expect "on main, nothing recorded" "$b"
echo "$a" >.ci/tidy-base
expect "on main, a revision HEAD holds recorded" "$a"
KYV_TIDY_BASE="$c" expect "the environment first" "$c"

git checkout -q -b side "$a"
side="$(commit side)"
git checkout -q main
echo "$side" >.ci/tidy-base
expect "a recorded revision HEAD does not hold" "$b"
echo "not-a-revision" >.ci/tidy-base
expect "a recorded word that names no revision" "$b"

git checkout -q -b work main
rm -f .ci/tidy-base
commit work >/dev/null
expect "on a branch, nothing recorded" "$c"
exit "$failed"
