// Trajectory recording, its document and file, and replay, on the simulated desktop.
#include "engine/reliability/trajectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/json_writer.h"
#include "engine/reliability/reliability_state.h"
#include "engine/reliability/tests/plan_scene.h"

namespace orvanel::engine::testing {
namespace {

class TrajectoryTest : public PlanSceneTest {
 protected:
  // Gives tests the engine's live recording state, so they can record steps without running them
  // on the desktop.
  ReliabilityState& state() { return engine_->context().reliability; }
  Json start() { return run({{"op", "trajectory_record_start"}}); }
  // A null output leaves the key out of the request, which stops without writing a file. An empty
  // string is still sent, and is refused as a path that is not absolute.
  Json stop(Json output = nullptr) {
    Json request{{"op", "trajectory_record_stop"}};
    if (!output.is_null()) request["output"] = output;
    return run(request);
  }
  // Writes the bytes unchanged under the test's home folder and returns the absolute path, as the
  // replay and output requests need.
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = home_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Reduces recorded steps to their operation names, in order, so a test can check what was kept
  // before looking at single steps.
  static Json ops(const Json& steps) {
    Json names = Json::array();
    for (const Json& step : steps) names.push_back(step["op"]);
    return names;
  }
};

TEST_F(TrajectoryTest, StartsAndStopsOneRecordingAtATime) {
  EXPECT_EQ(
      stop().dump(),
      R"({"error":{"code":"trajectory_not_recording","message":"no trajectory recording is active"},"ok":false,"protocol":"orvanel.local.v1"})");
  EXPECT_EQ(
      start().dump(),
      R"({"name":"trajectory","ok":true,"operation":"trajectory_record_start","protocol":"orvanel.local.v1","recording":true})");
  // The refused second start must not disturb the first: the document below still carries the name
  // "trajectory", not "other".
  const Json again = run({{"op", "trajectory_record_start"}, {"name", "other"}});
  EXPECT_EQ(again["error"]["code"], "trajectory_already_recording");
  const Json stopped = stop();
  EXPECT_EQ(stopped["recording"], false);
  EXPECT_EQ(
      stopped["trajectory"],
      Json::parse(
          R"({"schema":"orvanel.trajectory.v1","name":"trajectory","steps":[],"source_owned":true,"local_only":true})"));
  // An empty name is kept as given; the default name applies only when the request has none.
  EXPECT_EQ(run({{"op", "trajectory_record_start"}, {"name", ""}})["name"], "");
}

TEST_F(TrajectoryTest, RecordsOnlySuccessfulRecordableRunsThatKeepHistory) {
  ASSERT_EQ(start()["ok"], true);
  // Three of these eight requests leave a step: the typing, the key whose _skip_history is false,
  // and the key inside the input plan. A replay leaves neither itself nor its steps, so "up" must
  // not appear.
  const Json requests[] = {
      {{"op", "type"}, {"text", "hi"}},
      {{"op", "key"}, {"key", "nokey"}},                     // fails
      {{"op", "key"}, {"key", "right"}, {"dry_run", true}},  // dry run
      {{"op", "clipboard_write"}, {"text", "x"}},            // not recordable
      {{"op", "key"}, {"key", "left"}, {"_skip_history", true}},
      {{"op", "key"}, {"key", "left"}, {"_skip_history", false}},
      {{"op", "input_plan"}, {"steps", {{{"op", "key"}, {"key", "right"}}}}},
      {{"op", "trajectory_replay"}, {"steps", {{{"op", "key"}, {"key", "up"}}}}},
  };
  for (const Json& request : requests) run(request);
  const Json steps = stop()["trajectory"]["steps"];
  EXPECT_EQ(ops(steps), Json::parse(R"(["type","key","key"])"));
  // The _skip_history flag is stripped from the recorded step, even when it was false.
  EXPECT_EQ(steps[1], Json::parse(R"({"op":"key","key":"left"})"));
  // The plan is recorded as the step it ran, not as an input_plan entry.
  EXPECT_EQ(steps[2], Json::parse(R"({"op":"key","key":"right"})"));
}

TEST_F(TrajectoryTest, StopsGrowingSilentlyAt512Steps) {
  ASSERT_EQ(start()["ok"], true);
  // Feeds the state directly rather than through run(), numbering the steps 0 to 599. The first
  // 512 are kept and later ones dropped, so the last recorded n is 511; a buffer that discarded
  // its oldest steps would end at 599.
  for (int i = 0; i < 600; ++i)
    state().recordSuccessfulOperation(engine_->context().operations,
                                      {{"op", "key"}, {"key", "right"}, {"n", i}});
  const Json steps = stop()["trajectory"]["steps"];
  ASSERT_EQ(steps.size(), 512u);
  EXPECT_EQ(steps.back()["n"], 511);
}

TEST_F(TrajectoryTest, WritesTheDocumentOwnerOnlyInItsCompactSortedForm) {
  ASSERT_EQ(start()["ok"], true);
  ASSERT_EQ(run({{"op", "type"}, {"text", "a/b"}})["ok"], true);
  const std::string path = home_.path() + "/t.json";
  // The folder "sub" does not exist, so the output path must be normalized as text to reach t.json
  // in the home folder.
  const Json reply = stop(home_.path() + "/./sub/../t.json");
  ASSERT_EQ(reply["ok"], true) << reply;
  const std::string text = contents(path);
  // The file holds exactly what writeJson makes of the trajectory in the reply, with slashes
  // escaped as "\/" and no newline at the end.
  EXPECT_EQ(text, writeJson(reply["trajectory"]).value());
  EXPECT_NE(text.find(R"("text":"a\/b")"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(TrajectoryTest, AStopThatCannotWriteEndsTheRecordingButAnswersItsSteps) {
  const std::string aFile = file("plain", "x");
  ASSERT_EQ(::mkdir((home_.path() + "/folder").c_str(), 0700), 0);
  struct Case {
    std::string output;
    std::string code;
    std::string message;
  };
  // The checks run in stages: the path must be absolute, then its parent must exist, then the file
  // must be newly created. An existing file or folder is never replaced. A parent that exists but
  // is a plain file passes the second stage and fails when it is opened as a folder.
  const Case cases[] = {
      {"rel/t.json", "invalid_trajectory_path", "trajectory output must be absolute"},
      {"", "invalid_trajectory_path", "trajectory output must be absolute"},
      {home_.path() + "/missing/t.json", "trajectory_parent_missing",
       "trajectory output parent does not exist"},
      {home_.path() + "/folder", "trajectory_write_failed",
       "create " + home_.path() + "/folder: File exists"},
      {aFile, "trajectory_write_failed", "create " + aFile + ": File exists"},
      {aFile + "/t.json", "trajectory_write_failed",
       "open folder " + aFile + ": Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    // Succeeds in each round only because the failed stop of the round before really ended its
    // recording.
    ASSERT_EQ(start()["ok"], true);
    ASSERT_EQ(run({{"op", "type"}, {"text", "x"}})["ok"], true);
    const Json reply = stop(c.output);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], (Json{{"code", c.code}, {"message", c.message}}));
    // The failed reply still carries the steps. As the recording is over, this is the caller's one
    // chance to keep them.
    EXPECT_EQ(reply["trajectory"]["steps"], Json::parse(R"([{"op":"type","text":"x"}])"));
    EXPECT_EQ(stop()["error"]["code"], "trajectory_not_recording");
  }
  // Nothing was left beside the folder the write failed on.
  EXPECT_EQ(contents(aFile), "x");
}

TEST_F(TrajectoryTest, ReplayRefusesBadStepsBeforeAnyRuns) {
  // Builds 513 valid steps, one above the limit of 512, so their number is the only reason for
  // refusal. The comma goes before every step but the first.
  std::string tooMany = R"({"steps":[)";
  for (int i = 0; i < 513; ++i)
    tooMany += std::string(i ? "," : "") + R"({"op":"key","key":"right"})";
  tooMany += "]}";
  // The link's target is a replayable file, so the "a link" case fails because of the link and not
  // the contents.
  const std::string valid = file("valid.json", R"({"steps":[{"op":"key","key":"right"}]})");
  const std::string link = home_.path() + "/link.json";
  ASSERT_EQ(::symlink(valid.c_str(), link.c_str()), 0);
  const char* contentsMessage =
      "trajectory contains no steps, too many steps, or a forbidden operation";
  struct Case {
    const char* name;
    Json request;
    const char* code;
    const char* message;
  };
  // An empty inline array counts as steps given and fails on its contents. An inline array of
  // non-objects counts as no steps at all, so the reply asks for steps or a path; the same array
  // in a file is reported as having no steps array. Links, malformed JSON and missing files share
  // one message.
  const Case cases[] = {
      {"no steps inline", {{"steps", Json::array()}}, "invalid_trajectory", contentsMessage},
      {"513 inline", Json::parse(tooMany), "invalid_trajectory", contentsMessage},
      {"a forbidden step last",
       {{"steps", {{{"op", "key"}, {"key", "right"}}, {{"op", "focus_input"}}}}},
       "invalid_trajectory",
       contentsMessage},
      {"a step without op",
       {{"steps", {{{"key", "right"}}}}},
       "invalid_trajectory",
       contentsMessage},
      {"neither", Json::object(), "invalid_trajectory",
       "trajectory replay requires steps or a path"},
      {"steps not objects and no path",
       {{"steps", {1}}},
       "invalid_trajectory",
       "trajectory replay requires steps or a path"},
      {"a file without steps",
       {{"path", file("empty.json", R"({"steps":[]})")}},
       "invalid_trajectory",
       contentsMessage},
      {"a file of an array",
       {{"path", file("array.json", "[1]")}},
       "invalid_trajectory",
       "trajectory file has no steps array"},
      {"a file of steps that are no objects",
       {{"path", file("numbers.json", R"({"steps":[1]})")}},
       "invalid_trajectory",
       "trajectory file has no steps array"},
      {"a link",
       {{"path", link}},
       "trajectory_read_failed",
       "the local trajectory could not be safely read"},
      {"not JSON",
       {{"path", file("bad.json", "{")}},
       "trajectory_read_failed",
       "the local trajectory could not be safely read"},
      {"missing",
       {{"path", home_.path() + "/none.json"}},
       "trajectory_read_failed",
       "the local trajectory could not be safely read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json request = c.request;
    request["op"] = "trajectory_replay";
    EXPECT_EQ(run(request)["error"], (Json{{"code", c.code}, {"message", c.message}}));
  }
  // Checked once after all the cases. It matters most for the one whose first step is valid and
  // whose last is forbidden: had steps been checked one by one as they ran, that first key would
  // have left an event.
  EXPECT_EQ(eventCount(), 0u);
}

TEST_F(TrajectoryTest, ReplayRunsStepsWithoutHistoryAndStopsAtAFailure) {
  // The schema value is not checked on replay; the steps array is what counts.
  const std::string path = file(
      "t.json",
      R"({"schema":"ignored","steps":[{"op":"type","text":"hi"},{"op":"key","key":"right"}]})");
  Json reply = run({{"op", "trajectory_replay"}, {"path", path}, {"dry_run", true}});
  EXPECT_EQ(reply["status"], "planned");
  EXPECT_EQ(reply["completed_steps"], 2);
  // The dry run shows in the status and in each receipt, not as a field of the reply.
  EXPECT_FALSE(reply.contains("dry_run"));
  EXPECT_EQ(reply["receipts"][0]["status"], "planned");
  EXPECT_EQ(reply["receipts"][1]["status"], "planned");
  EXPECT_EQ(eventCount(), 0u);

  reply = run({{"op", "trajectory_replay"}, {"path", path}});
  EXPECT_EQ(reply["status"], "completed") << reply;
  EXPECT_EQ(reply["retry_safe"], false);
  // Replayed steps leave nothing to undo, although they really ran.
  EXPECT_TRUE(engine_->context().reliability.undoStack.empty());

  // The second of three steps fails. One step is completed, failed_step counts from one and so is
  // 2, and there are two receipts: the success and the failure. The third step never runs. The
  // reply stays ok, so a caller must read the status to notice a partial replay.
  reply = run(
      {{"op", "trajectory_replay"},
       {"steps",
        Json::parse(
            R"([{"op":"key","key":"right"},{"op":"key","key":"nokey"},{"op":"key","key":"left"}])")}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["status"], "partial");
  EXPECT_EQ(reply["completed_steps"], 1);
  EXPECT_EQ(reply["failed_step"], 2);
  EXPECT_EQ(reply["receipts"].size(), 2u);
}

}  // namespace
}  // namespace orvanel::engine::testing
