#!/usr/bin/env bash
# Assembles the development models directory, models-dev/ at the repository
# root (git-ignored), from our segmentation graph, the page-text models of
# the npm packages in deps/node_modules and Debian's word lists and
# hyphenation dictionaries. Safe to run again: files already in place are
# left alone. Arguments go to tools/models/make_models.py (--help lists them).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec /usr/bin/python3 "$here/tools/models/make_models.py" "$@"
