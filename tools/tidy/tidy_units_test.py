"""The choice of compile units for clang-tidy, on a small made-up build."""
import json
import os
import tempfile
import unittest
from contextlib import redirect_stdout
from io import StringIO

import tidy_units

ROOT = "/r"
BUILD = "/r/build"


def entry(file, obj):
    return {"directory": BUILD, "command": f"/usr/bin/c++ -Isrc -o {obj} -c {file}", "file": file}


ENTRIES = [
    entry("/r/build/src/core/CMakeFiles/kyv_core.dir/Unity/unity_0_cxx.cxx", "src/core/u0.o"),
    entry("/r/build/src/staff/CMakeFiles/kyv_staff.dir/Unity/unity_0_cxx.cxx", "src/staff/u0.o"),
    entry("/r/build/src/staff/CMakeFiles/kyv_staff.dir/Unity/unity_1_cxx.cxx", "src/staff/u1.o"),
    entry("/r/src/staff/alone.cpp", "src/staff/alone.o"),
    entry("/r/build/src/staff/embedded/tables.cpp", "src/staff/tables.o"),
    entry("/r/src/step10/alone.cpp", "src/step10/alone.o"),
    entry("/r/tests/staff/records_test.cpp", "tests/staff/t.o"),
]

DEPS = """src/core/u0.o: #deps 2, deps mtime 1 (VALID)
    src/core/CMakeFiles/kyv_core.dir/Unity/unity_0_cxx.cxx
    ../src/core/median.cpp

src/staff/u0.o: #deps 3, deps mtime 1 (VALID)
    ../src/staff/records.cpp
    ../src/staff/records.hpp
    /usr/include/c++/12/vector

src/staff/u1.o: #deps 2, deps mtime 1 (VALID)
    ../src/staff/notes/heads.cpp
    ../src/core/median.hpp

src/staff/alone.o: #deps 1, deps mtime 1 (VALID)
    ../src/staff/alone.cpp
"""


def names(found):
    return [os.path.relpath(f, ROOT) for f in found]


