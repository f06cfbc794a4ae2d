#!/usr/bin/env python3
"""The layer and module checks on small trees: each wrong include fails with its file and
line, each allowed one passes."""
import contextlib
import importlib.util
import io
import os
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_layers.py")
_spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)

# The house's rows, as the build gives them.
HOUSE = ["base=", "platform=base", "knowledge=base", "engine=knowledge,platform,base",
         "app=platform,base", "launcher=", "tests=app,engine,knowledge,platform,base"]
# A small module: a lowest layer, two folders beside each other, the ports, a feature above
# them and the shell on top, kept to the ports.
LAYERS = ["--complete", "m", "--ceiling", "m/shell:m/ports", "m/core", "m/left,m/right",
          "m/ports", "m/feature", "m/shell"]
CLEAN = {
    "base/a.h": '#pragma once\n',
    "platform/p.h": '#include "base/a.h"\n',
    "knowledge/k.h": '#include "base/a.h"\n',
    "engine/e.cc": '#include "knowledge/k.h"\n#include "platform/p.h"\n',
    "app/x.cc": '#include "platform/p.h"\n',
    "app/tests/x_test.cc": '#include "base/a.h"\n',
    "launcher/l.c": '#include <stdio.h>\n',
    "tests/t.cc": '#include "engine/e.h"\n#include "app/x.h"\n',
    "m/core/c.h": '#pragma once\n',
    "m/left/l.h": '#include "m/core/c.h"\n',
    "m/right/r.h": '#include "m/core/c.h"\n',
    "m/ports/port.h": '#include "m/left/l.h"\n',
    "m/feature/f.h": '#include "m/ports/port.h"\n',
    "m/shell/s.cc": '#include "m/ports/port.h"\n#include "m/core/c.h"\n',
    "m/shell/tests/s_test.cc": '#include "m/feature/f.h"\n',
}


class Tree:
    def __init__(self, extra):
        self.directory = tempfile.TemporaryDirectory()
        self.root = self.directory.name
        for path, text in {**CLEAN, **extra}.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write(text)

    def run(self, arguments):
        stamp = os.path.join(self.root, "stamp")
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors):
            status = check_layers.main(["--stamp", stamp, *arguments])
        return status, errors.getvalue(), os.path.exists(stamp)

    def close(self):
        self.directory.cleanup()


