#!/usr/bin/env python3
"""Opens MusicXML files in MuseScore 3 and counts its warnings by kind.

    count_warnings.py [--fail] [--list] [--except REGEX]... FILE_OR_DIR...

Each file is converted headless (QT_QPA_PLATFORM=offscreen, a scratch HOME)
to MuseScore's own format; every line MuseScore prints that is not its
progress is a warning. Line and column numbers, part ids and other numbers
are taken out, so the same fault in any file counts as one kind. A file that
MuseScore fails to open counts under "did not open". --list adds the files
behind each kind; --fail exits 1 when any warning is found; --except leaves
out the kinds the expression finds (counted apart, never failing). Exit 77 when
MuseScore 3 is not installed.
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROGRESS = (
    re.compile(r"^convert <.*>\.\.\.$"),
    re.compile(r"^\s*to <.*>$"),
    re.compile(r"^\.\.\. success!$"),
    re.compile(r"^QStandardPaths: "),
    re.compile(r"^$"),
)


def musescore():
    for name in ("mscore3", "musescore3"):
        path = shutil.which(name)
        if path:
            return path
    return None


def kind_of(line):
    line = re.sub(r"^(Error|Warning) at line \d+ col \d+: ", "", line.strip())
    line = re.sub(r"'[^']*'", "'…'", line)
    line = re.sub(r"0x[0-9a-fA-F]+", "…", line)
    line = re.sub(r"\d+", "N", line)
    return line


def warnings_of(program, path, scratch):
    env = dict(os.environ, HOME=scratch, XDG_RUNTIME_DIR=scratch, QT_QPA_PLATFORM="offscreen")
    out = os.path.join(scratch, "out.mscx")
    run = subprocess.run([program, "-o", out, path], env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    text = run.stdout.decode("utf-8", "replace")
    kinds = [kind_of(l) for l in text.splitlines() if not any(p.search(l) for p in PROGRESS)]
    if run.returncode != 0 or not os.path.exists(out):
        kinds.append("did not open")
    if os.path.exists(out):
        os.remove(out)
    return kinds


def files_of(arguments):
    for a in arguments:
        if os.path.isdir(a):
            for root, _, names in sorted(os.walk(a)):
                for n in sorted(names):
                    if n.endswith((".musicxml", ".xml")):
                        yield os.path.join(root, n)
        else:
            yield a


def main():
    parser = argparse.ArgumentParser(description="Counts MuseScore 3's warnings on MusicXML files by kind.")
    parser.add_argument("--fail", action="store_true", help="exit 1 when any warning is found")
    parser.add_argument("--list", action="store_true", help="name the files behind each kind")
    parser.add_argument("--except", dest="excepted", action="append", default=[],
                        help="a regular expression of kinds to leave out of --fail")
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    program = musescore()
    if program is None:
        print("Skipped: MuseScore 3 (mscore3 or musescore3) is not installed; scripts/setup.sh installs it.")
        return 77
    counts = collections.Counter()
    where = collections.defaultdict(set)
    files = 0
    with tempfile.TemporaryDirectory() as scratch:
        os.chmod(scratch, 0o700)
        for path in files_of(args.paths):
            files += 1
            for k in warnings_of(program, path, scratch):
                counts[k] += 1
                where[k].add(path)
    print(f"{files} files, {sum(counts.values())} warnings")
    for kind, n in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"{n:7d}  {kind}")
        if args.list:
            for p in sorted(where[kind]):
                print(f"         {p}")
    failing = [k for k in counts if not any(re.search(e, k) for e in args.excepted)]
    if args.excepted:
        print(f"{sum(counts[k] for k in failing)} warnings not excepted")
    return 1 if args.fail and failing else 0


if __name__ == "__main__":
    sys.exit(main())
