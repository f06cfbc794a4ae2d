#!/usr/bin/python3
"""The reading of strace logs, and the order checks of flush_order.py on small traces whose
faults are known."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flush_order  # noqa: E402
import scenarios  # noqa: E402
import trace_reading  # noqa: E402


def calls(text, cwd="/c"):
    return trace_reading.calls(text.splitlines(True), cwd)


class ReadingTest(unittest.TestCase):
    def test_each_form_of_a_call_gives_its_paths(self):
        cases = [
            # (what, log, [(name, paths, flags, ok)])
            ("a write names its file by descriptor",
             '7 write(3</c/k/a.json>, "{\\"a\\">, x"..., 12) = 12\n',
             [("write", ("/c/k/a.json",), "", True)]),
            ("a folder sync",
             "7 fsync(4</c/k>) = 0\n", [("fsync", ("/c/k",), "", True)]),
            ("renameat2 relative to folder descriptors, with its flag",
             '7 renameat2(4</c/k>, ".a.json.x1", 4</c/k>, "a.json", RENAME_NOREPLACE) = 0\n',
             [("renameat2", ("/c/k/.a.json.x1", "/c/k/a.json"), "RENAME_NOREPLACE", True)]),
            ("rename of absolute and relative names",
             '7 rename("/c/k/a.tmp", "b") = 0\n',
             [("rename", ("/c/k/a.tmp", "/c/b"), "", True)]),
            ("renameat against the working folder",
             '7 renameat(AT_FDCWD</c>, "x", AT_FDCWD</c>, "y") = 0\n',
             [("renameat", ("/c/x", "/c/y"), "", True)]),
            ("escaped bytes in a name",
             '7 renameat(4</c/k>, "caf\\303\\251\\n", 4</c/k>, "t\\x41b") = 0\n',
             [("renameat", ("/c/k/caf\u00e9\n", "/c/k/tAb"), "", True)]),
            ("an open names the file it returned",
             '7 openat(AT_FDCWD</c>, "k/m.jsonl", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600)'
             ' = 5</c/k/m.jsonl>\n',
             [("openat", ("/c/k/m.jsonl",), "O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC", True)]),
            ("a failed call is kept as failed",
             '7 unlinkat(4</c/k>, "gone", 0) = -1 ENOENT (No such file or directory)\n',
             [("unlinkat", ("/c/k/gone",), "0", False)]),
            ("a call another thread interrupted is joined with its resumption",
             "7 fsync(3</c/k/a> <unfinished ...>\n"
             '8 write(5</c/k/b>, "x", 1) = 1\n'
             "7 <... fsync resumed>) = 0\n",
             [("write", ("/c/k/b",), "", True), ("fsync", ("/c/k/a",), "", True)]),
            ("a file removed while open",
             "7 fsync(3</c/k/a (deleted)>) = 0\n", [("fsync", ("/c/k/a",), "", True)]),
            ("signals, exits and untraced descriptors are left out",
             "7 --- SIGCHLD {si_signo=SIGCHLD} ---\n7 +++ exited with 0 +++\n"
             '7 write(1<pipe:[99]>, "ok\\n", 3) = 3\n',
             [("write", ("pipe:[99]",), "", True)]),
        ]
        for what, log, expected in cases:
            with self.subTest(what):
                self.assertEqual([(c.name, c.paths, c.flags, c.ok) for c in calls(log)], expected)


# A staged copy published into /c/k: each trace below differs from it in one step.
GOOD = ['openat(4</c/k>, ".a.x1", O_WRONLY|O_CREAT|O_EXCL, 0600) = 3</c/k/.a.x1>',
        'write(3</c/k/.a.x1>, "data", 4) = 4',
        "fsync(3</c/k/.a.x1>) = 0",
        'renameat(4</c/k>, ".a.x1", 4</c/k>, "a") = 0',
        "fsync(4</c/k>) = 0"]


def timeline(lines):
    return trace_reading.Timeline(calls("".join("7 %s\n" % line for line in lines)))


def rename_problems(lines):
    return flush_order.every_rename_problems(scenarios.Case("/c", {}, "small"), timeline(lines))


def file_problems(lines, promise, pattern):
    return flush_order.check_file(scenarios.Case("/c", {}, "small"), timeline(lines), promise, pattern)


# A record appended to a log the run creates.
APPEND = ['openat(AT_FDCWD</c>, "k/m", O_RDWR|O_APPEND|O_CREAT|O_EXCL, 0600) = 3</c/k/m>',
          'write(3</c/k/m>, "r\\n", 2) = 2',
          "fsync(3</c/k/m>) = 0",
          "fsync(4</c/k>) = 0"]


class OrderTest(unittest.TestCase):
    def test_a_rename_publishes_only_a_synced_copy_into_a_synced_folder(self):
        cases = [
            # (what, trace, problems)
            ("synced, renamed, folder synced", GOOD, []),
            ("no sync of the copy", [GOOD[0], GOOD[1], GOOD[3], GOOD[4]],
             ["k/.a.x1 renamed onto k/a without a sync after its last write"]),
            ("a write after the sync", [GOOD[0], GOOD[1], GOOD[2], GOOD[1], GOOD[3], GOOD[4]],
             ["k/.a.x1 renamed onto k/a without a sync after its last write"]),
            ("the copy synced only after the rename",
             [GOOD[0], GOOD[1], GOOD[3], "fsync(3</c/k/a>) = 0", GOOD[4]],
             ["k/.a.x1 renamed onto k/a without a sync after its last write"]),
            ("a sync that failed", [GOOD[0], GOOD[1], "fsync(3</c/k/.a.x1>) = -1 EIO (I/O error)",
                                    GOOD[3], GOOD[4]],
             ["k/.a.x1 renamed onto k/a without a sync after its last write"]),
            ("no folder sync", GOOD[:4],
             ["k/.a.x1 renamed onto k/a: its folder k is not synced after the rename"]),
            ("the folder synced before the rename only", GOOD[:2] + [GOOD[4], GOOD[2], GOOD[3]],
             ["k/.a.x1 renamed onto k/a: its folder k is not synced after the rename"]),
            ("a file the run did not write is only moved", [GOOD[3]], []),
            ("a folder renamed carries its files' syncs",
             ['write(3</c/k/.s/f>, "x", 1) = 1', "fsync(3</c/k/.s/f>) = 0",
              'renameat(4</c/k>, ".s", 4</c/k>, "s") = 0', 'write(5</c/k/s/g>, "y", 1) = 1',
              'renameat(6</c/k/s>, "g", 6</c/k/s>, "h") = 0', "fsync(4</c/k>) = 0"],
             ["k/s/g renamed onto k/s/h without a sync after its last write",
              "k/s/g renamed onto k/s/h: its folder k/s is not synced after the rename"]),
        ]
        for what, trace, problems in cases:
            with self.subTest(what):
                self.assertEqual(rename_problems(trace), problems)

    def test_each_promise_holds_its_file_to_its_order(self):
        cases = [
            # (what, trace, promise, pattern, problems)
            ("appended, synced, its new name synced", APPEND, "in place", "k/m", []),
            ("not synced after the last write", APPEND[:2] + [APPEND[3]], "in place", "k/m",
             ["k/m is not synced after its last write"]),
            ("created without a folder sync", APPEND[:3], "in place", "k/m",
             ["k/m: its folder is not synced after the run created it"]),
            ("an existing log needs no folder sync", APPEND[1:3], "in place", "k/m", []),
            ("never written", [APPEND[3]], "in place", "k/m", ["k/m: the run did not write it"]),
            ("published by a rename", GOOD, "replaced", "k/a", []),
            ("published unsynced", GOOD[:2] + GOOD[3:], "replaced", "k/*",
             ["k/.a.x1 renamed onto k/a without a sync after its last write"]),
            ("written in place where a replacement is promised", APPEND, "replaced", "k/m",
             ["k/m: no rename published it"]),
            ("appended to", APPEND[1:2], "appended", "k/m", []),
            ("replaced where appends are promised", GOOD, "appended", "k/a",
             ["k/a is replaced by a rename, not appended to"]),
        ]
        for what, trace, promise, pattern, problems in cases:
            with self.subTest(what):
                self.assertEqual(file_problems(trace, promise, pattern), problems)


if __name__ == "__main__":
    unittest.main()
