// The reliability, messaging and file verbs: the three "--pid" forms, strict optional
// integers, the input-plan failure and the start instant of "message-send".
#include <gtest/gtest.h>

#include "engine/tests/translation_table.h"

namespace orvanel::engine::testing {
namespace {

// The request of a complete "message-send" command without optional options.
std::string messageRequest(bool activate, const std::string& startInstant = "") {
  return std::string(R"({"activate":)") + (activate ? "true" : "false") + R"(,"app":"Messages",)" +
         (startInstant.empty() ? "" : "\"benchmark_start_uptime_ns\":" + startInstant + ",") +
         R"("completion":"delivered","dry_run":false,"max_nodes":1200,"message_template":"Hi","op":"message_send","recipient":"Ann","timeout_ms":5000})";
}

const Words kMessage = {"message-send", "--app",      "Messages", "--recipient",
                        "Ann",          "--template", "Hi"};

Words messageWith(std::initializer_list<std::string> more) {
  Words words = kMessage;
  words.insert(words.end(), more);
  return words;
}

TEST(ReliabilityVerbs, BuildTheirRequests) {
  const TranslationCase cases[] = {
      {{"settle"},
       R"({"intent":null,"label_limit":512,"max_depth":10,"max_nodes":600,"op":"settle","poll_ms":50,"quiet_ms":250,"timeout_ms":5000,"top":20})"},
      {{"settle", "--pid", "0"}, kUsageError},
      {{"settle", "--pid", "abc"}, kUsageError},
      {{"settle", "--pid", "3000000000", "--compact"}, unknownOption("--compact")},
      {{"settle", "--pid", "3000000000"},
       R"({"intent":null,"label_limit":512,"max_depth":10,"max_nodes":600,"op":"settle","pid":3000000000,"poll_ms":50,"quiet_ms":250,"timeout_ms":5000,"top":20})"},
      {{"settle", "--app",          "Mail", "--intent",    "compose", "--quiet-ms",
        "100",    "--timeout-ms",   "x",    "--poll-ms",   "10",      "--top",
        "3",      "--max-nodes",    "50",   "--max-depth", "2",       "--label-limit",
        "8",      "--window-title", "W"},
       R"({"app":"Mail","intent":"compose","label_limit":8,"max_depth":2,"max_nodes":50,"op":"settle","poll_ms":10,"quiet_ms":100,"timeout_ms":5000,"top":3,"window_title":"W"})"},

      {{"await-target", "--role", "AXButton", "--label", "Save"}, kUsageError},
      {{"await-target", "--pid", "12", "--role", "AXButton"}, kUsageError},
      {{"await-target", "--pid", "12", "--label", "Save"}, kUsageError},
      {{"await-target", "--pid", "2147483648", "--role", "AXButton", "--label", "Save"},
       kUsageError},
      {{"await-target", "--pid", "12", "--role", "AXButton", "--label", "Save", "--timeout-ms",
        "2s"},
       kUsageError},
      {{"await-target", "--pid", "12", "--role", "AXButton", "--label", "Save", "--poll-ms", "1.5"},
       kUsageError},
      {{"await-target", "--pid", "12", "--role", "AXButton", "--label", "Save", "--max-nodes", ""},
       kUsageError},
      {{"await-target", "--pid", "12", "--role", "AXButton", "--label", "Save", "--max-depth",
        "deep"},
       kUsageError},
      {{"await-target", "--pid", "12", "--role", "AXButton", "--label", "Save"},
       R"({"label":"Save","op":"await_target","pid":12,"role":"AXButton"})"},
      {{"await-target", "--pid", "12", "--role", "AXButton", "--label", "Save", "--timeout-ms",
        "-1", "--poll-ms", "0", "--max-nodes", "9", "--max-depth", "3", "--app", "Mail",
        "--window-title", "W"},
       R"({"app":"Mail","label":"Save","max_depth":3,"max_nodes":9,"op":"await_target","pid":12,"poll_ms":0,"role":"AXButton","timeout_ms":-1,"window_title":"W"})"},

      {{"wait"}, R"({"changed":false,"op":"wait","poll_ms":50,"timeout_ms":5000})"},
      {{"wait", "--text", "Done", "--app", "Mail", "--region", "r", "--changed", "--poll-ms", "5"},
       R"({"app":"Mail","changed":true,"op":"wait","poll_ms":5,"region":"r","text":"Done","timeout_ms":5000})"},

      {{"click-text"}, kUsageError},
      {{"click-text", "Send"},
       R"({"dry_run":false,"op":"click_text","text":"Send","timeout_ms":5000})"},
      {{"click-text", "Send", "--region", "r", "--expect-text", "Sent", "--expect-app", "Mail",
        "--timeout-ms", "9", "--dry-run"},
       R"({"dry_run":true,"expect_app":"Mail","expect_text":"Sent","op":"click_text","region":"r","text":"Send","timeout_ms":9})"},

      {{"input-plan"}, kInputPlanFailure},
      {{"input-plan", "nope"}, kInputPlanFailure},
      {{"input-plan", "--dry-run"}, kInputPlanFailure},
      {{"input-plan", R"({"steps":[]})"}, kInputPlanFailure},
      {{"input-plan", "[1]"}, kInputPlanFailure},
      {{"input-plan", R"([{"op":"key"},[]])"}, kInputPlanFailure},
      {{"input-plan", "[]"}, R"({"dry_run":false,"op":"input_plan","steps":[]})"},
      {{"input-plan", R"([{"op":"key","key":"a/b"},{"kind":"x"}])", "--pid", "abc"},
       R"({"dry_run":false,"op":"input_plan","pid":-1,"steps":[{"key":"a\/b","op":"key"},{"kind":"x"}]})"},
      {{"input-plan", "[]", "--observe-after", "visual", "--pid", "0", "--window-title", "W",
        "--dry-run"},
       R"({"dry_run":true,"observe_after":"visual","op":"input_plan","pid":0,"steps":[],"window_title":"W"})"},

      {{"undo"}, R"({"dry_run":false,"op":"undo"})"},
      {{"undo", "--dry-run"}, R"({"dry_run":true,"op":"undo"})"},

      {{"trajectory-record-start"}, R"({"name":"trajectory","op":"trajectory_record_start"})"},
      {{"trajectory-record-start", "--name", "t1"},
       R"({"name":"t1","op":"trajectory_record_start"})"},
      {{"trajectory-record-stop"}, R"({"op":"trajectory_record_stop"})"},
      {{"trajectory-record-stop", "--output", "/tmp/t.json"},
       R"({"op":"trajectory_record_stop","output":"\/tmp\/t.json"})"},
      {{"trajectory-replay"}, kUsageError},
      {{"trajectory-replay", "/tmp/t.json", "--dry-run"},
       R"({"dry_run":true,"op":"trajectory_replay","path":"\/tmp\/t.json"})"},

      {{"effect-trace"}, kUsageError},
      {{"effect-trace", "[]"}, kUsageError},
      {{"effect-trace", "nope"}, kUsageError},
      {{"effect-trace", "\"text\""}, kUsageError},
      {{"effect-trace", R"({"op":"key","key":"a"})", "--dry-run"}, unknownOption("--dry-run")},
      {{"effect-trace", R"({"op":"key","key":"a"})"},
       R"({"op":"effect_trace","step":{"key":"a","op":"key"}})"},

      {{"profile-list", "--dry-run"}, unknownOption("--dry-run")},
      {{"profile-show"}, kUsageError},
      {{"profile-show", "daily"}, R"({"dry_run":false,"name":"daily","op":"profile_show"})"},
      {{"profile-run", "daily", "--dry-run"},
       R"({"dry_run":true,"name":"daily","op":"profile_run"})"},

      {{"message-send", "--app", "Messages", "--recipient", "Ann"}, kUsageError},
      {{"message-send", "--app", "Messages", "--template", "Hi"}, kUsageError},
      {{"message-send", "--recipient", "Ann", "--template", "Hi"}, kUsageError},
      {kMessage, messageRequest(true)},
      {messageWith({"--no-activate"}), messageRequest(false)},
      {messageWith({"--dry-run", "--timeout-ms", "x", "--max-nodes", "3", "--completion", "sent",
                    "--composer-hint", "c", "--conversation-hint", "v", "--sent-token", "s",
                    "--delivery-token", "d"}),
       R"({"activate":true,"app":"Messages","completion":"sent","composer_hint":"c","conversation_hint":"v","delivery_token":"d","dry_run":true,"max_nodes":3,"message_template":"Hi","op":"message_send","recipient":"Ann","sent_token":"s","timeout_ms":5000})"},

      {{"file-copy", "a"}, kUsageError},
      {{"file-copy", "a", "b"},
       R"({"destination":"b","dry_run":false,"op":"file_copy","source":"a"})"},
      {{"file-move", "a"}, kUsageError},
      {{"file-move", "/a", "/b", "--dry-run"},
       R"({"destination":"\/b","dry_run":true,"op":"file_move","source":"\/a"})"},
      {{"file-trash"}, kUsageError},
      {{"file-trash", "a", "b"}, R"({"dry_run":false,"op":"file_trash","source":"a"})"},
  };
  expectTranslations(cases);
}

// The start instant comes from "--started-uptime-ns" when that is an unsigned integer, else
// from the environment; no other verb reads the environment.
TEST(ReliabilityVerbs, MessageSendTakesItsStartInstantFromTheOptionOrTheEnvironment) {
  struct Case {
    Words words;
    std::optional<std::string> environmentValue;
    std::string startInstant;  // empty when the request has none
  };
  const Case cases[] = {
      {messageWith({"--started-uptime-ns", "abc"}), "42", "42"},
      {messageWith({"--started-uptime-ns", "7"}), "42", "7"},
      {messageWith({"--started-uptime-ns", "7"}), std::nullopt, "7"},
      {kMessage, "42", "42"},
      {kMessage, "+42", "42"},
      {kMessage, std::nullopt, ""},
      {kMessage, "", ""},
      {kMessage, "abc", ""},
      {kMessage, "-1", ""},
      {kMessage, "42 ", ""},
      {messageWith({"--started-uptime-ns", "18446744073709551615"}), std::nullopt,
       "18446744073709551615"},
      {messageWith({"--started-uptime-ns", "18446744073709551616"}), "5", "5"},
      {messageWith({"--started-uptime-ns", "-0"}), "5", "0"},
      {messageWith({"--started-uptime-ns", "-3"}), "5", "5"},
      {messageWith({"--started-uptime-ns", "+9"}), std::nullopt, "9"},
      {messageWith({"--started-uptime-ns", "1.0"}), std::nullopt, ""},
      {messageWith({"--started-uptime-ns"}), "6", "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back() + " / " + c.environmentValue.value_or("(unset)"));
    Environment environment;
    if (c.environmentValue) environment["ORVANEL_BENCHMARK_START_UPTIME_NS"] = *c.environmentValue;
    EXPECT_EQ(translate(c.words, environment), messageRequest(true, c.startInstant));
  }
  Environment environment{{"ORVANEL_BENCHMARK_START_UPTIME_NS", "42"}};
  EXPECT_EQ(translate({"wait"}, environment),
            R"({"changed":false,"op":"wait","poll_ms":50,"timeout_ms":5000})");
}

}  // namespace
}  // namespace orvanel::engine::testing
