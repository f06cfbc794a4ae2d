/*
 * Checks the `code` command and `isSymbolDeclaration` against small source trees written to a
 * temporary folder. Tests write files first and then call one of two fixture helpers, which run
 * the command and expect success or failure; the ambiguity test builds its own trees and calls
 * `code` directly. The expected values pin exact line numbers, error texts and JSON keys, so a
 * changed message or key in the command has to be changed here too.
 */
#include "engine/local_tools/code_namespace.h"

#include <gtest/gtest.h>

#include "base/testing/temp_directory.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/tests/standing_clock.h"

namespace orvanel::engine {
namespace {

class CodeNamespace : public ::testing::Test {
 protected:
  // Names the tree through "--root" while the working folder is "/", so the answers also show that
  // the option decides where the scan looks. The option goes at the end to leave the command and
  // its query in the first two places.
  Json run(Words arguments) {
    arguments.push_back("--root");
    arguments.push_back(tree_.path());
    LocalToolsContext context(kClock);
    context.workingDirectory = "/";
    ToolResult<Json> result = code(arguments, context);
    EXPECT_TRUE(result.ok()) << (result.ok() ? ""
                                             : result.error().code + ": " + result.error().message);
    return result.ok() ? result.value() : Json();
  }

  // Passes the arguments unchanged and names the tree through the working folder instead. An
  // appended "--root" would turn the empty list into a command and would become the query of
  // {"g"}, hiding the errors these cases expect.
  LocalToolError failure(const Words& arguments) {
    LocalToolsContext context(kClock);
    context.workingDirectory = tree_.path();
    ToolResult<Json> result = code(arguments, context);
    EXPECT_FALSE(result.ok());
    return result.ok() ? LocalToolError{} : result.error();
  }

