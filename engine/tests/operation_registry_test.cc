// The registry against everything that names operations: the verb tables, the namespace
// words, the doctor list and the README's list of the operations that run.
#include "engine/core/operation_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dispatch/engine_operations.h"
#include "engine/front/help_texts.h"
#include "engine/front/usage_text.h"
#include "engine/verbs/verb_rule.h"

namespace orvanel::engine {
namespace {

std::vector<std::string> allVerbs() {
  std::vector<std::string> verbs;
  for (std::span<const VerbRule> family :
       {observationVerbRules(), inputVerbRules(), appWindowVerbRules(), reliabilityVerbRules(),
        browserVerbRules(), chatVerbRules()}) {
    for (const VerbRule& rule : family) verbs.emplace_back(rule.verb);
  }
  return verbs;
}

std::set<std::string> quotedNames(std::string_view text) {
  std::set<std::string> names;
  std::size_t at = 0;
  while ((at = text.find('"', at)) != std::string_view::npos) {
    const std::size_t end = text.find('"', at + 1);
    if (end == std::string_view::npos) break;
    names.emplace(text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return names;
}

TEST(OperationRegistry, NamesAndVerbsAreUnique) {
  std::set<std::string> names;
  std::set<std::string> verbs;
  for (const Operation& row : engineOperations().operations()) {
    EXPECT_TRUE(names.insert(std::string(row.name)).second) << row.name;
    EXPECT_TRUE(verbs.insert(verbOf(row)).second) << verbOf(row);
  }
}

TEST(OperationRegistry, EveryVerbHasAnOperationAndEveryOperationAVerb) {
  const std::vector<std::string> verbs = allVerbs();
  for (const std::string& verb : verbs) {
    SCOPED_TRACE(verb);
    const Operation* row = engineOperations().forVerb(verb);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(operationName(verb), row->name);
  }
  for (const Operation& row : engineOperations().operations()) {
    SCOPED_TRACE(row.name);
    if (row.serviceOnly) {
      // Reached only through the service: no verb reaches it.
      EXPECT_EQ(engineOperations().forVerb(verbOf(row)), nullptr);
      EXPECT_EQ(std::find(verbs.begin(), verbs.end(), verbOf(row)), verbs.end());
      continue;
    }
    EXPECT_NE(std::find(verbs.begin(), verbs.end(), verbOf(row)), verbs.end());
    for (const NamespaceWord& alias : row.aliases) {
      if (alias.space.empty()) continue;
      EXPECT_EQ(engineOperations().verbForNamespaceWord(alias.space, alias.word), verbOf(row));
    }
  }
}

TEST(OperationRegistry, RowsAreConsistent) {
  for (const Operation& row : engineOperations().operations()) {
    SCOPED_TRACE(row.name);
    // Only a mutating operation is audited, and only a mutating one may make its effect
    // optional or its mutation depend on a named text.
    if (row.audited || !row.effectOnlyWith.empty() || !row.mutatingOnlyWith.empty()) {
      EXPECT_TRUE(row.mutating);
    }
    // Programs belong to program routes only.
    EXPECT_EQ(row.backend == Backend::kProgram, !row.programs[0].empty());
    // A standalone row runs beside dispatch on another thread, where the desktop, which
    // takes one thread at a time, must not be reached.
    if (row.standalone) {
      EXPECT_TRUE(row.desktop.empty());
    }
  }
  // Focusing an input only prepares another operation, which leaves records of its own.
  const Operation* focusInput = engineOperations().find("focus_input");
  ASSERT_NE(focusInput, nullptr);
  EXPECT_TRUE(focusInput->mutating);
  EXPECT_FALSE(focusInput->audited);
}

// A row that writes a file its caller names is a mutation exactly when the request names
// that file, so that every such write passes the gate and leaves its audit records; its
// writes go through the caller-named-file rule (engine/tests/caller_named_writers_test.cc
// runs each of these rows against the files it must never write).
TEST(OperationRegistry, CallerNamedFileWritersAreAuditedMutationsOfTheirOutput) {
  const std::vector<const Operation*> writers = engineOperations().callerNamedFileWriters();
  EXPECT_FALSE(writers.empty());
  for (const Operation* row : writers) {
    SCOPED_TRACE(row->name);
    EXPECT_TRUE(row->mutating);
    EXPECT_TRUE(row->audited);
    EXPECT_EQ(row->mutatingOnlyWith, "output");
    EXPECT_TRUE(isMutation(*row, Json{{"op", row->name}, {"output", "/tmp/x"}}));
    EXPECT_NE(row->handler, nullptr);
  }
}

TEST(OperationRegistry, ARequestIsAMutationOnlyWhenItsRowSaysSo) {
  struct Case {
    Json request;
    bool mutation;
    bool mayHaveEffect;
  };
  const Case cases[] = {
      {Json{{"op", "capture"}}, false, false},
      {Json{{"op", "capture"}, {"output", 5}}, false, false},
      {Json{{"op", "capture"}, {"output", "/tmp/a.png"}}, true, true},
      {Json{{"op", "capture"}, {"output", "a.png"}}, true, true},
      {Json{{"op", "type"}, {"text", "x"}}, true, true},
      {Json{{"op", "type"}, {"text", "x"}, {"dry_run", true}}, true, false},
      {Json{{"op", "web_eval"}}, true, false},
      {Json{{"op", "web_eval"}, {"allow_side_effects", true}}, true, true},
      {Json{{"op", "read_text"}, {"output", "/tmp/a.png"}}, false, false},
      {Json{{"op", "chat_export"}, {"id", "a"}}, false, false},
      {Json{{"op", "chat_export"}, {"id", "a"}, {"output", "/tmp/a.csv"}}, true, true},
      {Json{{"op", "trajectory_record_stop"}}, false, false},
      {Json{{"op", "trajectory_record_stop"}, {"output", "/tmp/t.json"}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const Operation* row = engineOperations().find(c.request["op"].get<std::string>());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(isMutation(*row, c.request), c.mutation);
    EXPECT_EQ(mayHaveEffect(*row, c.request), c.mayHaveEffect);
  }
}

TEST(OperationRegistry, DoctorListsEveryOperationButPingAndDoctorInItsFixedOrder) {
  const Json names = engineOperations().doctorCapabilities();
  std::set<std::string> listed;
  for (const Json& name : names) EXPECT_TRUE(listed.insert(name.get<std::string>()).second) << name;
  std::set<std::string> expected;
  for (const Operation& row : engineOperations().operations()) {
    if (row.name != "ping" && row.name != "doctor" && !row.serviceOnly) expected.emplace(row.name);
  }
  EXPECT_EQ(listed, expected);
  // The order scripts read.
  EXPECT_EQ(names, Json::array({"route",
                                "frontmost",
                                "windows",
                                "focused",
                                "targets",
                                "settle",
                                "await_target",
                                "act",
                                "message_send",
                                "file_copy",
                                "file_move",
                                "file_trash",
                                "type",
                                "key",
                                "paste",
                                "coordinate_click",
                                "scroll",
                                "drag",
                                "window_move",
                                "window_resize",
                                "window_tile",
                                "capture",
                                "read_text",
                                "web_profile",
                                "web_profile_start",
                                "web_profile_stop",
                                "web_targets",
                                "web_snapshot",
                                "web_act",
                                "web_eval",
                                "snapshot",
                                "app_list",
                                "app_launch",
                                "app_activate",
                                "app_quit",
                                "open_resource",
                                "dialog_status",
                                "dialog_action",
                                "table",
                                "ax_watch",
                                "pointer_move",
                                "mouse_button",
                                "right_click",
                                "double_click",
                                "click_text",
                                "wait",
                                "input_plan",
                                "focus_input",
                                "clipboard_read",
                                "clipboard_write",
                                "clipboard_clear",
                                "read_barcodes",
                                "notify",
                                "say",
                                "shortcut_list",
                                "shortcut_run",
                                "gesture",
                                "wallpaper_set",
                                "desktop_status",
                                "desktop_switch",
                                "tray",
                                "notifications",
                                "hid_status",
                                "audit_read",
                                "web_attach",
                                "browser_background",
                                "web_harvest",
                                "web_network",
                                "web_media",
                                "web_batch",
                                "web_plugin",
                                "chat_ingest",
                                "chat_list",
                                "chat_read",
                                "chat_search",
                                "chat_stats",
                                "chat_timeline",
                                "chat_export",
                                "undo",
                                "trajectory_record_start",
                                "trajectory_record_stop",
                                "trajectory_replay",
                                "effect_trace",
                                "profile_list",
                                "profile_show",
                                "profile_run"}));
}

TEST(OperationRegistry, TheReadmeNamesExactlyTheOperationsThatRun) {
  const char* sourceDirectory = std::getenv("ORVANEL_SOURCE_DIR");
  ASSERT_NE(sourceDirectory, nullptr) << "ctest sets ORVANEL_SOURCE_DIR";
  std::ifstream file(std::string(sourceDirectory) + "/README.md", std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  const std::string readme = content.str();
  const std::string opening = "- Of the computer, browser and chat operations only";
  const std::size_t start = readme.find(opening);
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = readme.find(" run;", start);
  ASSERT_NE(end, std::string::npos);
  std::set<std::string> running;
  for (const Operation& row : engineOperations().operations()) {
    if (row.handler != nullptr && !row.serviceOnly) running.emplace(row.name);
  }
  EXPECT_EQ(quotedNames(std::string_view(readme).substr(start, end - start)), running);
}

// A standalone row runs on a connection thread beside the engine's own: it must never be a
// mutation, nor an operation a trajectory records (both touch the engine's state), and the
// service's documentation lists exactly these rows.
// The service runs prompt rows on a lane long operations never hold and answers instant
// rows on its connection thread: a row that changes something, or an instant one that needs
// the engine's state, would break that.
TEST(OperationRegistry, PromptAndInstantRowsAreQuickReads) {
  for (const Operation& row : engineOperations().operations()) {
    SCOPED_TRACE(row.name);
    if (row.prompt || row.instant) {
      EXPECT_FALSE(row.mutating);
    }
    if (row.instant) {
      EXPECT_TRUE(row.standalone);
      EXPECT_TRUE(row.prompt);
    }
  }
}

TEST(OperationRegistry, StandaloneRowsAreReadsTheServiceDocumentationNames) {
  std::set<std::string> standalone;
  for (const Operation& row : engineOperations().operations()) {
    if (!row.standalone) continue;
    SCOPED_TRACE(row.name);
    standalone.emplace(row.name);
    EXPECT_FALSE(row.mutating);
    EXPECT_NE(row.handler, nullptr);
    EXPECT_FALSE(row.recordable);
  }
  const char* sourceDirectory = std::getenv("ORVANEL_SOURCE_DIR");
  ASSERT_NE(sourceDirectory, nullptr) << "ctest sets ORVANEL_SOURCE_DIR";
  std::ifstream file(std::string(sourceDirectory) + "/docs/local-service.md", std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  const std::string text = content.str();
  const std::string opening = "A few read-only operations need none of the engine's state:";
  const std::size_t start = text.find(opening);
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = text.find(". ", start);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(quotedNames(std::string_view(text).substr(start, end - start)), standalone);
}

// The long reads that run on worker shares of their own are standalone, never quick, and
// exactly those the service's documentation names.
TEST(OperationRegistry, RowsWithAReadShareAreLongStandaloneReadsTheDocumentationNames) {
  std::set<std::string> shared;
  for (const Operation& row : engineOperations().operations()) {
    if (row.readShare == ReadShare::kNone) continue;
    SCOPED_TRACE(row.name);
    shared.emplace(row.name);
    EXPECT_TRUE(row.standalone);
    EXPECT_FALSE(row.prompt);
    EXPECT_FALSE(row.instant);
  }
  const char* sourceDirectory = std::getenv("ORVANEL_SOURCE_DIR");
  ASSERT_NE(sourceDirectory, nullptr) << "ctest sets ORVANEL_SOURCE_DIR";
  std::ifstream file(std::string(sourceDirectory) + "/docs/local-service.md", std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  const std::string text = content.str();
  const std::size_t start = text.find("The reads that may take long,");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = text.find("each run on", start);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(quotedNames(std::string_view(text).substr(start, end - start)), shared);
}

TEST(OperationRegistry, TheHelpNamesOnlyVerbsThatExist) {
  // The command lists of the computer help: words after "Observe:", "Files:", ... separated
  // by commas, each starting with its verb.
  std::istringstream lines{std::string(computerHelpText())};
  std::string line;
  std::getline(lines, line);  // the title
  std::size_t checked = 0;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(": ");
    std::string list = colon == std::string::npos ? line : line.substr(colon + 2);
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
      const std::size_t first = item.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      const std::string verb = item.substr(first, item.find(' ', first) - first);
      SCOPED_TRACE(verb);
      EXPECT_NE(engineOperations().forVerb(verb), nullptr);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
}

TEST(OperationRegistry, TheUsageGivesASynopsisOfEveryOperationAndNoOther) {
  // Synopsis lines read "  orvanel VERB ..." with related verbs joined by " | "; a part that
  // starts with an option belongs to the verb before it.
  std::set<std::string> synopsised;
  std::istringstream lines{std::string(usageText())};
  std::string line;
  const std::string opening = "  orvanel ";
  while (std::getline(lines, line)) {
    if (line.rfind(opening, 0) != 0) continue;
    std::string_view rest = std::string_view(line).substr(opening.size());
    while (!rest.empty()) {
      const std::size_t bar = rest.find(" | ");
      const std::string_view part = rest.substr(0, bar);
      if (part.front() != '-') synopsised.emplace(part.substr(0, part.find(' ')));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 3);
    }
  }
  // The front's own command, not an operation.
  EXPECT_EQ(synopsised.erase("serve"), 1u);
  std::set<std::string> verbs;
  for (const Operation& row : engineOperations().operations()) {
    if (!row.serviceOnly) verbs.emplace(verbOf(row));
  }
  EXPECT_EQ(synopsised, verbs);
}

}  // namespace
}  // namespace orvanel::engine
