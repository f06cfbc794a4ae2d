// The reliability, messaging and file verbs: waiting for the interface, input plans, undo,
// trajectories, effect traces, profiles, verified message sending and verified file moves.
#include <array>

#include "engine/verbs/verb_rule.h"

namespace orvanel::engine {
namespace {

void noReliabilityOptions(RequestBuilder&) {}

void reliabilityDryRun(RequestBuilder& r) { r.flag("dry_run", "--dry-run"); }

void operandAndDryRun(RequestBuilder& r, std::string_view key) {
  r.operand(key, 1);
  reliabilityDryRun(r);
}

void sourceAndDestination(RequestBuilder& r) {
  r.operand("source", 1);
  r.operand("destination", 2);
  reliabilityDryRun(r);
}

constexpr std::array kReliabilityRules = {
    VerbRule{"settle", 0,
             [](RequestBuilder& r) {
               r.textOrNull("intent", "--intent");
               r.integerOr("top", "--top", 20);
               r.integerOr("max_nodes", "--max-nodes", 600);
               r.integerOr("max_depth", "--max-depth", 10);
               r.integerOr("label_limit", "--label-limit", 512);
               r.integerOr("quiet_ms", "--quiet-ms", 250);
               r.integerOr("timeout_ms", "--timeout-ms", 5000);
               r.integerOr("poll_ms", "--poll-ms", 50);
               r.text("app", "--app");
               r.positiveProcessId();
               r.text("window_title", "--window-title");
             }},
    VerbRule{"await-target", 0,
             [](RequestBuilder& r) {
               r.requiredProcessId();
               r.requiredText("role", "--role");
               r.requiredText("label", "--label");
               r.strictInteger("timeout_ms", "--timeout-ms");
               r.strictInteger("poll_ms", "--poll-ms");
               r.strictInteger("max_nodes", "--max-nodes");
               r.strictInteger("max_depth", "--max-depth");
               r.text("app", "--app");
               r.text("window_title", "--window-title");
             }},
    VerbRule{"wait", 0,
             [](RequestBuilder& r) {
               r.integerOr("timeout_ms", "--timeout-ms", 5000);
               r.integerOr("poll_ms", "--poll-ms", 50);
               r.flag("changed", "--changed");
               r.text("text", "--text");
               r.text("app", "--app");
               r.text("region", "--region");
             }},
    VerbRule{"click-text", 1,
             [](RequestBuilder& r) {
               operandAndDryRun(r, "text");
               r.text("region", "--region");
               r.text("expect_text", "--expect-text");
               r.text("expect_app", "--expect-app");
               r.integerOr("timeout_ms", "--timeout-ms", 5000);
             }},
    // A malformed plan is reported by the caller as the input-plan failure, never as a
    // usage error; none of the options can fail.
    VerbRule{"input-plan", 1,
             [](RequestBuilder& r) {
               reliabilityDryRun(r);
               r.text("observe_after", "--observe-after");
               r.lenientProcessId();
               r.text("window_title", "--window-title");
               r.jsonArrayOfObjects("steps", 1);
             }},
    VerbRule{"undo", 0, reliabilityDryRun},
    VerbRule{"trajectory-record-start", 0,
             [](RequestBuilder& r) { r.textOr("name", "--name", "trajectory"); }},
    VerbRule{"trajectory-record-stop", 0, [](RequestBuilder& r) { r.text("output", "--output"); }},
    VerbRule{"trajectory-replay", 1, [](RequestBuilder& r) { operandAndDryRun(r, "path"); }},
    VerbRule{"effect-trace", 1, [](RequestBuilder& r) { r.jsonObject("step", 1); }},
    VerbRule{"profile-list", 0, noReliabilityOptions},
    VerbRule{"profile-show", 1, [](RequestBuilder& r) { operandAndDryRun(r, "name"); }},
    VerbRule{"profile-run", 1, [](RequestBuilder& r) { operandAndDryRun(r, "name"); }},
    VerbRule{"message-send", 0,
             [](RequestBuilder& r) {
               r.requiredText("app", "--app");
               r.requiredText("recipient", "--recipient");
               r.requiredText("message_template", "--template");
               r.negatedFlag("activate", "--no-activate");
               reliabilityDryRun(r);
               r.integerOr("timeout_ms", "--timeout-ms", 5000);
               r.integerOr("max_nodes", "--max-nodes", 1200);
               r.textOr("completion", "--completion", "delivered");
               r.text("composer_hint", "--composer-hint");
               r.text("conversation_hint", "--conversation-hint");
               r.text("sent_token", "--sent-token");
               r.text("delivery_token", "--delivery-token");
               r.unsignedIntegerOrEnvironment("benchmark_start_uptime_ns", "--started-uptime-ns",
                                              "ORVANEL_BENCHMARK_START_UPTIME_NS");
             }},
    VerbRule{"file-copy", 2, sourceAndDestination},
    VerbRule{"file-move", 2, sourceAndDestination},
    VerbRule{"file-trash", 1, [](RequestBuilder& r) { operandAndDryRun(r, "source"); }},
};

}  // namespace

std::span<const VerbRule> reliabilityVerbRules() { return kReliabilityRules; }

}  // namespace orvanel::engine
