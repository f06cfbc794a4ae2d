// Small Codex session logs for the usage tests, shaped like the real ones.
#pragma once

#include <string>

#include "base/json.h"
#include "base/json_writer.h"

namespace orvanel::engine::usage_test {

// Builds the text of a Codex session log for tests, one JSON record and its newline per helper
// call, so that a test can join the strings in the order the log should have. Usage counters are
// first made as a JSON object and then placed twice in a token-count record: as the usage of the
// last step and as the running total. Nothing here checks that the two agree, so the caller keeps
// the totals cumulative.
inline std::string sessionMeta(const std::string& id, const std::string& timestamp) {
  return writeJson(Json{{"timestamp", timestamp},
                        {"type", "session_meta"},
                        {"payload", {{"id", id}, {"timestamp", timestamp}, {"cwd", "/home/user/p"}}}})
             .value() +
         "\n";
}

inline std::string turnContext(const std::string& model, const std::string& tier) {
  return writeJson(Json{{"timestamp", "2025-06-01T10:00:01.000Z"},
                        {"type", "turn_context"},
                        {"payload", {{"model", model}, {"service_tier", tier}}}})
             .value() +
         "\n";
}

// Cached input is part of the input and reasoning is part of the output, so the total adds only
// those two: (1200, 200, 300, 100) gives 1500.
inline Json tokens(std::int64_t input, std::int64_t cached, std::int64_t output, std::int64_t reasoning) {
  return Json{{"input_tokens", input},
              {"cached_input_tokens", cached},
              {"output_tokens", output},
              {"reasoning_output_tokens", reasoning},
              {"total_tokens", input + output}};
}

inline std::string tokenCount(const std::string& timestamp, const Json& last, const Json& total,
                              const Json& rateLimits = nullptr) {
  Json payload = {{"type", "token_count"},
                  {"info", {{"last_token_usage", last}, {"total_token_usage", total}}}};
  // A null argument leaves the key out altogether instead of writing a null value.
  if (!rateLimits.is_null()) payload["rate_limits"] = rateLimits;
  return writeJson(Json{{"timestamp", timestamp}, {"type", "event_msg"}, {"payload", payload}}).value() +
         "\n";
}

// The six lines of the reference session: two turns, cached input 800 of 2,000, reasoning
// 100 of 350 output tokens.
inline std::string referenceSession(const std::string& id = "s-a") {
  // The second record's totals are the sums of both steps: input 1200 + 800 = 2000, cached 200 +
  // 600 = 800, output 300 + 50 = 350. The records lie in different UTC hours of one day.
  return sessionMeta(id, "2025-06-01T10:00:00.000Z") + turnContext("gpt-5.6-sol", "default") +
         R"({"timestamp":"2025-06-01T10:04:00.000Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Here is the plan."}]}})"
         "\n" +
         tokenCount("2025-06-01T10:05:00.000Z", tokens(1200, 200, 300, 100), tokens(1200, 200, 300, 100),
                    Json{{"primary", {{"used_percent", 12.5}, {"window_minutes", 300}}}}) +
         R"({"timestamp":"2025-06-01T11:29:00.000Z","type":"event_msg","payload":{"type":"agent_message","message":"Done."}})"
         "\n" +
         tokenCount("2025-06-01T11:30:00.000Z", tokens(800, 600, 50, 0), tokens(2000, 800, 350, 100),
                    Json{{"primary", {{"used_percent", 40.5}, {"window_minutes", 300}}}});
}

}  // namespace orvanel::engine::usage_test
