// The input and pointer verbs: required snapshots and coordinates, number pairs, points and
// the lenient duration and amount forms.
#include <gtest/gtest.h>

#include "engine/tests/translation_table.h"

namespace orvanel::engine::testing {
namespace {

TEST(InputVerbs, BuildTheirRequests) {
  const TranslationCase cases[] = {
      {{"act"}, kUsageError},
      {{"act", "T1"}, kUsageError},
      {{"act", "T1", "--snapshot"}, kUsageError},
      {{"act", "T1", "--snapshot", "S1"},
       R"({"dry_run":false,"op":"act","snapshot_id":"S1","target_id":"T1","verb":"auto"})"},
      // Word 1 is the target whatever it looks like.
      {{"act", "--snapshot", "S7", "T3"},
       R"({"dry_run":false,"op":"act","snapshot_id":"S7","target_id":"--snapshot","verb":"auto"})"},
      {{"act", "T1", "--snapshot", "S1", "--verb", "AXShowMenu", "--value", "v", "--dry-run"},
       R"({"dry_run":true,"op":"act","snapshot_id":"S1","target_id":"T1","value":"v","verb":"AXShowMenu"})"},

      {{"focus-input", "T1"}, kUsageError},
      {{"focus-input", "T1", "--snapshot", "S1"},
       R"({"dry_run":false,"op":"focus_input","snapshot_id":"S1","target_id":"T1","timeout_ms":3000})"},
      {{"focus-input", "T1", "--snapshot", "S1", "--timeout-ms", "soon", "--dry-run"},
       R"({"dry_run":true,"op":"focus_input","snapshot_id":"S1","target_id":"T1","timeout_ms":3000})"},
      {{"focus-input", "T1", "--snapshot", "S1", "--timeout-ms", "10"},
       R"({"dry_run":false,"op":"focus_input","snapshot_id":"S1","target_id":"T1","timeout_ms":10})"},

      // "type" never carries "dry_run": the word is the text when it stands first, and no
      // option of it elsewhere.
      {{"type"}, kUsageError},
      {{"type", "hello", "--dry-run"}, unknownOption("--dry-run")},
      {{"type", "--dry-run"}, R"({"op":"type","text":"--dry-run"})"},
      {{"type", "hi", "--expect-app", "Notes", "--expect-value", "hi"},
       R"({"expect_app":"Notes","expect_value":"hi","op":"type","text":"hi"})"},

      // Flags are found in every position, the operand's included.
      {{"key"}, kUsageError},
      {{"key", "--dry-run"}, R"({"dry_run":true,"key":"--dry-run","op":"key"})"},
      {{"key", "cmd+s", "--expect-app", "TextEdit"},
       R"({"dry_run":false,"expect_app":"TextEdit","key":"cmd+s","op":"key"})"},

      {{"paste"}, kUsageError},
      {{"paste", "text", "--expect-value", "text", "--dry-run"},
       R"({"dry_run":true,"expect_value":"text","op":"paste","text":"text"})"},

      {{"coordinate-click", "--x", "10"}, kUsageError},
      {{"coordinate-click", "--y", "10"}, kUsageError},
      {{"coordinate-click", "--x", "inf", "--y", "1"}, kUsageError},
      {{"coordinate-click", "--x", " 1", "--y", "1"}, kUsageError},
      {{"coordinate-click", "--x", "1e2", "--y", "0x10"},
       R"({"dry_run":false,"op":"coordinate_click","x":100,"y":16})"},
      {{"coordinate-click", "--x", "-1.5", "--y", "2", "--expect-app", "A", "--dry-run"},
       R"({"dry_run":true,"expect_app":"A","op":"coordinate_click","x":-1.5,"y":2})"},

      {{"scroll"}, kUsageError},
      {{"scroll", "--dx", "3"}, kUsageError},
      {{"scroll", "--dy", "10"}, R"({"dry_run":false,"dx":0,"dy":10,"op":"scroll"})"},
      {{"scroll", "--dy", "10", "--x", "5"}, kUsageError},
      {{"scroll", "--dy", "10", "--y", "5"}, kUsageError},
      {{"scroll", "--dy", "10", "--x", "5", "--y", "nan"}, kUsageError},
      {{"scroll", "--dy", "10", "--dx", "abc"}, kUsageError},
      {{"scroll", "--dy", "nope"}, kUsageError},
      {{"scroll", "--dy", "-10", "--dx", "2.5", "--x", "5", "--y", "6", "--expect-app", "A"},
       R"({"dry_run":false,"dx":2.5,"dy":-10,"expect_app":"A","op":"scroll","x":5,"y":6})"},

      {{"drag", "--from", "1,2"}, kUsageError},
      {{"drag", "--to", "3,4"}, kUsageError},
      {{"drag", "--from", "1", "--to", "3,4"}, kUsageError},
      {{"drag", "--from", "1,2", "--to", "3,4,5"}, kUsageError},
      {{"drag", "--from", "1,2", "--to", "3,4"},
       R"({"dry_run":false,"duration_ms":250,"from_x":1,"from_y":2,"op":"drag","to_x":3,"to_y":4})"},
      {{"drag", "--from", ",1,,2,", "--to", "3,4", "--duration-ms", "abc"},
       R"({"dry_run":false,"duration_ms":-1,"from_x":1,"from_y":2,"op":"drag","to_x":3,"to_y":4})"},
      {{"drag", "--from", "1, 2", "--to", "3,x,4", "--duration-ms", "400", "--dry-run",
        "--expect-app", "Finder"},
       R"({"dry_run":true,"duration_ms":400,"expect_app":"Finder","from_x":1,"from_y":2,"op":"drag","to_x":3,"to_y":4})"},
      {{"drag", "--from", "1,2", "--to", "3,4", "--duration-ms", "1e999"},
       R"({"dry_run":false,"duration_ms":-1,"from_x":1,"from_y":2,"op":"drag","to_x":3,"to_y":4})"},

      {{"pointer-move", "--x", "1"}, kUsageError},
      {{"pointer-move", "--x", "1", "--y", "2"},
       R"({"dry_run":false,"op":"pointer_move","x":1,"y":2})"},
      {{"right-click", "--y", "2"}, kUsageError},
      {{"right-click", "--x", "1", "--y", "2", "--dry-run"},
       R"({"dry_run":true,"op":"right_click","x":1,"y":2})"},
      {{"double-click", "--x", "1", "--y", "abc"}, kUsageError},
      {{"double-click", "--x", "0", "--y", "0"},
       R"({"dry_run":false,"op":"double_click","x":0,"y":0})"},

      {{"mouse-button"}, kUsageError},
      {{"mouse-button", "down"},
       R"({"action":"down","button":"left","dry_run":false,"op":"mouse_button"})"},
      {{"mouse-button", "down", "--y", "5"}, kUsageError},
      {{"mouse-button", "up", "--button", "middle", "--x", "1", "--y", "2", "--dry-run"},
       R"({"action":"up","button":"middle","dry_run":true,"op":"mouse_button","x":1,"y":2})"},

      {{"gesture"}, kUsageError},
      {{"gesture", "swipe-left"},
       R"({"amount":100,"dry_run":false,"kind":"swipe_left","op":"gesture"})"},
      {{"gesture", "magnify", "--amount", "inf"},
       R"({"amount":100,"dry_run":false,"kind":"magnify","op":"gesture"})"},
      {{"gesture", "magnify", "--amount", "-0.5", "--dry-run"},
       R"({"amount":-0.5,"dry_run":true,"kind":"magnify","op":"gesture"})"},
      {{"gesture", "a-b-c"}, R"({"amount":100,"dry_run":false,"kind":"a_b_c","op":"gesture"})"},
  };
  expectTranslations(cases);
}

}  // namespace
}  // namespace orvanel::engine::testing
