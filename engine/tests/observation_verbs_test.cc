// The observation verbs: defaults, the strict and lenient "--pid" forms, lists and limits.
#include <gtest/gtest.h>

#include "engine/tests/translation_table.h"

namespace orvanel::engine::testing {
namespace {

TEST(ObservationVerbs, BuildTheirRequests) {
  const TranslationCase cases[] = {
      // Verbs that carry "op" alone, whatever else the command holds.
      {{"ping", "extra"}, R"({"op":"ping"})"},
      {{"ping", "extra", "--limit", "3"}, unknownOption("--limit")},
      {{"doctor"}, R"({"op":"doctor"})"},
      {{"frontmost"}, R"({"op":"frontmost"})"},
      {{"focused", "--app", "A"}, unknownOption("--app")},
      {{"desktop-status"}, R"({"op":"desktop_status"})"},
      {{"hid-status", "--limit", "7"}, unknownOption("--limit")},
      {{"shortcut-list", "--dry-run"}, unknownOption("--dry-run")},

      {{"route"}, kUsageError},
      {{"route", "browser", "extra", "words"}, R"({"capability":"browser","op":"route"})"},
      {{"route", "--dry-run"}, R"({"capability":"--dry-run","op":"route"})"},

      {{"windows"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", "3"}, R"({"limit":3,"op":"windows"})"},

      {{"targets"},
       R"({"compact":false,"intent":null,"label_limit":512,"max_depth":10,"max_nodes":600,"op":"targets","top":20})"},
      {{"targets",       "--app",  "Mail",        "--pid",     "42",          "--window-title",
        "Inbox",         "--role", "AXButton",    "--label",   "Send",        "--intent",
        "send mail",     "--top",  "5",           "--compact", "--since",     "S1",
        "--label-limit", "64",     "--max-nodes", "90",        "--max-depth", "4"},
       R"({"app":"Mail","compact":true,"intent":"send mail","label":"Send","label_limit":64,"max_depth":4,"max_nodes":90,"op":"targets","pid":42,"role":"AXButton","since":"S1","top":5,"window_title":"Inbox"})"},
      {{"targets", "--top", "x", "--max-nodes", "1.5", "--max-depth", ""},
       R"({"compact":false,"intent":null,"label_limit":512,"max_depth":10,"max_nodes":600,"op":"targets","top":20})"},
      {{"targets", "--pid", "0"}, kUsageError},
      {{"targets", "--pid", "-3"}, kUsageError},
      {{"targets", "--pid", "2147483648"}, kUsageError},
      {{"targets", "--pid", "x"}, kUsageError},
      {{"targets", "--pid", "12 "}, kUsageError},
      {{"targets", "--pid", "2147483647", "--intent", ""},
       R"({"compact":false,"intent":"","label_limit":512,"max_depth":10,"max_nodes":600,"op":"targets","pid":2147483647,"top":20})"},
      {{"targets", "--pid", "+1"},
       R"({"compact":false,"intent":null,"label_limit":512,"max_depth":10,"max_nodes":600,"op":"targets","pid":1,"top":20})"},
      // "--pid" as the last word has no value: the option is absent.
      {{"targets", "--pid"},
       R"({"compact":false,"intent":null,"label_limit":512,"max_depth":10,"max_nodes":600,"op":"targets","top":20})"},
      {{"targets", "--app", "A", "--app", "B"},
       R"({"app":"A","compact":false,"intent":null,"label_limit":512,"max_depth":10,"max_nodes":600,"op":"targets","top":20})"},
      {{"targets", "--app", "--compact"},
       R"({"app":"--compact","compact":true,"intent":null,"label_limit":512,"max_depth":10,"max_nodes":600,"op":"targets","top":20})"},

      {{"snapshot"}, R"({"mode":"full","ocr":true,"op":"snapshot","top":30})"},
      {{"snapshot", "--no-ocr", "--mode", "x"},
       R"({"mode":"x","ocr":false,"op":"snapshot","top":30})"},
      {{"snapshot", "--pid", "x"},
       R"({"mode":"full","ocr":true,"op":"snapshot","pid":-1,"top":30})"},
      {{"snapshot", "--pid", "0"},
       R"({"mode":"full","ocr":true,"op":"snapshot","pid":0,"top":30})"},
      {{"snapshot", "--pid", "3000000000"},
       R"({"mode":"full","ocr":true,"op":"snapshot","pid":3000000000,"top":30})"},
      {{"snapshot", "--mode", "semantic", "--app", "Mail", "--window-title", "W", "--intent", "i",
        "--region", "0,0,10,10", "--since", "S2", "--top", "4"},
       R"({"app":"Mail","intent":"i","mode":"semantic","ocr":true,"op":"snapshot","region":"0,0,10,10","since":"S2","top":4,"window_title":"W"})"},

      {{"capture"}, R"({"op":"capture"})"},
      {{"capture", "--max-bytes", "abc"}, R"({"op":"capture"})"},
      {{"capture", "--max-bytes", "0", "--region", "1,2,3,4", "--output", "/tmp/a.png"},
       R"({"max_bytes":0,"op":"capture","output":"\/tmp\/a.png","region":"1,2,3,4"})"},

      {{"read-text"}, R"({"limit":100,"op":"read_text"})"},
      {{"read-text", "--lang", "en-US,,ja-JP"},
       R"({"languages":["en-US","ja-JP"],"limit":100,"op":"read_text"})"},
      {{"read-text", "--lang", "en-US, ja-JP"},
       R"({"languages":["en-US"," ja-JP"],"limit":100,"op":"read_text"})"},
      {{"read-text", "--lang", ",,"}, R"({"languages":[],"limit":100,"op":"read_text"})"},
      {{"read-text", "--lang", ""}, R"({"languages":[],"limit":100,"op":"read_text"})"},
      {{"read-text", "--region", "1,2,3,4", "--find", "OK", "--limit", "2"},
       R"({"find":"OK","limit":2,"op":"read_text","region":"1,2,3,4"})"},

      {{"read-barcodes"}, R"({"limit":100,"op":"read_barcodes"})"},
      {{"read-barcodes", "--region", "r", "--limit", "1"},
       R"({"limit":1,"op":"read_barcodes","region":"r"})"},

      {{"table"}, R"({"max_columns":50,"max_rows":100,"op":"table"})"},
      {{"table", "--max-rows", "x", "--max-columns", "7", "--app", "Numbers", "--title", "T"},
       R"({"app":"Numbers","max_columns":7,"max_rows":100,"op":"table","title":"T"})"},

      {{"ax-watch"}, R"({"duration_ms":1000,"limit":100,"op":"ax_watch"})"},
      {{"ax-watch", "--duration-ms", "30000", "--limit", "5", "--app", "Mail"},
       R"({"app":"Mail","duration_ms":30000,"limit":5,"op":"ax_watch"})"},

      {{"dialog-status"}, R"({"op":"dialog_status"})"},
      {{"dialog-status", "--app", "TextEdit"}, R"({"app":"TextEdit","op":"dialog_status"})"},

      {{"app-list"}, R"({"limit":200,"op":"app_list"})"},

      {{"clipboard-read"}, R"({"include_image":false,"max_bytes":1048576,"op":"clipboard_read"})"},
      {{"clipboard-read", "--include-image", "--max-bytes", "abc"},
       R"({"include_image":true,"max_bytes":1048576,"op":"clipboard_read"})"},

      {{"tray", "--limit", "7"}, R"({"limit":7,"op":"tray"})"},
      {{"tray", "--menu", ":1.42/StatusNotifierItem"},
       R"({"limit":100,"menu":":1.42\/StatusNotifierItem","op":"tray"})"},
      {{"notifications", "--menu", "Mail"}, unknownOption("--menu")},
      {{"notifications"}, R"({"limit":100,"op":"notifications"})"},
      {{"audit-read", "--limit", "-1"}, R"({"limit":-1,"op":"audit_read"})"},
  };
  expectTranslations(cases);
}

}  // namespace
}  // namespace orvanel::engine::testing
