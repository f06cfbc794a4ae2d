#!/usr/bin/env python3
"""The grouping of a GoogleTest program's suites into CTest tests (cmake/OrvanelGTestSuites.cmake),
run by CTest itself on stand-in programs that print a listing: each test is named by its
program and suites and labelled with the module, every suite runs in exactly one test, and
a suite added to a program renames no test outside its own stretch. CTEST names the ctest
to run (the one on PATH when unset)."""
import json
import os
import re
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "OrvanelGTestSuites.cmake")
MOST_CASES = 16


def listing(suites):
    """A --gtest_list_tests output of `suites` (name -> count of cases), in the given order."""
    lines = []
    for suite, count in suites.items():
        lines.append(f"{suite}.")
        lines += [f"  Case{n}" for n in range(count)]
    return "\n".join(lines) + "\n"


def registered(suites, program="knowledge_tests", labels="knowledge", fails=False):
    """The tests CTest lists for a stand-in `program` that lists `suites`, as
    {name: (labels, gtest filter or None)}."""
    with tempfile.TemporaryDirectory() as folder:
        exe = os.path.join(folder, program)
        with open(os.path.join(folder, "listing.txt"), "w") as out:
            out.write(listing(suites))
        with open(exe, "w") as out:
            out.write("#!/bin/sh\n" + ("exit 3\n" if fails else f'cat "{folder}/listing.txt"\n'))
        os.chmod(exe, 0o755)
        with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as out:
            out.write(f"set(EXE [==[{exe}]==])\nset(OUT [==[{folder}/suites.cmake]==])\n"
                      f"set(WORKING_DIRECTORY [==[{folder}]==])\nset(LAUNCHER /usr/bin/env)\n"
                      f"set(LABELS [==[{labels}]==])\ninclude([==[{SCRIPT}]==])\n")
        shown = subprocess.run([os.environ.get("CTEST", "ctest"), "--show-only=json-v1"],
                               cwd=folder, check=True, capture_output=True, text=True).stdout
    tests = {}
    for test in json.loads(shown)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        filters = [argument[len("--gtest_filter="):] for argument in test["command"]
                   if argument.startswith("--gtest_filter=")]
        tests[test["name"]] = (properties.get("LABELS"), filters[0] if filters else None)
    return tests


def suites_of(test_filter):
    return [part[:-2] for part in test_filter.split(":")]


# Suites of a program: many small ones, and one larger than a test holds.
PROGRAM = {f"Suite{n:03d}": 1 + n % 3 for n in range(200)}
PROGRAM["Large"] = MOST_CASES + 4


class SuiteGroups(unittest.TestCase):
    def test_each_suite_runs_once_in_a_named_and_labelled_test(self):
        tests = registered(PROGRAM)
        seen = []
        for name, (labels, test_filter) in tests.items():
            with self.subTest(name):
                self.assertEqual(labels, ["knowledge"])
                suites = suites_of(test_filter)
                self.assertEqual(name, "knowledge_tests." + "+".join(suites))
                cases = sum(PROGRAM[s] for s in suites)
                self.assertTrue(cases <= MOST_CASES or len(suites) == 1, cases)
                seen += suites
        self.assertEqual(sorted(seen), sorted(PROGRAM))
        self.assertIn("knowledge_tests.Large", tests)
        self.assertGreater(len(tests), 3)

    def test_a_suite_added_or_removed_renames_no_test_outside_its_stretch(self):
        before = registered(PROGRAM)
        cases = [
            ("a suite added in the middle", {**PROGRAM, "Suite100a": 2}, "Suite100a"),
            ("a large suite added", {**PROGRAM, "Suite011b": MOST_CASES + 1}, "Suite011b"),
            ("a suite added first", {"Early": 1, **PROGRAM}, "Early"),
            ("a suite removed", {s: n for s, n in PROGRAM.items() if s != "Suite141"}, "Suite141"),
        ]
        for name, program, changed in cases:
            with self.subTest(name):
                after = registered(program)
                self.assertTrue(all(t.startswith("knowledge_tests.") for t in after))
                lost = [t for t in before if t not in after]
                # The suites of the renamed tests and the changed one make one unbroken run
                # of names (a test of its own aside), a short one: the changed suite's stretch.
                grouped = sorted(s for s in set(PROGRAM) | {changed}
                                 if program.get(s, PROGRAM.get(s)) <= MOST_CASES)
                touched = {changed} | {s for t in lost for s in suites_of(before[t][1])}
                touched &= set(grouped)
                if not touched:  # a test of its own came or went: nothing else changes
                    self.assertEqual(lost, [])
                    continue
                at = sorted(grouped.index(s) for s in touched)
                self.assertEqual(sorted(touched), grouped[at[0]:at[-1] + 1], lost)
                self.assertLessEqual(len(lost), 4, lost)

    def test_a_program_that_cannot_list_its_cases_still_has_a_failing_labelled_test(self):
        tests = registered(PROGRAM, program="app_tests", labels="app", fails=True)
        self.assertEqual(tests, {"app_tests: cannot list its cases": (["app"], None)})


if __name__ == "__main__":
    unittest.main()
