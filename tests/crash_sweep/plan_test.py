#!/usr/bin/python3
"""The sampled points of a sweep: each fault kind keeps within its budget, and together the
kinds meet every call the command made."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crash_sweep  # noqa: E402

# The calls of the history's first open: more kinds of call than a small budget holds.
HISTORY_OPEN = {"write": 3, "pwrite64": 615, "fdatasync": 22, "renameat2": 2, "unlink": 2,
                "unlinkat": 1, "rename": 0}


class PlanTest(unittest.TestCase):
    def test_each_kind_keeps_its_budget_and_the_kinds_meet_every_call(self):
        cases = [
            # (what, counts, budget per kind, fault kinds)
            ("fewer points than calls", HISTORY_OPEN, 2, 3),
            ("one point a kind", HISTORY_OPEN, 1, 3),
            ("more kinds than the calls need", HISTORY_OPEN, 2, 5),
            ("as many points as calls", HISTORY_OPEN, 6, 2),
            ("room to sample", {"write": 40, "fsync": 3, "rename": 1}, 8, 2),
        ]
        for what, counts, budget, kinds in cases:
            with self.subTest(what):
                made = {call for call, count in counts.items() if count}
                met = set()
                for turn in range(kinds):
                    points = crash_sweep.plan(counts, budget, turn)
                    self.assertLessEqual(len(points), budget)
                    self.assertEqual(len(points), len(set(points)), "a point twice")
                    for call, n in points:
                        self.assertIn(call, made)
                        self.assertTrue(1 <= n <= counts[call], (call, n))
                    met |= {call for call, _ in points}
                if budget * kinds >= len(made):
                    self.assertEqual(met, made)

    def test_a_budget_with_room_covers_the_rare_calls_whole_and_samples_the_rest(self):
        points = crash_sweep.plan({"write": 40, "fsync": 3, "rename": 1}, 8)
        self.assertEqual([p for p in points if p[0] != "write"],
                         [("rename", 1), ("fsync", 1), ("fsync", 2), ("fsync", 3)])
        writes = [n for call, n in points if call == "write"]
        self.assertEqual((writes[0], writes[-1], len(writes)), (1, 40, 4))


if __name__ == "__main__":
    unittest.main()
