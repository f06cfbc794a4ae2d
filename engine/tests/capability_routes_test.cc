/*
 * Checks the replies of the "route" operation by calling routeCapability directly with a request,
 * an environment and the engine's operations. The helper route() builds the request and an
 * environment holding just PATH. The first test compares whole serialized replies, so a field
 * added, dropped or renamed fails it; the second reads single fields, where the outcome depends on
 * which programs PATH leads to.
 */
#include "engine/core/capability_routes.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "engine/dispatch/engine_operations.h"

namespace orvanel::engine {
namespace {

// An empty path still sets PATH, to an empty string; leaving the variable out altogether takes a
// direct call with an empty environment.
Json route(const Json& capability, const std::string& path = "/usr/bin:/bin") {
  return routeCapability(Json{{"op", "route"}, {"capability", capability}}, {{"PATH", path}},
                         engineOperations());
}

// Replies are compared as text, so the expected strings must keep the writer's form: keys in
// alphabetical order and each slash escaped as "\/".
TEST(CapabilityRoutes, RepliesOfEachKind) {
  struct Case {
    Json capability;
    std::string reply;
  };
  // Names are normalised before the lookup: " Local-Recall\n" is trimmed, lower-cased and its
  // hyphen turned into an underscore, giving "local_recall". A blank string is still a string and
  // ends as unknown_capability, while the number 5 is refused earlier as invalid_request.
  const Case cases[] = {
      {" Local-Recall\n",
       R"({"backend":"local-cli","candidate_order":["orvanel"],"capability":"local_recall","decision":"ordered_capability_resolver","executor":"orvanel memory","executor_available":true,"ok":true,"operation":"route","probe_required":false,"protocol":"orvanel.local.v1","remote":false,"selection_reason":"orvanel_component_available","source_owned":true})"},
      {"file_trash",
       R"({"backend":"orvanel-native","capability":"file_trash","executor":"orvanel","executor_available":true,"ok":true,"operation":"route","probe_required":false,"protocol":"orvanel.local.v1","remote":false,"source_owned":true})"},
      {"read-text",
       R"({"backend":"orvanel-vision","candidate_order":["orvanel-vision"],"capability":"read_text","decision":"ordered_capability_resolver","executor":"orvanel","ok":true,"operation":"route","probe_required":false,"protocol":"orvanel.local.v1","remote":false,"selection_reason":"capability_owned_backend","source_owned":true})"},
      {"GITHUB_REPO",
       R"({"backend":"orvanel-cdp","candidate_order":["orvanel-cdp"],"capability":"github_repo","decision":"ordered_capability_resolver","executor":"orvanel","ok":true,"operation":"route","probe_required":false,"protocol":"orvanel.local.v1","remote":false,"selection_reason":"capability_owned_backend","source_owned":true})"},
      {"undo",
       R"({"backend":"orvanel-ax","candidate_order":["orvanel-ax"],"capability":"undo","decision":"ordered_capability_resolver","executor":"orvanel","ok":true,"operation":"route","probe_required":false,"protocol":"orvanel.local.v1","remote":false,"selection_reason":"capability_owned_backend","source_owned":true})"},
      {"file_list",
       R"({"backend":"local-cli","candidate_order":["local-cli","orvanel"],"capability":"file_list","decision":"ordered_capability_resolver","executor":"\/usr\/bin\/ls","executor_available":true,"ok":true,"operation":"route","probe_required":false,"protocol":"orvanel.local.v1","remote":false,"selection_reason":"purpose_built_cli_available","source_owned":false})"},
      {"chat_ingest",
       R"({"error":{"code":"unknown_capability","message":"capability is not present in the static local routing contract"},"ok":false,"protocol":"orvanel.local.v1"})"},
      {"ping",
       R"({"error":{"code":"unknown_capability","message":"capability is not present in the static local routing contract"},"ok":false,"protocol":"orvanel.local.v1"})"},
      {"   ",
       R"({"error":{"code":"unknown_capability","message":"capability is not present in the static local routing contract"},"ok":false,"protocol":"orvanel.local.v1"})"},
      {5, R"({"error":{"code":"invalid_request","message":"route requires a capability"},"ok":false,"protocol":"orvanel.local.v1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capability.dump());
    EXPECT_EQ(writeJson(route(c.capability)).value(), c.reply);
  }
  // A request with no capability key gets the same code as one whose capability is not a string.
  EXPECT_EQ(routeCapability(Json{{"op", "route"}}, {}, engineOperations())["error"]["code"],
            "invalid_request");
}

TEST(CapabilityRoutes, ProgramsAreTheLinuxOnesAndMayBeMissing) {
  struct Case {
    const char* capability;
    std::string path;
    Json executor;  // null: "cli_unavailable"
  };
  // An empty PATH still finds git, ps and xdg-open under /usr/bin, whereas a PATH naming just a
  // missing directory makes jq unavailable. The rows that expect an executor need that program
  // installed on the machine.
  const Case cases[] = {
      {"git_repo", "", "/usr/bin/git"},
      {"json_query", "/usr/bin", "/usr/bin/jq"},
      {"json_query", "/nonexistent", nullptr},
      {"process_query", "", "/usr/bin/ps"},
      {"file_open", "", "/usr/bin/xdg-open"},
  };
  // The program table comes before the "ax" class, whatever the machine has installed.
  EXPECT_NE(route("app_launch")["backend"], "orvanel-ax");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capability + std::string(" with PATH=") + c.path);
    const Json reply = route(c.capability, c.path);
    // A null executor selects the error branch, since a failed route is judged by its code and
    // message.
    if (c.executor.is_null()) {
      EXPECT_EQ(reply["error"]["code"], "cli_unavailable");
      EXPECT_EQ(reply["error"]["message"], "the purpose-built CLI for this capability is not installed");
    } else {
      EXPECT_EQ(reply["executor"], c.executor);
    }
  }
}

}  // namespace
}  // namespace orvanel::engine
