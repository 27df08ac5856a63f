"""Finds include cycles that make a layer of code impossible to read bottom-up.

Four graphs are checked, each built from the quoted #include lines:
  - inside every module (src/<module>/ and app/<subsystem>/) the units, a
    unit being a header and its source taken as one (foo.hpp + foo.cpp);
  - inside every module its folders (the module's own and each folder under
    it), so that a module in folders reads as levels: an include pointing up
    from a folder to one that includes it closes a loop;
  - between the engine's modules (src/<module>/);
  - between the application's folders (app/<subsystem>/).
An include names a file relative to src/ or app/; includes that name no file
of the tree (generated headers, the C header) are not edges.

Every cycle found is printed as its members and one closed path through them,
each step naming the file whose include makes it. The exit status is 1 when
any cycle is found, so a test can hold the tree at zero. `--graphs` names the
graphs to check (units, folders, modules, app-folders; all by default), and
`--folders-of` the modules whose folders are checked (src/pipeline,...; all
by default).

    python3 tools/levels/include_cycles.py [--graphs units,folders,modules] [--folders-of src/pipeline] [ROOT]
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".inc")
SKIP_DIRS = {"web", "resources", "__pycache__"}


def sources(base):
    """Every C++ file under `base`, as paths relative to it."""
    out = []
    for folder, dirs, files in os.walk(base):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                out.append(os.path.relpath(os.path.join(folder, name), base))
    return out


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def unit_of(rel):
    return os.path.splitext(rel)[0]


def folder_of(rel):
    return os.path.dirname(rel).replace(os.sep, "/")


def strong_components(nodes, edges):
    """Tarjan's components of more than one node, or of one node on a loop."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(root):
        # An explicit stack: a module's graph can be deeper than Python's recursion.
        work = [(root, iter(sorted(edges.get(root, ()))))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    members.append(top)
                    if top == node:
                        break
                if len(members) > 1 or node in edges.get(node, ()):
                    out.append(sorted(members))

    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return out


def closed_path(members, edges):
    """One cycle through the first member, staying inside the component."""
    inside = set(members)
    start = members[0]
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for child in sorted(edges.get(node, ())):
            if child not in inside:
                continue
            if child == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if child not in previous:
                previous[child] = node
                queue.append(child)
    return [start, start]


class Graph:
    def __init__(self):
        self.nodes = set()
        self.edges = {}
        self.why = {}  # (from, to) -> the first file whose include makes the edge

    def add(self, a, b, where):
        self.nodes.update((a, b))
        if a == b:
            return
        self.edges.setdefault(a, set()).add(b)
        self.why.setdefault((a, b), where)

    def cycles(self):
        found = []
        for members in strong_components(self.nodes, self.edges):
            path = closed_path(members, self.edges)
            steps = [(a, b, self.why[(a, b)]) for a, b in zip(path, path[1:]) if (a, b) in self.why]
            found.append((members, steps))
        return found


GRAPHS = ("units", "folders", "modules", "app-folders")


def check_tree(base, label, graphs=GRAPHS, folders_of=None):
    """The unit graphs of each module under `base` and the graph of the modules."""
    files = sources(base)
    known = set(files)
    units = {}
    inner = {}
    between = Graph()
    for rel in files:
        module = rel.split(os.sep)[0]
        if os.sep not in rel:
            continue
        graph = units.setdefault(module, Graph())
        graph.nodes.add(unit_of(rel))
        levels = inner.setdefault(module, Graph())
        levels.nodes.add(folder_of(rel))
        between.nodes.add(module)
        for target in includes(os.path.join(base, rel)):
            if target not in known:
                continue
            other = target.split("/")[0]
            if other == module:
                graph.add(unit_of(rel), unit_of(target), rel)
                levels.add(folder_of(rel), folder_of(target), rel)
            else:
                between.add(module, other, rel)
    report = []
    if "units" in graphs:
        for module in sorted(units):
            for members, steps in units[module].cycles():
                report.append((f"{label}/{module} units", members, steps))
    if "folders" in graphs:
        for module in sorted(inner):
            if folders_of is not None and f"{label}/{module}" not in folders_of:
                continue
            for members, steps in inner[module].cycles():
                report.append((f"{label}/{module} folders", members, steps))
    folders = "modules" if label == "src" else "app-folders"
    if folders in graphs:
        for members, steps in between.cycles():
            report.append((f"{label} folders", members, steps))
    return report


def find_cycles(root, graphs=GRAPHS, folders_of=None):
    """`folders_of`: the modules ("src/pipeline", "app/shell") whose folder graphs are checked; None for all."""
    return (check_tree(os.path.join(root, "src"), "src", graphs, folders_of) +
            check_tree(os.path.join(root, "app"), "app", graphs, folders_of))


def main(argv):
    parser = argparse.ArgumentParser(description="Include cycles between units, modules and app/ folders.")
    parser.add_argument("--graphs", default=",".join(GRAPHS))
    parser.add_argument("--folders-of", default="",
                        help="the modules whose folders are checked, as src/pipeline,app/shell (all by default)")
    parser.add_argument("root", nargs="?",
                        default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    args = parser.parse_args(argv[1:])
    graphs = [g for g in args.graphs.split(",") if g]
    unknown = [g for g in graphs if g not in GRAPHS]
    if unknown:
        parser.error(f"no graph named {', '.join(unknown)}; the graphs are {', '.join(GRAPHS)}")
    folders_of = {m.strip().rstrip("/") for m in args.folders_of.split(",") if m.strip()} or None
    report = find_cycles(args.root, graphs, folders_of)
    for where, members, steps in report:
        print(f"cycle in {where}: {{{', '.join(members)}}}")
        for a, b, rel in steps:
            print(f"  {a} -> {b}  ({rel})")
    print(f"{len(report)} include cycle(s)")
    return 1 if report else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
