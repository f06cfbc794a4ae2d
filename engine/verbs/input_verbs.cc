// The input and pointer verbs: acting on a snapshot target, keys, text and pointer events.
#include <array>

#include "engine/verbs/verb_rule.h"

namespace orvanel::engine {
namespace {

// "type" has none: there, a "--dry-run" word is only ever the text.
void dryRun(RequestBuilder& r) { r.flag("dry_run", "--dry-run"); }

void requiredCoordinates(RequestBuilder& r) {
  r.number("x", "--x");
  r.number("y", "--y");
}

// Absent: the integer 250. Present: the double it reads as, or -1 (a duration the drag
// operation refuses) when it is not a finite number.
void dragDuration(RequestBuilder& r) {
  if (!r.optionValue("--duration-ms")) {
    r.set("duration_ms", 250);
    return;
  }
  r.lenientNumberOr("duration_ms", "--duration-ms", -1.0);
}

// The gesture kind as its operation spells it ("swipe-left" → "swipe_left").
void gestureKind(RequestBuilder& r) {
  std::string kind = r.words()[1];
  for (char& c : kind) {
    if (c == '-') c = '_';
  }
  r.set("kind", std::move(kind));
}

void pointerAt(RequestBuilder& r) {
  requiredCoordinates(r);
  dryRun(r);
}

constexpr std::array kInputRules = {
    VerbRule{"act", 1,
             [](RequestBuilder& r) {
               r.operand("target_id", 1);
               r.requiredText("snapshot_id", "--snapshot");
               r.textOr("verb", "--verb", "auto");
               dryRun(r);
               r.text("value", "--value");
             }},
    VerbRule{"focus-input", 1,
             [](RequestBuilder& r) {
               r.operand("target_id", 1);
               r.requiredText("snapshot_id", "--snapshot");
               r.integerOr("timeout_ms", "--timeout-ms", 3000);
               dryRun(r);
             }},
    VerbRule{"type", 1,
             [](RequestBuilder& r) {
               r.operand("text", 1);
               r.text("expect_app", "--expect-app");
               r.text("expect_value", "--expect-value");
             }},
    VerbRule{"key", 1,
             [](RequestBuilder& r) {
               r.operand("key", 1);
               dryRun(r);
               r.text("expect_app", "--expect-app");
             }},
    VerbRule{"paste", 1,
             [](RequestBuilder& r) {
               r.operand("text", 1);
               dryRun(r);
               r.text("expect_app", "--expect-app");
               r.text("expect_value", "--expect-value");
             }},
    VerbRule{"coordinate-click", 0,
             [](RequestBuilder& r) {
               requiredCoordinates(r);
               dryRun(r);
               r.text("expect_app", "--expect-app");
             }},
    VerbRule{"scroll", 0,
             [](RequestBuilder& r) {
               r.number("dy", "--dy");
               r.numberOr("dx", "--dx", 0.0);
               dryRun(r);
               r.numberPair();
               r.text("expect_app", "--expect-app");
             }},
    VerbRule{"drag", 0,
             [](RequestBuilder& r) {
               r.point("from", "--from");
               r.point("to", "--to");
               dragDuration(r);
               dryRun(r);
               r.text("expect_app", "--expect-app");
             }},
    VerbRule{"pointer-move", 0, pointerAt},
    VerbRule{"right-click", 0, pointerAt},
    VerbRule{"double-click", 0, pointerAt},
    VerbRule{"mouse-button", 1,
             [](RequestBuilder& r) {
               r.operand("action", 1);
               r.textOr("button", "--button", "left");
               dryRun(r);
               r.numberPair();
             }},
    VerbRule{"gesture", 1,
             [](RequestBuilder& r) {
               gestureKind(r);
               r.lenientNumberOr("amount", "--amount", 100.0);
               dryRun(r);
             }},
};

}  // namespace

std::span<const VerbRule> inputVerbRules() { return kInputRules; }

}  // namespace orvanel::engine
