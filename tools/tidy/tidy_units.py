"""The compile units scripts/tidy.sh hands to clang-tidy.

Read from a build's compile_commands.json: the batched units and the sources
that compile alone of the modules named, not the generated sources (embedded
texts). With --changed, the modules of --whole are taken whole and of the
others only the units whose compile read a changed file of their own module
(the --changes list, one absolute path a line), as ninja's dependency records
of the build say; a unit they do not know is taken when its module has a
changed file. Only a module's own files are looked at (the header filter), so
a header of a lower module that every unit reads does not bring them all.

    python3 tools/tidy/tidy_units.py ROOT BUILD --modules "a b" [--changed --whole "a" --changes FILE]
"""
import argparse
import json
import os
import shlex
import subprocess
import sys


def parse_deps(text, build):
    """ninja -t deps output -> {object path: the files its compile read}, paths absolute."""
    reads, current = {}, None
    build = os.path.abspath(build)
    for line in text.splitlines():
        if line and not line[0].isspace():
            current = os.path.normpath(os.path.join(build, line.split(":", 1)[0]))
            reads[current] = set()
        elif line.strip() and current:
            reads[current].add(os.path.normpath(os.path.join(build, line.strip())))
    return reads


def ninja_deps(build):
    try:
        out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return parse_deps(out, build)


def module_of(root, path):
    """The module a compile unit belongs to, or None for a file of no module."""
    rel = None
    if path.startswith(root + "/src/"):
        rel = path[len(root) + 5:]
    elif "/src/" in path and "/Unity/" in path:
        rel = path.split("/src/", 1)[1]
    if rel is None or "/embedded/" in rel:
        return None
    return rel.split("/", 1)[0]


def object_of(entry):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry.get("arguments", []))
    obj = args[args.index("-o") + 1] if "-o" in args else ""
    return os.path.normpath(os.path.join(entry["directory"], obj))


def units(root, entries, modules, changed=False, whole=(), changes=(), reads=None):
    modules, whole, changes = set(modules), set(whole), set(changes)
    out = []
    for entry in entries:
        module = module_of(root, entry["file"])
        if module not in modules:
            continue
        if changed and module not in whole:
            own = {c for c in changes if c.startswith(f"{root}/src/{module}/")}
            read = None if reads is None else reads.get(object_of(entry))
            if not own or (read is not None and not read & own):
                # A unit with no record of what it read is taken when its module changed.
                continue
        out.append(entry["file"])
    return out


def main(argv):
    parser = argparse.ArgumentParser(description="The compile units clang-tidy reads.")
    parser.add_argument("root")
    parser.add_argument("build")
    parser.add_argument("--modules", required=True)
    parser.add_argument("--changed", action="store_true")
    parser.add_argument("--whole", default="")
    parser.add_argument("--changes", default=None)
    args = parser.parse_args(argv[1:])
    with open(os.path.join(args.build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    changes = []
    if args.changes:
        with open(args.changes, encoding="utf-8") as f:
            changes = [line.strip() for line in f if line.strip()]
    reads = ninja_deps(args.build) if args.changed else None
    for unit in units(os.path.abspath(args.root), entries, args.modules.split(), args.changed, args.whole.split(),
                      changes, reads):
        print(unit)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
