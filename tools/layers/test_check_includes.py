"""Tests of the include check."""

from __future__ import annotations

import io
import sys
import tempfile
import unittest
from contextlib import redirect_stdout
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

import check_includes  # noqa: E402

TABLE = "# bottom first\nbase\nnet audio\n# comment\napp\n.\n"


class IncludeCheckTest(unittest.TestCase):
    def setUp(self):
        self.layers = check_includes.read_table(TABLE)

    def problems(self, path, include):
        return check_includes.wrong_includes(self.layers, path, f'#include <vector>\n#include "{include}"\n')

    def test_own_folder_and_lower_layers_pass(self):
        for path, include in [("net/a.cpp", "net/b.hpp"), ("net/a.cpp", "base/error.hpp"),
                              ("app/a.hpp", "audio/x.hpp"), ("main.cpp", "app/core.hpp")]:
            self.assertEqual(self.problems(path, include), [], (path, include))

    def test_up_sideways_and_unknown_folders_fail(self):
        cases = {
            ("base/error.hpp", "app/core.hpp"): 'base/error.hpp:2: includes "app/core.hpp": app is a layer above base',
            ("net/a.cpp", "audio/x.hpp"): 'net/a.cpp:2: includes "audio/x.hpp": audio is beside net, on the same layer',
            ("net/a.cpp", "gui/w.hpp"): 'net/a.cpp:2: includes "gui/w.hpp": the folder gui is not in the layer table',
            ("gui/w.cpp", "base/error.hpp"): "gui/w.cpp:1: the folder gui is not in the layer table",
        }
        for (path, include), expected in cases.items():
            self.assertEqual(self.problems(path, include), [expected])

    def test_a_folder_named_twice_is_refused(self):
        with self.assertRaisesRegex(ValueError, "the folder net is named twice"):
            check_includes.read_table("net\nnet\n")

    def test_the_command_prints_each_problem_and_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "layers.txt").write_text(TABLE)
            (root / "src" / "base").mkdir(parents=True)
            (root / "src" / "base" / "ok.hpp").write_text("#pragma once\n")
            arguments = ["--table", str(root / "layers.txt"), str(root / "src")]
            self.assertEqual(check_includes.main(arguments), 0)
            (root / "src" / "base" / "bad.cpp").write_text('#include "base/ok.hpp"\n#include "net/http.hpp"\n')
            printed = io.StringIO()
            with redirect_stdout(printed):
                self.assertEqual(check_includes.main(arguments), 1)
            self.assertEqual(printed.getvalue(), 'base/bad.cpp:2: includes "net/http.hpp": net is a layer above base\n')

    def test_generated_files_are_checked_by_their_place_in_the_generated_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "layers.txt").write_text(TABLE)
            (root / "gen" / "net").mkdir(parents=True)
            (root / "gen" / "net" / "table.hpp").write_text('#include "base/error.hpp"\n')
            (root / "gen" / "net" / "stale.hpp").write_text('#include "app/core.hpp"\n')
            arguments = ["--table", str(root / "layers.txt"), "--generated", str(root / "gen")]
            self.assertEqual(check_includes.main(arguments + [str(root / "gen" / "net" / "table.hpp")]), 0)
            printed = io.StringIO()
            with redirect_stdout(printed):
                self.assertEqual(check_includes.main(arguments + [str(root / "gen" / "net" / "stale.hpp")]), 1)
            self.assertEqual(printed.getvalue(), 'net/stale.hpp:1: includes "app/core.hpp": app is a layer above net\n')


if __name__ == "__main__":
    unittest.main()
