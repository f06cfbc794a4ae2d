// The browser verbs: the endpoint form, the independent addresses of "web-attach", the
// "--app" test of "browser-background" and the JSON queries of "web-batch".
#include <gtest/gtest.h>

#include "engine/tests/translation_table.h"

namespace orvanel::engine::testing {
namespace {

constexpr const char* kBackgroundDefaults =
    R"("background":true,"compact":false,"intent":null,"label_limit":512,"max_depth":64,"max_nodes":2000,"op":"browser_background","top":20)";

std::string backgroundRequest(const std::string& app, const std::string& after = "") {
  return R"({"app":)" + app + "," + kBackgroundDefaults + after + "}";
}

TEST(BrowserVerbs, BuildTheirRequests) {
  const TranslationCase cases[] = {
      {{"web-targets"}, kUsageError},
      {{"web-targets", "--profile"}, kUsageError},
      {{"web-targets", "--profile", "/tmp/p"}, R"({"op":"web_targets","profile_path":"\/tmp\/p"})"},
      {{"web-targets", "--cdp", "a", "--profile", "b"}, R"({"cdp_url":"a","op":"web_targets"})"},
      {{"web-targets", "--profile", "b", "--cdp", "http://127.0.0.1:9222"},
       R"({"cdp_url":"http:\/\/127.0.0.1:9222","op":"web_targets"})"},

      {{"web-profile"}, kUsageError},
      {{"web-profile", "--cdp", "a"}, unknownOption("--cdp")},
      {{"web-profile", "--profile", "p"}, R"({"op":"web_profile","profile_path":"p"})"},

      {{"web-profile-start"}, kUsageError},
      {{"web-profile-start", "--name", "work"},
       R"({"headless":false,"op":"web_profile_start","profile_name":"work","start_url":"about:blank","timeout_ms":8000})"},
      {{"web-profile-start", "--name", "work", "--headless", "--url", "https://a.test/",
        "--timeout-ms", "soon", "--executable", "/usr/bin/chromium"},
       R"({"executable_path":"\/usr\/bin\/chromium","headless":true,"op":"web_profile_start","profile_name":"work","start_url":"https:\/\/a.test\/","timeout_ms":8000})"},
      {{"web-profile-stop"}, kUsageError},
      {{"web-profile-stop", "--name", "work"},
       R"({"op":"web_profile_stop","profile_name":"work"})"},

      {{"web-snapshot"}, kUsageError},
      {{"web-snapshot", "--cdp", "c"}, R"({"cdp_url":"c","op":"web_snapshot","top":50})"},
      {{"web-snapshot", "--profile", "p", "--target-url", "mail", "--intent", "send", "--top", "5"},
       R"({"intent":"send","op":"web_snapshot","profile_path":"p","target_url_contains":"mail","top":5})"},

      {{"web-act", "T1", "--snapshot", "S1"}, kUsageError},
      {{"web-act", "T1", "--profile", "/tmp/p"}, kUsageError},
      // Word 1 is the target even when it is an option name.
      {{"web-act", "--snapshot", "S1", "--cdp", "c"},
       R"({"cdp_url":"c","dry_run":false,"op":"web_act","snapshot_id":"S1","target_id":"--snapshot","verb":"click"})"},
      {{"web-act", "T1", "--snapshot", "S1", "--profile", "/tmp/p"},
       R"({"dry_run":false,"op":"web_act","profile_path":"\/tmp\/p","snapshot_id":"S1","target_id":"T1","verb":"click"})"},
      {{"web-act", "T1", "--snapshot", "S1", "--cdp", "c", "--verb", "set", "--value", "x",
        "--target-url", "u", "--dry-run"},
       R"({"cdp_url":"c","dry_run":true,"op":"web_act","snapshot_id":"S1","target_id":"T1","target_url_contains":"u","value":"x","verb":"set"})"},

      {{"web-eval"}, kUsageError},
      {{"web-eval", "1+1"}, kUsageError},
      {{"web-eval", "document.title", "--cdp", "c"},
       R"({"allow_side_effects":false,"cdp_url":"c","expression":"document.title","op":"web_eval"})"},
      {{"web-eval", "x()", "--profile", "p", "--target-url", "u", "--allow-side-effects"},
       R"json({"allow_side_effects":true,"expression":"x()","op":"web_eval","profile_path":"p","target_url_contains":"u"})json"},

      {{"web-attach"}, R"({"op":"web_attach"})"},
      {{"web-attach", "--profile", "p"}, R"({"op":"web_attach","profile_path":"p"})"},
      {{"web-attach", "--cdp", "c", "--profile", "p"},
       R"({"cdp_url":"c","op":"web_attach","profile_path":"p"})"},

      {{"browser-background"}, kUsageError},
      {{"browser-background", "--app"}, kUsageError},
      {{"browser-background", "--app", ""}, kUsageError},
      {{"browser-background", "--app", "   "}, kUsageError},
      {{"browser-background", "--app", " \t\n\r\v\f"}, kUsageError},
      {{"browser-background", "--app", "\u00A0\u2028\u3000"}, kUsageError},
      {{"browser-background", "--app", "Safari"}, backgroundRequest(R"("Safari")")},
      {{"browser-background", "--app", " Safari\n"}, backgroundRequest(R"(" Safari\n")")},
      {{"browser-background", "--app", "\u00A0x"}, backgroundRequest("\"\u00A0x\"")},
      {{"browser-background", "--app", "Safari", "--pid", "0"}, kUsageError},
      {{"browser-background", "--app", "Safari", "--pid", "2147483648"}, kUsageError},
      {{"browser-background",
        "--app",
        "Chrome",
        "--intent",
        "reply",
        "--top",
        "3",
        "--compact",
        "--max-nodes",
        "x",
        "--max-depth",
        "5",
        "--label-limit",
        "9",
        "--since",
        "S1",
        "--pid",
        "77",
        "--window-title",
        "Inbox"},
       R"({"app":"Chrome","background":true,"compact":true,"intent":"reply","label_limit":9,"max_depth":5,"max_nodes":2000,"op":"browser_background","pid":77,"since":"S1","top":3,"window_title":"Inbox"})"},

      {{"web-harvest"}, kUsageError},
      {{"web-harvest", "--profile", "p", "--selector", "a", "--limit", "3", "--max-bytes", "9",
        "--target-url", "u", "--include-bodies"},
       unknownOption("--include-bodies")},
      {{"web-harvest", "--profile", "p", "--selector", "a", "--limit", "3", "--max-bytes", "9",
        "--target-url", "u"},
       R"({"limit":3,"max_bytes":9,"op":"web_harvest","profile_path":"p","selector":"a","target_url_contains":"u"})"},
      {{"web-network", "--cdp", "c"},
       R"({"allow_refetch":false,"body_max_bytes":131072,"cdp_url":"c","include_bodies":false,"limit":500,"max_bytes":4194304,"op":"web_network"})"},
      {{"web-network", "--cdp", "c", "--include-bodies", "--allow-refetch", "--body-max-bytes",
        "big", "--limit", "x"},
       R"({"allow_refetch":true,"body_max_bytes":131072,"cdp_url":"c","include_bodies":true,"limit":500,"max_bytes":4194304,"op":"web_network"})"},
      {{"web-media"}, kUsageError},
      {{"web-media", "--include-bodies", "--cdp", "c"}, unknownOption("--include-bodies")},
      {{"web-media", "--cdp", "c"},
       R"({"cdp_url":"c","limit":500,"max_bytes":4194304,"op":"web_media"})"},

      {{"web-batch", "[]"}, kUsageError},
      {{"web-batch", "--cdp", "x"}, kUsageError},
      {{"web-batch", "{}", "--cdp", "x"}, kUsageError},
      {{"web-batch", "[1]", "--cdp", "x"}, kUsageError},
      {{"web-batch", "[]", "--cdp", "x"}, R"({"cdp_url":"x","op":"web_batch","queries":[]})"},
      {{"web-batch", R"([{"op":"snapshot"},{}])", "--profile", "p", "--target-url", "u"},
       R"({"op":"web_batch","profile_path":"p","queries":[{"op":"snapshot"},{}],"target_url_contains":"u"})"},

      {{"web-plugin", "--cdp", "c"}, R"({"cdp_url":"c","op":"web_plugin","path":"--cdp"})"},
      {{"web-plugin", "/p.json"}, kUsageError},
      {{"web-plugin", "/p.json", "--profile", "p", "--target-url", "u"},
       R"({"op":"web_plugin","path":"\/p.json","profile_path":"p","target_url_contains":"u"})"},
  };
  expectTranslations(cases);
}

}  // namespace
}  // namespace orvanel::engine::testing
