// The browser verbs: DevTools control of Chromium-family browsers through an address or an
// isolated profile, and the accessibility view of a background browser application.
#include <array>

#include "engine/verbs/verb_rule.h"

namespace orvanel::engine {
namespace {

void targetUrl(RequestBuilder& r) { r.text("target_url_contains", "--target-url"); }

// Shared by "web-harvest", "web-network" and "web-media".
void harvest(RequestBuilder& r) {
  r.integerOr("limit", "--limit", 500);
  r.integerOr("max_bytes", "--max-bytes", 4194304);
  r.endpoint();
  targetUrl(r);
  r.text("selector", "--selector");
}

constexpr std::array kBrowserRules = {
    VerbRule{"web-targets", 0, [](RequestBuilder& r) { r.endpoint(); }},
    VerbRule{"web-profile", 0,
             [](RequestBuilder& r) { r.requiredText("profile_path", "--profile"); }},
    VerbRule{"web-profile-start", 0,
             [](RequestBuilder& r) {
               r.requiredText("profile_name", "--name");
               r.flag("headless", "--headless");
               r.textOr("start_url", "--url", "about:blank");
               r.integerOr("timeout_ms", "--timeout-ms", 8000);
               r.text("executable_path", "--executable");
             }},
    VerbRule{"web-profile-stop", 0,
             [](RequestBuilder& r) { r.requiredText("profile_name", "--name"); }},
    VerbRule{"web-snapshot", 0,
             [](RequestBuilder& r) {
               r.integerOr("top", "--top", 50);
               r.endpoint();
               targetUrl(r);
               r.text("intent", "--intent");
             }},
    VerbRule{"web-act", 1,
             [](RequestBuilder& r) {
               r.operand("target_id", 1);
               r.requiredText("snapshot_id", "--snapshot");
               r.textOr("verb", "--verb", "click");
               r.flag("dry_run", "--dry-run");
               r.endpoint();
               r.text("value", "--value");
               targetUrl(r);
             }},
    VerbRule{"web-eval", 1,
             [](RequestBuilder& r) {
               r.operand("expression", 1);
               r.endpoint();
               targetUrl(r);
               r.flag("allow_side_effects", "--allow-side-effects");
             }},
    // Unlike the other verbs, both addresses are optional and independent here.
    VerbRule{"web-attach", 0,
             [](RequestBuilder& r) {
               r.text("cdp_url", "--cdp");
               r.text("profile_path", "--profile");
             }},
    // The option set of "targets", with larger limits, for a browser read through the
    // accessibility tree.
    VerbRule{"browser-background", 0,
             [](RequestBuilder& r) {
               r.requiredVisibleText("app", "--app");
               r.textOrNull("intent", "--intent");
               r.integerOr("top", "--top", 20);
               r.integerOr("max_nodes", "--max-nodes", 2000);
               r.integerOr("max_depth", "--max-depth", 64);
               r.flag("compact", "--compact");
               r.integerOr("label_limit", "--label-limit", 512);
               r.fixed("background", true);
               r.text("since", "--since");
               r.processId();
               r.text("window_title", "--window-title");
             }},
    VerbRule{"web-harvest", 0, harvest},
    VerbRule{"web-network", 0,
             [](RequestBuilder& r) {
               harvest(r);
               r.flag("include_bodies", "--include-bodies");
               r.flag("allow_refetch", "--allow-refetch");
               r.integerOr("body_max_bytes", "--body-max-bytes", 131072);
             }},
    VerbRule{"web-media", 0, harvest},
    VerbRule{"web-batch", 1,
             [](RequestBuilder& r) {
               r.jsonArrayOfObjects("queries", 1);
               r.endpoint();
               targetUrl(r);
             }},
    VerbRule{"web-plugin", 1,
             [](RequestBuilder& r) {
               r.operand("path", 1);
               r.endpoint();
               targetUrl(r);
             }},
};

}  // namespace

std::span<const VerbRule> browserVerbRules() { return kBrowserRules; }

}  // namespace orvanel::engine