class TidyUnits(unittest.TestCase):
    def test_the_dependency_records_are_read_with_absolute_paths(self):
        here = os.getcwd()
        try:
            os.chdir("/")
            # A build directory named from where the script runs reads the same.
            self.assertEqual(tidy_units.parse_deps(DEPS, "r/build"), tidy_units.parse_deps(DEPS, BUILD))
        finally:
            os.chdir(here)
        reads = tidy_units.parse_deps(DEPS, BUILD)
        self.assertEqual(sorted(reads), ["/r/build/src/core/u0.o", "/r/build/src/staff/alone.o",
                                         "/r/build/src/staff/u0.o", "/r/build/src/staff/u1.o"])
        self.assertEqual(reads["/r/build/src/staff/u1.o"], {"/r/src/staff/notes/heads.cpp", "/r/src/core/median.hpp"})

    def test_units_chosen(self):
        reads = tidy_units.parse_deps(DEPS, BUILD)
        core0 = "build/src/core/CMakeFiles/kyv_core.dir/Unity/unity_0_cxx.cxx"
        staff0 = "build/src/staff/CMakeFiles/kyv_staff.dir/Unity/unity_0_cxx.cxx"
        staff1 = "build/src/staff/CMakeFiles/kyv_staff.dir/Unity/unity_1_cxx.cxx"
        every = dict(modules=["core", "staff", "step10"])
        changed = dict(every, changed=True, whole=["core"])
        cases = [
            ("every unit of the modules named, no generated source, no test",
             every, [core0, staff0, staff1, "src/staff/alone.cpp", "src/step10/alone.cpp"]),
            ("a module left out of the names is not read", dict(modules=["staff"]),
             [staff0, staff1, "src/staff/alone.cpp"]),
            ("nothing changed: the whole modules only", dict(changed, reads=reads), [core0]),
            ("a changed source brings its batch", dict(changed, reads=reads, changes=["/r/src/staff/records.cpp"]),
             [core0, staff0]),
            ("a changed header brings the units of its own module that read it",
             dict(changed, reads=reads, changes=["/r/src/staff/records.hpp"]), [core0, staff0]),
            ("a changed header of a lower module brings no unit of the modules above",
             dict(changed, reads=reads, changes=["/r/src/core/median.hpp"]), [core0]),
            ("a unit the records do not know is read when its module changed",
             dict(changed, reads=reads, changes=["/r/src/step10/alone.cpp", "/r/src/staff/x.hpp"]),
             [core0, "src/step10/alone.cpp"]),
            ("without records a module with a changed file is read whole",
             dict(changed, reads=None, changes=["/r/src/staff/notes/heads.cpp"]),
             [core0, staff0, staff1, "src/staff/alone.cpp"]),
        ]
        for name, args, expected in cases:
            with self.subTest(name):
                self.assertEqual(names(tidy_units.units(ROOT, ENTRIES, **args)), expected)

    def test_application_folders_are_modules_of_their_own(self):
        app_entries = [
            entry("/r/build/app/player/CMakeFiles/chorvale_player.dir/Unity/unity_0_cxx.cxx", "app/player/u0.o"),
            entry("/r/build/app/player/CMakeFiles/chorvale_player_gtk.dir/Unity/unity_0_cxx.cxx", "app/player/g0.o"),
            entry("/r/app/player/alone.cpp", "app/player/alone.o"),
            entry("/r/app/settings/skin.cpp", "app/settings/skin.o"),
            # The tests' batches lie under tests/app/ of the build, a folder named like a module.
            entry("/r/build/tests/app/player/web/CMakeFiles/t.dir/Unity/unity_0_cxx.cxx", "tests/app/p.o"),
            entry("/r/tests/app/player/plate_test.cpp", "tests/app/t.o"),
        ]
        reads = tidy_units.parse_deps("""app/player/u0.o: #deps 2, deps mtime 1 (VALID)
    ../app/player/plate.cpp
    ../app/settings/skin.hpp

app/player/g0.o: #deps 1, deps mtime 1 (VALID)
    ../app/player/gtk/card.cpp

app/player/alone.o: #deps 1, deps mtime 1 (VALID)
    ../app/player/alone.cpp

app/settings/skin.o: #deps 2, deps mtime 1 (VALID)
    ../app/settings/skin.cpp
    ../app/settings/skin.hpp
""", BUILD)
        player0 = "build/app/player/CMakeFiles/chorvale_player.dir/Unity/unity_0_cxx.cxx"
        player_gtk0 = "build/app/player/CMakeFiles/chorvale_player_gtk.dir/Unity/unity_0_cxx.cxx"
        every = dict(modules=["app/player", "app/settings", "staff"], build=BUILD)
        changed = dict(every, changed=True, reads=reads)
        cases = [
            ("every unit of the folders, the gtk widgets with their folder's, no test",
             every, [player0, player_gtk0, "app/player/alone.cpp", "app/settings/skin.cpp"]),
            ("a folder left out of the names is not read", dict(every, modules=["app/settings"]),
             ["app/settings/skin.cpp"]),
            ("a changed widget brings its batch only", dict(changed, changes=["/r/app/player/gtk/card.cpp"]),
             [player_gtk0]),
            ("a changed header of a lower folder brings no unit of the folders above",
             dict(changed, changes=["/r/app/settings/skin.hpp"]), ["app/settings/skin.cpp"]),
            ("a changed engine file brings no unit of the application",
             dict(changed, changes=["/r/src/staff/records.hpp"]), []),
            ("a source named to be skipped is never read, changed or not",
             dict(every, skip=["app/player/alone.cpp"]), [player0, player_gtk0, "app/settings/skin.cpp"]),
            ("skipping one source leaves the batches that did not hold it",
             dict(changed, skip=["app/player/alone.cpp"], changes=["/r/app/player/alone.cpp",
                                                                   "/r/app/player/gtk/card.cpp"]), [player_gtk0]),
        ]
        for name, args, expected in cases:
            with self.subTest(name):
                self.assertEqual(names(tidy_units.units(ROOT, app_entries, **args)), expected)

    def test_the_command_line_reads_the_database_and_the_list(self):
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
                json.dump([entry("/r/src/staff/alone.cpp", "a.o"), entry("/r/src/core/x.cpp", "x.o")], f)
            changes = os.path.join(build, "changes")
            with open(changes, "w", encoding="utf-8") as f:
                f.write("/r/src/staff/alone.cpp\n")
            # No ninja records in this directory: a module with a change is read whole.
            argv = ["tidy_units.py", ROOT, build, "--modules", "core staff", "--changed", "--whole", "",
                    "--changes", changes]
            out = StringIO()
            with redirect_stdout(out):
                self.assertEqual(tidy_units.main(argv), 0)
            self.assertEqual(out.getvalue().split(), ["/r/src/staff/alone.cpp"])


if __name__ == "__main__":
    unittest.main()
