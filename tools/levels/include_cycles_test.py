"""The include-cycle finder on small trees written for each case."""
import os
import tempfile
import unittest

import include_cycles


def tree(files):
    """A temporary tree holding `files` (path -> the headers it includes)."""
    root = tempfile.TemporaryDirectory()
    for path, targets in files.items():
        full = os.path.join(root.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write("#pragma once\n#include <vector>\n")
            for t in targets:
                f.write(f'#include "{t}"\n')
    return root


def members(report):
    return sorted((where, tuple(m)) for where, m, _ in report)


class IncludeCycles(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("a source including its own header is one unit, no cycle",
             {"src/m/a.hpp": [], "src/m/a.cpp": ["m/a.hpp"]}, []),
            ("two units whose sources include each other's headers",
             {"src/m/a.hpp": [], "src/m/a.cpp": ["m/a.hpp", "m/b.hpp"],
              "src/m/b.hpp": [], "src/m/b.cpp": ["m/b.hpp", "m/a.hpp"]},
             [("src/m units", ("m/a", "m/b"))]),
            ("a header-only unit closing a loop through a header and a source",
             {"src/m/x.hpp": ["m/steps.hpp"], "src/m/x.cpp": ["m/steps.hpp"],
              "src/m/steps.hpp": ["m/x.hpp"]},
             [("src/m units", ("m/steps", "m/x"))]),
            ("a three-unit loop in a subfolder, beside a unit outside it",
             {"src/p/t/a.hpp": ["p/t/b.hpp"], "src/p/t/b.hpp": [], "src/p/t/b.cpp": ["p/t/c.hpp"],
              "src/p/t/c.hpp": [], "src/p/t/c.cpp": ["p/t/a.hpp"], "src/p/t/d.cpp": ["p/t/a.hpp"]},
             [("src/p units", ("p/t/a", "p/t/b", "p/t/c"))]),
            ("a chain is no cycle, and an include of no file of the tree is no edge",
             {"src/m/a.hpp": ["m/b.hpp", "kyv_generated.hpp"], "src/m/b.hpp": ["m/c.hpp"],
              "src/m/c.hpp": ["nlohmann/json.hpp"]}, []),
            ("folders as levels: the top includes the middle, the middle the base",
             {"src/p/entry.cpp": ["p/mid/a.hpp", "p/base/b.hpp"], "src/p/mid/a.hpp": ["p/base/b.hpp"],
              "src/p/base/b.hpp": []}, []),
            ("an include pointing up from a folder, units acyclic",
             {"src/p/entry.hpp": ["p/base/b.hpp"], "src/p/base/b.hpp": [], "src/p/mid/a.hpp": ["p/base/b.hpp"],
              "src/p/base/c.cpp": ["p/mid/a.hpp"]},
             [("src/p folders", ("p/base", "p/mid"))]),
            ("engine modules that include each other",
             {"src/core/a.hpp": ["music/b.hpp"], "src/music/b.hpp": ["core/c.hpp"], "src/core/c.hpp": []},
             [("src folders", ("core", "music"))]),
            ("application folders that include each other, units acyclic",
             {"app/shell/a.hpp": ["library/b.hpp"], "app/library/b.hpp": [],
              "app/library/b.cpp": ["library/b.hpp", "shell/a.hpp"]},
             [("app folders", ("library", "shell"))]),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                root = tree(files)
                try:
                    self.assertEqual(members(include_cycles.find_cycles(root.name)), sorted(expected))
                finally:
                    root.cleanup()

    def test_graphs_can_be_left_out_and_the_path_names_the_includes(self):
        root = tree({"app/shell/a.hpp": ["library/b.hpp"], "app/library/b.hpp": [], "app/library/b.cpp": ["shell/a.hpp"],
                     "src/m/a.hpp": ["m/b.hpp"], "src/m/b.hpp": [], "src/m/b.cpp": ["m/a.hpp"]})
        try:
            self.assertEqual(members(include_cycles.find_cycles(root.name, ["units", "modules"])),
                             [("src/m units", ("m/a", "m/b"))])
            [(_, _, steps)] = include_cycles.find_cycles(root.name, ["units"])
            self.assertEqual(steps, [("m/a", "m/b", "m/a.hpp"), ("m/b", "m/a", "m/b.cpp")])
            self.assertEqual(include_cycles.main(["include_cycles.py", "--graphs", "units", root.name]), 1)
            self.assertEqual(include_cycles.main(["include_cycles.py", "--graphs", "modules", root.name]), 0)
        finally:
            root.cleanup()

    def test_folders_are_checked_only_in_the_modules_named(self):
        root = tree({"src/p/a.hpp": ["p/low/b.hpp"], "src/p/low/b.hpp": ["p/c.hpp"], "src/p/c.hpp": [],
                     "src/q/a.hpp": ["q/low/b.hpp"], "src/q/low/b.hpp": ["q/c.hpp"], "src/q/c.hpp": []})
        try:
            self.assertEqual(members(include_cycles.find_cycles(root.name)),
                             [("src/p folders", ("p", "p/low")), ("src/q folders", ("q", "q/low"))])
            self.assertEqual(members(include_cycles.find_cycles(root.name, folders_of={"src/q"})),
                             [("src/q folders", ("q", "q/low"))])
            self.assertEqual(include_cycles.main(["include_cycles.py", "--folders-of", "src/p", root.name]), 1)
            self.assertEqual(include_cycles.main(["include_cycles.py", "--graphs", "units,modules", root.name]), 0)
        finally:
            root.cleanup()

    def test_a_long_chain_is_walked_without_recursion(self):
        files = {f"src/m/u{i}.hpp": [f"m/u{i + 1}.hpp"] for i in range(3000)}
        files["src/m/u3000.hpp"] = ["m/u0.hpp"]
        root = tree(files)
        try:
            [(where, found, steps)] = include_cycles.find_cycles(root.name)
            self.assertEqual((where, len(found), len(steps)), ("src/m units", 3001, 3001))
        finally:
            root.cleanup()


if __name__ == "__main__":
    unittest.main()
