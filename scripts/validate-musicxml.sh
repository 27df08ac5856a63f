#!/usr/bin/env bash
# Validates MusicXML files against the MusicXML 4.0 schema kept in
# third_party/, without the network and without the system's XML catalogues.
#   scripts/validate-musicxml.sh FILE...
# Prints "FILE validates" for each good file and the schema errors of the
# others; exits 0 only when every file validates (xmllint's codes otherwise,
# 2 when xmllint is missing).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
schema="$here/third_party/musicxml-4.0/musicxml.xsd"

if (($# == 0)); then
  echo "usage: scripts/validate-musicxml.sh FILE..." >&2
  exit 2
fi
if ! command -v xmllint >/dev/null; then
  echo "validate-musicxml: xmllint is missing; scripts/setup.sh installs it (Debian libxml2-utils)" >&2
  exit 2
fi
exec xmllint --nonet --nocatalogs --noout --schema "$schema" "$@"