  // GoogleTest builds a new fixture for each test, so no test sees files written by another.
  test_support::TempDirectory tree_;
};

TEST_F(CodeNamespace, RefusesMissingAndUnknownCommandsBeforeScanning) {
  struct Case {
    Words arguments;
    std::string code;
    std::string message;
  };
  // "stat" is one letter short of a real command and must not be taken for it. The short form "g"
  // is reported as "search", while "c" keeps the word as typed. The limit 0 lies just below the
  // allowed range.
  const Case cases[] = {
      {{},
       "missing_command",
       "Commands: search QUERY, symbols QUERY, chain SYMBOL, deps FILE, rdeps FILE, stats"},
      {{"stat"},
       "source_owned_command_unimplemented",
       "Orvanel code does not yet implement 'stat'"},
      {{"g"}, "missing_query", "code search requires a query"},
      {{"symbols"}, "missing_query", "code symbols requires a query"},
      {{"c"}, "missing_query", "code c requires a symbol or file"},
      {{"rdeps"}, "missing_query", "code rdeps requires a symbol or file"},
      {{"search", "x", "--limit", "0"}, "invalid_limit", "--limit must be between 1 and 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const LocalToolError error = failure(c.arguments);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
  }
}

TEST_F(CodeNamespace, SearchAliasesAndTheQueryIsAlwaysTheSecondWord) {
  tree_.write("a.py", "--limit here\nfoo\n");
  const Json g = run({"g", "foo"});
  EXPECT_EQ(g["operation"], "search");
  EXPECT_EQ(g["count"], 1);
  const Json odd = run({"search", "--limit", "5", "foo"});
  EXPECT_EQ(odd["query"], "--limit");
  EXPECT_EQ(odd["hits"][0]["line"], 1);
}

TEST_F(CodeNamespace, SymbolsMatchDeclarationsOfTheWholeNameIgnoringCase) {
  tree_.write("s.swift",
              "class Foo {}\nclass FooBar {}\npublic struct foo {}\n// the type Foo\nFoo()\n");
  const Json answer = run({"symbols", "Foo"});
  EXPECT_EQ(answer["count"], 3);
  std::vector<int> lines;
  for (const Json& hit : answer["symbols"]) lines.push_back(hit["line"].get<int>());
  EXPECT_EQ(lines, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(answer["symbols"][0], (Json{{"symbol", "Foo"},
                                        {"path", tree_.path("s.swift")},
                                        {"line", 1},
                                        {"declaration", "class Foo {}"}}));
}

TEST_F(CodeNamespace, ChainResolvesAUniqueDeclarationAndNamesTheCaller) {
  tree_.write("h.py", "def handle(x):\n    return x\n\ndef run():\n    handle(1)\n");
  const Json answer = run({"chain", "handle"});
  EXPECT_EQ(answer["edges"], (Json{Json{{"from", tree_.path("h.py")},
                                        {"to", "handle"},
                                        {"line", 5},
                                        {"kind", "call"},
                                        {"evidence", "    handle(1)"},
                                        {"caller_symbol", "run"}}}));
  EXPECT_EQ(answer["semantic_resolution"], true);
  EXPECT_EQ(answer["resolution_confidence"], "unique_declaration");
  EXPECT_EQ(answer["resolved_definition"]["line"], 1);
  EXPECT_EQ(answer["analysis_kind"], "bounded_unique_definition_call_resolution");
  EXPECT_EQ(answer["limitations"], (Json{"language_agnostic_structural_scan", "no_type_inference",
                                         "no_dynamic_dispatch_resolution"}));
}

TEST_F(CodeNamespace, ChainWithoutOneDeclarationIsAmbiguous) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
  };
  // One tree has a call but no declaration, the other has two declarations of the same name. Both
  // must succeed with a null definition, not fail or pick one.
  const Case cases[] = {
      {{{"a.js", "go()\n"}}},
      {{{"a.py", "def go():\n  pass\n"}, {"b.py", "def go():\n  pass\n"}}},
  };
  for (const Case& c : cases) {
    // A tree for each case keeps the files of the first out of the second.
    test_support::TempDirectory tree;
    for (const auto& [name, content] : c.files) tree.write(name, content);
    SCOPED_TRACE(c.files.size());
    LocalToolsContext context(kClock);
    context.workingDirectory = tree.path();
    const ToolResult<Json> answer = code({"c", "go"}, context);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value()["operation"], "c");
    EXPECT_EQ(answer.value()["semantic_resolution"], false);
    EXPECT_EQ(answer.value()["resolution_confidence"], "ambiguous_or_missing");
    EXPECT_TRUE(answer.value()["resolved_definition"].is_null());
  }
}

TEST_F(CodeNamespace, DepsListImportLinesOfTheFileAndRdepsEveryMention) {
  tree_.write("main.py", "import os\nfrom x import y\nprint(1)\n");
  // "import sys" must not show up in the deps of main.py, since only the named file's imports
  // count. The mention in capitals must still be found by rdeps, which ignores case.
  tree_.write("other.py", "import sys\nrun('MAIN.PY')\n");
  const Json deps = run({"deps", "main.py"});
  EXPECT_EQ(deps["count"], 2);
  EXPECT_EQ(deps["edges"][0]["kind"], "dependency");
  EXPECT_EQ(deps["edges"][1]["line"], 2);
  EXPECT_EQ(deps["analysis_kind"], "lexical_dependency_candidates");
  EXPECT_EQ(deps["semantic_resolution"], false);
  const Json rdeps = run({"rdeps", "main.py"});
  EXPECT_EQ(rdeps["count"], 1);
  EXPECT_EQ(rdeps["edges"][0]["from"], tree_.path("other.py"));
  EXPECT_EQ(rdeps["edges"][0]["kind"], "reverse_dependency");
}

TEST_F(CodeNamespace, StatsCountsSourceFilesLive) {
  // Two files count: "a.py", although it is empty, and "d.RS", which lies in a subfolder and has
  // its extension in capitals. "b.txt" is not a source file.
  tree_.write("a.py", "");
  tree_.write("b.txt", "");
  tree_.write("c/d.RS", "");
  const Json answer = run({"metrics"});
  EXPECT_EQ(answer["operation"], "stats");
  EXPECT_EQ(answer["files"], 2);
  EXPECT_EQ(answer["indexed"], false);
  EXPECT_EQ(answer["live_scan"], true);
  EXPECT_EQ(answer["root"], tree_.path());
}

TEST(IsSymbolDeclaration, RecognisesFunctionDeclarationsOnly) {
  struct Case {
    const char* line;
    bool declaration;
  };
  // The accepted lines allow modifiers before the declaring word, a space before the parenthesis
  // and any case. The refused ones are a plain call, a longer name that starts with "handle", and
  // a `function` that follows an assignment.
  const Case cases[] = {
      {"def handle(x):", true},
      {"public static func handle (x: Int)", true},
      {"export async function handle(a) {", true},
      {"FN handle(", true},
      {"handle(1)", false},
      {"def handler(x):", false},
      {"let f = function handle(x)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(isSymbolDeclaration(c.line, "handle"), c.declaration);
  }
}

}  // namespace
}  // namespace orvanel::engine
