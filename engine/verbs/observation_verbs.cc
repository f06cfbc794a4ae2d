// The observation verbs: they ask what is on the desktop or in the engine's records.
#include <array>

#include "engine/verbs/verb_rule.h"

namespace orvanel::engine {
namespace {

void nothingMore(RequestBuilder&) {}

void limitOf(RequestBuilder& r, std::int64_t fallback) { r.integerOr("limit", "--limit", fallback); }

void readTextLanguages(RequestBuilder& r) {
  const std::optional<std::string> value = r.optionValue("--lang");
  if (!value) return;
  Json languages = Json::array();
  std::string_view rest = *value;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    if (!piece.empty()) languages.push_back(std::string(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  r.set("languages", std::move(languages));
}

constexpr std::array kObservationRules = {
    VerbRule{"ping", 0, nothingMore},
    VerbRule{"doctor", 0, nothingMore},
    VerbRule{"frontmost", 0, nothingMore},
    VerbRule{"focused", 0, nothingMore},
    VerbRule{"route", 1, [](RequestBuilder& r) { r.operand("capability", 1); }},
    VerbRule{"windows", 0, [](RequestBuilder& r) { limitOf(r, 100); }},
    VerbRule{"targets", 0,
             [](RequestBuilder& r) {
               r.textOrNull("intent", "--intent");
               r.integerOr("top", "--top", 20);
               r.integerOr("max_nodes", "--max-nodes", 600);
               r.integerOr("max_depth", "--max-depth", 10);
               r.flag("compact", "--compact");
               r.integerOr("label_limit", "--label-limit", 512);
               r.text("app", "--app");
               r.text("role", "--role");
               r.text("label", "--label");
               r.processId();
               r.text("window_title", "--window-title");
               r.text("since", "--since");
             }},
    VerbRule{"snapshot", 0,
             [](RequestBuilder& r) {
               r.integerOr("top", "--top", 30);
               r.negatedFlag("ocr", "--no-ocr");
               r.textOr("mode", "--mode", "full");
               r.lenientProcessId();
               r.text("window_title", "--window-title");
               r.text("app", "--app");
               r.text("intent", "--intent");
               r.text("region", "--region");
               r.text("since", "--since");
             }},
    VerbRule{"capture", 0,
             [](RequestBuilder& r) {
               r.text("region", "--region");
               r.text("output", "--output");
               r.integerIfValid("max_bytes", "--max-bytes");
             }},
    VerbRule{"read-text", 0,
             [](RequestBuilder& r) {
               limitOf(r, 100);
               r.text("region", "--region");
               r.text("find", "--find");
               readTextLanguages(r);
             }},
    VerbRule{"read-barcodes", 0,
             [](RequestBuilder& r) {
               limitOf(r, 100);
               r.text("region", "--region");
             }},
    VerbRule{"table", 0,
             [](RequestBuilder& r) {
               r.integerOr("max_rows", "--max-rows", 100);
               r.integerOr("max_columns", "--max-columns", 50);
               r.text("app", "--app");
               r.text("title", "--title");
             }},
    VerbRule{"ax-watch", 0,
             [](RequestBuilder& r) {
               r.integerOr("duration_ms", "--duration-ms", 1000);
               limitOf(r, 100);
               r.text("app", "--app");
             }},
    VerbRule{"dialog-status", 0, [](RequestBuilder& r) { r.text("app", "--app"); }},
    VerbRule{"app-list", 0, [](RequestBuilder& r) { limitOf(r, 200); }},
    VerbRule{"clipboard-read", 0,
             [](RequestBuilder& r) {
               r.flag("include_image", "--include-image");
               r.integerOr("max_bytes", "--max-bytes", 1048576);
             }},
    VerbRule{"desktop-status", 0, nothingMore},
    VerbRule{"tray", 0,
             [](RequestBuilder& r) {
               limitOf(r, 100);
               r.text("menu", "--menu");
             }},
    VerbRule{"notifications", 0, [](RequestBuilder& r) { limitOf(r, 100); }},
    VerbRule{"hid-status", 0, nothingMore},
    VerbRule{"audit-read", 0, [](RequestBuilder& r) { limitOf(r, 100); }},
    VerbRule{"shortcut-list", 0, nothingMore},
};

}  // namespace

std::span<const VerbRule> observationVerbRules() { return kObservationRules; }

}  // namespace orvanel::engine