class ChecksOnSmallTrees(unittest.TestCase):
    def check(self, extra, arguments, fault):
        tree = Tree(extra)
        try:
            status, errors, stamped = tree.run([*arguments[:-1], tree.root, *arguments[-1]])
        finally:
            tree.close()
        if fault is None:
            self.assertEqual((status, stamped), (0, True), errors)
        else:
            self.assertEqual((status, stamped), (1, False), errors)
            self.assertIn(fault, errors)

    def test_includes_across_modules(self):
        cases = [
            ("a clean house", {}, None),
            ("base includes the engine", {"base/b.cc": '#include "base/a.h"\n#include "engine/e.h"\n'},
             "base/b.cc:2: base includes engine/e.h of engine"),
            ("platform includes the app", {"platform/q.h": '#include "app/x.h"\n'},
             "platform/q.h:1: platform includes app/x.h of app"),
            ("knowledge includes the engine", {"knowledge/j.cc": '\n\n#include "engine/e.h"\n'},
             "knowledge/j.cc:3: knowledge includes engine/e.h"),
            ("platform and knowledge stand beside each other", {"platform/r.h": '#include "knowledge/k.h"\n'},
             "platform/r.h:1: platform includes knowledge/k.h"),
            ("the app reaches the engine only as a program", {"app/y.cc": '#include "engine/e.h"\n'},
             "app/y.cc:1: app includes engine/e.h"),
            ("a module's tests are checked too", {"base/tests/b_test.cc": '#include "platform/p.h"\n'},
             "base/tests/b_test.cc:1: base includes platform/p.h"),
            ("nothing of the product includes the tests", {"engine/f.cc": '#include "tests/t.h"\n'},
             "engine/f.cc:1: engine includes tests/t.h"),
            ("the launcher includes nothing of ours", {"launcher/m.c": '#include "base/a.h"\n'},
             "launcher/m.c:1: launcher includes base/a.h"),
            ("a built folder without a row", {"extra/CMakeLists.txt": "", "extra/z.cc": ""},
             "extra: a folder the build adds, with no row"),
        ]
        for name, extra, fault in cases:
            with self.subTest(name):
                self.check(extra, ["--uses", HOUSE], fault)

    def test_layers_inside_a_module(self):
        cases = [
            ("a clean module", {}, None),
            ("a back-include", {"m/core/d.cc": '#include "m/left/l.h"\n'},
             "m/core/d.cc:1: m/core includes m/left/l.h of the higher layer m/left"),
            ("a folder beside", {"m/left/k.cc": '#include "m/right/r.h"\n'},
             "m/left/k.cc:1: m/left includes m/right/r.h of m/right, beside it"),
            ("the shell past its ports", {"m/shell/t.cc": '#include "m/core/c.h"\n#include "m/feature/f.h"\n'},
             "m/shell/t.cc:2: m/shell includes m/feature/f.h of m/feature, above m/ports"),
            ("a source at the module's root", {"m/main.cc": '#include "m/shell/s.h"\n'},
             "m/main.cc: a file of no layer"),
            ("a folder of no layer", {"m/loose/x.h": ""}, "m/loose: a folder of no layer"),
        ]
        for name, extra, fault in cases:
            with self.subTest(name):
                self.check(extra, [*LAYERS[:4], LAYERS[4:]], fault)

    def test_every_include_form_that_names_a_folder_of_ours(self):
        cases = [
            ("angle brackets reach the engine", {"base/b.cc": '#include <engine/e.h>\n'},
             "base/b.cc:1: base includes engine/e.h (written <engine/e.h>) of engine"),
            ("without a space, or spaced after the hash",
             {"base/b.cc": '#include <string>\n#include<engine/e.h>\n'},
             "base/b.cc:2: base includes engine/e.h (written <engine/e.h>) of engine"),
            ("a spaced hash", {"base/b.cc": '#  include <app/x.h>\n'},
             "base/b.cc:1: base includes app/x.h (written <app/x.h>) of app"),
            ("a path up from the including file", {"base/b.cc": '#include "../engine/e.h"\n'},
             'base/b.cc:1: base includes engine/e.h (written "../engine/e.h") of engine'),
            ("two folders up, through a dot", {"base/sub/c.cc": '#include "./../../engine/e.h"\n'},
             'base/sub/c.cc:1: base includes engine/e.h (written "./../../engine/e.h") of engine'),
            ("up and down again", {"platform/q.cc": '#include "../base/../knowledge/k.h"\n'},
             'platform/q.cc:1: platform includes knowledge/k.h '
             '(written "../base/../knowledge/k.h")'),
            ("system headers", {"base/b.cc": '#include <string>\n#include <sys/stat.h>\n'
                                '#include <nlohmann/json.hpp>\n#include "openssl/sha.h"\n'}, None),
            ("a path up within the module",
             {"base/sub/c.cc": '#include "../a.h"\n#include "c.h"\n'}, None),
            ("a path that leaves the tree", {"base/b.cc": '#include "../../outside/engine/e.h"\n'},
             None),
            ("a header beside the file wins over one of the same path from the top",
             {"base/engine/e.h": "", "base/f.cc": '#include "engine/e.h"\n'}, None),
            ("angle brackets never look beside the file",
             {"base/engine/e.h": "", "base/f.cc": '#include <engine/e.h>\n'},
             "base/f.cc:1: base includes engine/e.h (written <engine/e.h>) of engine"),
        ]
        for name, extra, fault in cases:
            with self.subTest(name):
                self.check(extra, ["--uses", HOUSE], fault)
        layered = [
            ("angle brackets to a higher layer", {"m/core/d.cc": '#include <m/left/l.h>\n'},
             "m/core/d.cc:1: m/core includes m/left/l.h (written <m/left/l.h>) of the higher"),
            ("a path up to a folder beside", {"m/left/k.cc": '#include "../right/r.h"\n'},
             'm/left/k.cc:1: m/left includes m/right/r.h (written "../right/r.h") of m/right'),
            ("a path up to a lower layer", {"m/feature/g.cc": '#include "../core/c.h"\n'}, None),
        ]
        for name, extra, fault in layered:
            with self.subTest(name):
                self.check(extra, [*LAYERS[:4], LAYERS[4:]], fault)

    def test_loops_of_includes_inside_a_folder(self):
        pair = {"m/core/a.h": "", "m/core/a.cc": '#include "m/core/a.h"\n#include "m/core/b.h"\n',
                "m/core/b.h": ""}
        cases = [
            ("a header and its source with another's header", pair, [], None),
            ("two sources that include each other's header",
             {**pair, "m/core/b.cc": '#include "m/core/b.h"\n#include "m/core/a.h"\n'}, [],
             "m/core/a.cc:2: a loop of includes in m/core: m/core/a -> m/core/b -> m/core/a"),
            ("three, one by a path beside the file",
             {**pair, "m/core/b.h": '#include "c.h"\n', "m/core/c.cc": '#include <m/core/a.h>\n'},
             [], "m/core/a.cc:2: a loop of includes in m/core: m/core/a -> m/core/b -> m/core/c"
                 " -> m/core/a"),
            ("in a nested folder of the layer",
             {"m/left/x/p.h": '#include "m/left/q.h"\n', "m/left/q.cc": '#include "x/p.h"\n'},
             [], "m/left/q.cc:1: a loop of includes in m/left: m/left/q -> m/left/x/p -> m/left/q"),
            ("the tests of a folder are not part of it",
             {**pair, "m/core/tests/b_test.cc": '#include "m/core/a.h"\n',
              "m/core/b.cc": '#include "m/core/tests/b_test.h"\n'}, [], None),
        ]
        for name, extra, options, fault in cases:
            with self.subTest(name):
                self.check(extra, [*LAYERS[:4], *options, LAYERS[4:]], fault)

    def test_a_module_whose_own_folder_is_its_lowest_layer(self):
        layers = ["--complete", "b", "--namespaces", "b"]
        tree = {"b/text.h": "", "b/walk.cc": '#include "b/text.h"\n',
                "b/sql/row.cc": '#include "b/walk.h"\n', "b/tests/t.cc": '#include "b/sql/row.h"\n'}
        cases = [
            ("files at the top stand below the folders", {}, None),
            ("a file at the top includes a higher folder", {"b/up.cc": '#include "b/sql/row.h"\n'},
             "b/up.cc:1: b includes b/sql/row.h of the higher layer b/sql"),
            ("a loop at the top", {"b/text.cc": '#include "b/walk.h"\n'},
             "b/text.cc:1: a loop of includes in b: b/text -> b/walk -> b/text"),
            ("a folder of no layer", {"b/loose/x.h": ""}, "b/loose: a folder of no layer"),
        ]
        for name, extra, fault in cases:
            with self.subTest(name):
                self.check({**tree, **extra}, [*layers, ["b", "b/sql"]], fault)


if __name__ == "__main__":
    unittest.main()
