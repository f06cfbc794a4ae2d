#include "engine/core/mutation_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/audit/audit_log.h"
#include "engine/dispatch/engine_operations.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'800'000'000'000'000'000;
const char* const kMissing = "the benchmark heartbeat is missing; pending mutation refused";
const char* const kStale =
    "the benchmark heartbeat is stale after a host sleep, lock, clock change, or harness stall";

TEST(MutationGate, HeartbeatRule) {
  struct Case {
    const char* name;
    Json request;
    std::int64_t now;
    const char* refusal;  // nullptr: the request may run
  };
  const auto required = [](Json wallNs) {
    Json request{{"op", "type"}, {"benchmark_heartbeat_required", true}};
    if (!wallNs.is_null()) request["benchmark_heartbeat_wall_ns"] = wallNs;
    return request;
  };
  const Case cases[] = {
      {"not required", Json{{"op", "type"}}, kNow, nullptr},
      {"required given as text", Json{{"benchmark_heartbeat_required", "true"}}, kNow, nullptr},
      {"required without a time", required(nullptr), kNow, kMissing},
      {"unreadable time", required("soon"), kNow, kMissing},
      {"negative time", required(-5), kNow, kMissing},
      {"exactly two seconds old", required(kNow - 2'000'000'000), kNow, nullptr},
      {"one nanosecond more", required(kNow - 2'000'000'001), kNow, kStale},
      {"now", required(kNow), kNow, nullptr},
      {"time as decimal text", required(std::to_string(kNow - 5)), kNow, nullptr},
      {"in the future", required(kNow + 1), kNow, kStale},
      {"clock before the epoch counts as zero", required(0), -7, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Json> refusal = heartbeatRefusal(c.request, c.now);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal.has_value());
    } else {
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ((*refusal)["error"]["code"], "stale_benchmark_heartbeat");
      EXPECT_EQ((*refusal)["error"]["message"], c.refusal);
    }
  }
}

TEST(MutationGate, TestDelayOnlyInTestModeAndWithinRange) {
  struct Case {
    const char* mode;
    Json delay;
    int expected;
  };
  const Case cases[] = {
      {"1", 5000, 5000}, {"1", 1, 1},        {"1", 0, 0},    {"1", 5001, 0},
      {"1", -1, 0},      {"1", "100", 0},    {"1", 100.0, 0}, {"true", 100, 0},
      {nullptr, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode ? c.mode : "(unset)") + " " + c.delay.dump());
    Environment environment;
    if (c.mode) environment["ORVANEL_TEST_MODE"] = c.mode;
    EXPECT_EQ(testDelayMilliseconds(Json{{"op", "ping"}, {"test_delay_ms", c.delay}}, environment),
              c.expected);
  }
}

TEST(MutationGate, CommitMayHaveBeenDispatched) {
  struct Case {
    const char* name;
    const char* operation;
    Json request;
    Json response;
    bool expected;
  };
  const Case cases[] = {
      {"successful type", "type", Json::object(), Json{{"ok", true}}, true},
      {"dry run", "act", Json{{"dry_run", true}}, Json{{"ok", true}}, false},
      {"dry run given as text", "act", Json{{"dry_run", "true"}}, Json{{"ok", true}}, true},
      {"failure without the key", "type", Json::object(), Json{{"ok", false}}, false},
      {"reply without ok", "type", Json::object(), Json::object(), false},
      {"failure that says it was sent", "web_eval", Json::object(),
       Json{{"ok", false}, {"commit_dispatched", true}}, true},
      {"success that says it was not sent", "type", Json::object(),
       Json{{"ok", true}, {"commit_dispatched", false}}, false},
      {"web_eval with side effects", "web_eval", Json{{"allow_side_effects", true}},
       Json{{"ok", true}}, true},
      {"web_eval without side effects", "web_eval", Json::object(), Json{{"ok", true}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Operation* row = engineOperations().find(c.operation);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(commitMayHaveBeenDispatched(*row, c.request, c.response), c.expected);
  }
}

// The gate as NativeEngine::dispatch applies it, with the audit log in a temporary home.
class GatedDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = home_.path();
    environment_ = home_.environment();
    environment_["ORVANEL_AUDIT_PATH"] = root_ + "/logs/audit.jsonl";
    environment_["ORVANEL_TEST_MODE"] = "1";
    engine_ = std::make_unique<NativeEngine>(environment_);
  }
  Json records() { return AuditLog::read(1000, environment_, engine_->context().folders)["entries"]; }

  EngineTestHome home_;
  std::string root_;
  Environment environment_;
  std::unique_ptr<NativeEngine> engine_;
};

TEST_F(GatedDispatch, AFailingMutatingOperationIsAuditedAroundItsError) {
  // Typing with no desktop fails inside its handler, after the intent record.
  const Json reply = engine_->dispatch(Json{{"op", "type"}, {"text", "hello"}});
  ASSERT_EQ(reply["ok"], false) << reply.dump();
  const Json entries = records();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["phase"], "intent");
  EXPECT_FALSE(entries[0].contains("error_code"));
  EXPECT_EQ(entries[1]["phase"], "result");
  EXPECT_EQ(entries[1]["error_code"], reply["error"]["code"]);
  EXPECT_EQ(entries[1]["text_utf8_bytes"], 5);
}

TEST_F(GatedDispatch, RefusalsRunNothingAndRecordNothing) {
  struct Case {
    const char* name;
    Json request;
    const char* code;
  };
  const Case cases[] = {
      {"missing heartbeat", Json{{"op", "type"}, {"benchmark_heartbeat_required", true}},
       "stale_benchmark_heartbeat"},
      {"focus_input with a missing heartbeat",
       Json{{"op", "focus_input"}, {"benchmark_heartbeat_required", true}},
       "stale_benchmark_heartbeat"},
      {"intent record refused", Json{{"op", "key"}, {"test_fail_audit_phase", "intent"}},
       "audit_unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = engine_->dispatch(c.request);
    EXPECT_EQ(reply["error"]["code"], c.code);
    EXPECT_EQ(reply.size(), 3u) << reply.dump();
  }
  EXPECT_TRUE(records().empty());
}

TEST_F(GatedDispatch, NonMutatingOperationsPassWithoutHeartbeatOrRecords) {
  const Json reply = engine_->dispatch(Json{{"op", "ping"}, {"benchmark_heartbeat_required", true},
                                           {"test_fail_audit_phase", "intent"}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_FALSE(fs::exists(root_ + "/logs"));
}

// A lost result record makes an operation that may have had its effect a do-not-retry
// failure with the reply inside; a refusal by the action changed nothing and stays the
// answer.
TEST_F(GatedDispatch, LostResultRecordReturnsTheReplyInsideADoNotRetryFailureUnlessRefused) {
  const std::string source = root_ + "/source.txt";
  {
    std::ofstream out(source);
    out << "content";
  }
  struct Case {
    const char* name;
    Json request;
    const char* code;
    bool dispatched;
  };
  const Case cases[] = {
      {"a copy that ran",
       Json{{"op", "file_copy"}, {"source", source}, {"destination", root_ + "/copy.txt"}},
       "post_commit_audit_unavailable", true},
      {"a copy the action refused",
       Json{{"op", "file_copy"}, {"source", root_ + "/missing"}, {"destination", root_ + "/c2"}},
       "file_precondition_failed", false},
      {"typing refused without a desktop", Json{{"op", "type"}, {"text", "a"}}, nullptr, false},
  };
  std::size_t recorded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json request = c.request;
    request["test_fail_audit_phase"] = "result";
    const Json reply = engine_->dispatch(request);
    const Json entries = records();
    ASSERT_EQ(entries.size(), ++recorded);
    EXPECT_EQ(entries.back()["phase"], "intent");
    if (!c.dispatched) {
      EXPECT_NE(reply["error"]["code"], "post_commit_audit_unavailable") << reply.dump();
      if (c.code != nullptr) {
        EXPECT_EQ(reply["error"]["code"], c.code);
      }
      continue;
    }
    EXPECT_EQ(reply["error"]["code"], c.code);
    EXPECT_EQ(reply["error"]["message"],
              "operation completed, but its result receipt could not be persisted; do not retry");
    EXPECT_EQ(reply["retry_safe"], false);
    EXPECT_EQ(reply["commit_dispatched"], true);
    EXPECT_EQ(reply["operation_response"]["status"], "verified");
  }
}

TEST_F(GatedDispatch, RecordsOfActNameTheCachedTargetsApplication) {
  TargetRecord record;
  record.snapshot = "snap";
  record.appName = "Notes";
  record.bundleID = "com.apple.Notes";
  engine_->desktopState().targets["ax:1:1"] = record;
  engine_->dispatch(Json{{"op", "act"}, {"target_id", "ax:1:1"}, {"app", "Other"}});
  engine_->dispatch(Json{{"op", "act"}, {"target_id", "ax:9:9"}});
  const Json entries = records();
  ASSERT_EQ(entries.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(entries[i]["app"], "Notes");
    EXPECT_EQ(entries[i]["bundle_id"], "com.apple.Notes");
  }
  EXPECT_FALSE(entries[2].contains("app"));
}

}  // namespace
}  // namespace orvanel::engine
