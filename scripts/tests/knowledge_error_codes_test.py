#!/usr/bin/env python3
"""scripts/knowledge_error_codes on small scratch trees shaped like the knowledge module."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "knowledge_error_codes")

CATALOGUE = """
    #pragma once
    namespace orvanel::knowledge::codes {
    // The store.
    inline constexpr const char* kStoreWriteFailed = "store_write_failed";
    inline constexpr const char* kSourceRecordVerificationTimeout =
        "source_record_verification_timeout";
    inline constexpr const char* kUsage = "usage";
    }  // namespace orvanel::knowledge::codes
    """

CLEAN_SOURCE = """
    #include "knowledge/model/knowledge_error.h"
    namespace orvanel::knowledge {
    namespace {
    // A full disk answers store_write_failed, as "store_write_failed" says.
    KnowledgeError writeFailed() { return {codes::kStoreWriteFailed, "Could not write"}; }
    std::pair<std::string, int> side() { return {"left", 1}; }
    }  // namespace
    KnowledgeStatus check(const KnowledgeError& error, const Json& message) {
      if (error.code == codes::kStoreWriteFailed) return error;
      const Json* usage = jsonMember(message, "usage");
      return KnowledgeError{codes::kUsage, "store requires a path"};
    }
    }  // namespace orvanel::knowledge
    """


def run_on(catalogue, sources):
    with tempfile.TemporaryDirectory() as root:
        files = {"knowledge/model/codes/knowledge_error_codes.h": catalogue, **sources}
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as source:
                source.write(textwrap.dedent(text).lstrip("\n"))
        return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)


class KnowledgeErrorCodes(unittest.TestCase):
    def test_a_code_written_as_a_literal_is_caught_with_its_file_and_line(self):
        cases = [
            ("every code named", CLEAN_SOURCE, []),
            ("an error built from a literal", """
                KnowledgeStatus f() {
                  return KnowledgeError{"store_write_failed", "Could not write"};
                }
                """, ['2: a KnowledgeError built from the literal "store_write_failed"']),
            ("a new code never catalogued, in a named error", """
                void f() {
                  const KnowledgeError failed{
                      "brand_new_failure", "Could not"};
                }
                """, ['3: a KnowledgeError built from the literal "brand_new_failure"']),
            ("braces returned from a function that returns an error", """
                KnowledgeError
                    failed() {
                  return {"brand_new_failure", "Could not"};
                }
                std::pair<std::string, int> side() { return {"left", 1}; }
                """, ['3: a KnowledgeError built from the literal "brand_new_failure"']),
            ("a code compared with a literal", """
                bool ended(const KnowledgeError& error) {
                  return error.code == "index_timeout" || "usage" != error.code;
                }
                """, ['2: a code compared with the literal "index_timeout"',
                      '2: a code compared with the literal "usage"']),
            ("a catalogued code handed to a helper", """
                void f() {
                  abandon({"source_record_verification_timeout", "Too slow"});
                  read(path, "usage");
                }
                """, ['2: the code "source_record_verification_timeout" spelled out'
                      ' instead of named']),
        ]
        for what, source, faults in cases:
            with self.subTest(what):
                # Test code may spell codes out: it checks their words.
                spelled = source.replace("codes::kStoreWriteFailed", '"store_write_failed"')
                run = run_on(CATALOGUE, {"knowledge/store/writer.cc": source,
                                         "knowledge/tests/writer_test.cc": spelled})
                self.assertEqual(run.stdout.splitlines(),
                                 [f"knowledge/store/writer.cc:{fault}" for fault in faults])
                self.assertEqual(run.returncode, 1 if faults else 0, run.stderr)

    def test_the_catalogue_names_each_snake_case_code_once(self):
        cases = [
            ("a code that is not snake_case",
             'inline constexpr const char* kStoreWrite = "StoreWrite";',
             ['the code "StoreWrite" is not snake_case']),
            ("a constant not named after its code",
             'inline constexpr const char* kWriteFailed = "store_write_failed";',
             ['kWriteFailed should be named kStoreWriteFailed after "store_write_failed"',
              'the code "store_write_failed" is defined twice (first on line 4)']),
            ("a constant defined twice",
             'inline constexpr const char* kUsage = "usage";',
             ['the code "usage" is defined twice (first on line 7)',
              'kUsage is defined twice (first on line 7)']),
        ]
        for what, added, faults in cases:
            with self.subTest(what):
                catalogue = CATALOGUE.replace("    }  // namespace",
                                              f"    {added}\n    }}  // namespace")
                run = run_on(catalogue, {"knowledge/store/writer.cc": CLEAN_SOURCE})
                self.assertEqual(run.stdout.splitlines(),
                                 [f"knowledge/model/codes/knowledge_error_codes.h:8: {fault}"
                                  for fault in faults])
                self.assertEqual(run.returncode, 1, run.stderr)


if __name__ == "__main__":
    unittest.main()
