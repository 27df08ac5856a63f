"""The compile units scripts/tidy.sh hands to clang-tidy.

Read from a build's compile_commands.json: the batched units and the sources
that compile alone of the modules named, not the generated sources (embedded
texts). A module is a directory under src/ ("staff") or a folder of the
application ("app/player", which holds its gtk/ widgets too). With --changed, the modules of --whole are taken whole and of the
others only the units whose compile read a changed file of their own module
(the --changes list, one absolute path a line), as ninja's dependency records
of the build say; a unit they do not know is taken when its module has a
changed file. Only a module's own files are looked at (the header filter), so
a header of a lower module that every unit reads does not bring them all.

    python3 tools/tidy/tidy_units.py ROOT BUILD --modules "a b" [--changed --whole "a" --changes FILE] [--skip "x.cpp"]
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


def module_of(root, path, build=None):
    """The module a compile unit belongs to, or None for a file of no module."""
    rel, prefix = None, ""
    if path.startswith(root + "/src/"):
        rel = path[len(root) + 5:]
    elif path.startswith(root + "/app/"):
        rel, prefix = path[len(root) + 5:], "app/"
    elif build is not None and path.startswith(os.path.abspath(build) + "/app/") and "/Unity/" in path:
        # The application's batches lie in the build's app/ (its tests' in tests/app/).
        rel, prefix = path[len(os.path.abspath(build)) + 5:], "app/"
    elif "/src/" in path and "/Unity/" in path:
        rel = path.split("/src/", 1)[1]
    if rel is None or "/embedded/" in rel:
        return None
    return prefix + rel.split("/", 1)[0]


def module_dir(root, module):
    """The directory whose files are a module's own."""
    return f"{root}/{module}/" if module.startswith("app/") else f"{root}/src/{module}/"


def object_of(entry):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry.get("arguments", []))
    obj = args[args.index("-o") + 1] if "-o" in args else ""
    return os.path.normpath(os.path.join(entry["directory"], obj))


def units(root, entries, modules, changed=False, whole=(), changes=(), reads=None, build=None, skip=()):
    """`skip`: sources (relative to the root) clang-tidy cannot parse, never read."""
    modules, whole, changes = set(modules), set(whole), set(changes)
    skip = {os.path.join(root, s) for s in skip}
    out = []
    for entry in entries:
        module = module_of(root, entry["file"], build)
        if module not in modules or entry["file"] in skip:
            continue
        if changed and module not in whole:
            own = {c for c in changes if c.startswith(module_dir(root, module))}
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
    parser.add_argument("--skip", default="", help="sources never read, relative to ROOT, space-separated")
    args = parser.parse_args(argv[1:])
    with open(os.path.join(args.build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    changes = []
    if args.changes:
        with open(args.changes, encoding="utf-8") as f:
            changes = [line.strip() for line in f if line.strip()]
    reads = ninja_deps(args.build) if args.changed else None
    for unit in units(os.path.abspath(args.root), entries, args.modules.split(), args.changed, args.whole.split(),
                      changes, reads, args.build, args.skip.split()):
        print(unit)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
