#!/usr/bin/env python3
"""The function reader of scripts/longest_functions on C++ shaped like the house's own."""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "longest_functions")
loader = importlib.machinery.SourceFileLoader("longest_functions", SCRIPT)
spec = importlib.util.spec_from_loader("longest_functions", loader)
longest_functions = importlib.util.module_from_spec(spec)
loader.exec_module(longest_functions)


def read(text):
    return longest_functions.functions_of(textwrap.dedent(text).lstrip("\n"))


class FunctionReader(unittest.TestCase):
    def test_functions_are_found_with_their_first_line_and_length(self):
        cases = [
            ("a free function", """
                int add(int a,
                        int b) {
                  return a + b;
                }
                """, [("add", 1, 4)]),
            ("braces in comments, strings, characters and raw strings", """
                void f() {
                  // }
                  const char* s = "}}";
                  char c = '}';
                  auto r = R"x( } )x";
                  /* { */
                }
                """, [("f", 1, 7)]),
            ("a constructor whose members start in braces", """
                Box::Box(int a) : a_{a}, b_(a), c_{} {
                  use();
                }
                int after() { return 1; }
                """, [("Box::Box", 1, 3), ("after", 4, 1)]),
            ("members defined in a class, in a namespace", """
                namespace orvanel::x {
                class Widget final : public Base {
                 public:
                  std::function<void()> callback_{};
                  int size() const noexcept { return 1; }
                  auto name() const -> std::string {
                    return {};
                  }
                };
                }  // namespace orvanel::x
                """, [("size", 5, 1), ("name", 6, 3)]),
            ("tables and lambdas held at namespace scope", """
                const std::map<std::string, int> kTable = {
                  {"a", 1}, {"b", 2},
                };
                const auto kTwice = [](int x) {
                  return 2 * x;
                };
                """, [("kTwice", 4, 3)]),
            ("lambdas and local classes count toward their function", """
                template <typename T>
                std::vector<T> Reader<T>::all() {
                  struct Local { int f() { return 0; } };
                  auto each = [&](int x) {
                    return x;
                  };
                  return {};
                }
                """, [("Reader<T>::all", 1, 8)]),
            ("operators and a macro line between functions", """
                #define BODY(x) { return x; }
                bool operator==(const A& a, const A& b) {
                  return true;
                }
                """, [("operator==", 2, 3)]),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                self.assertEqual(read(text), expected)


class Limit(unittest.TestCase):
    def run_on(self, body_lines, *options):
        with tempfile.TemporaryDirectory() as root:
            for folder in ("engine", "engine/tests", "bench"):
                os.makedirs(os.path.join(root, folder), exist_ok=True)
            long_body = "".join("  step();\n" for _ in range(body_lines))
            with open(os.path.join(root, "engine", "long.cc"), "w") as source:
                source.write("void longOne() {\n" + long_body + "}\n")
            # Test and benchmark code is not measured.
            for skipped in ("engine/tests/long_test.cc", "bench/long_bench.cc"):
                with open(os.path.join(root, skipped), "w") as source:
                    source.write("void skipped() {\n" + long_body * 3 + "}\n")
            return subprocess.run([sys.executable, SCRIPT, *options, root],
                                  capture_output=True, text=True)

    def test_a_function_over_the_limit_fails_the_check(self):
        for body_lines, options, status in [(148, (), 0), (149, (), 1), (20, ("--limit", "22"), 0),
                                            (20, ("--limit", "21"), 1)]:
            with self.subTest(body_lines=body_lines, options=options):
                run = self.run_on(body_lines, *options)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(run.stdout, f"engine/long.cc:1 {body_lines + 2} longOne\n")


if __name__ == "__main__":
    unittest.main()
