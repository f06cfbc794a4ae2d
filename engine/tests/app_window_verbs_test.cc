// The app, window, dialog and desktop verbs: operands, required numbers and options, and the
// "dry_run" every one of them carries.
#include <gtest/gtest.h>

#include "engine/tests/translation_table.h"

namespace orvanel::engine::testing {
namespace {

// Each row pairs the words of a command line with the request they must become, or with the error
// expected in its place. The expected requests have their keys in alphabetical order and write "/"
// as "\/". An option left out mostly leaves no key at all, as with "app"; the exceptions are
// "dry_run" and "allow_window", which are then false, and the title of notify, which is then
// "Orvanel".
TEST(AppWindowVerbs, BuildTheirRequests) {
  // Numbers are read before they go into the request: "0x10" becomes 16 and "-5.5" stays -5.5,
  // while "abc" as a height is the same usage error as no height. Words are passed on unchecked:
  // the position "diagonal" reaches the request as it stands. An empty title counts as given, so
  // it does not fall back to "Orvanel". With two unknown options the first is the one reported,
  // here "--app" and not "--foo".
  const TranslationCase cases[] = {
      // The application is word 1, whatever it is; "--app" is no option of these verbs.
      {{"app-launch"}, kUsageError},
      {{"app-launch", "Notes", "--app", "Mail", "--foo"}, unknownOption("--app")},
      {{"app-activate", "Safari", "--dry-run"},
       R"({"app":"Safari","dry_run":true,"op":"app_activate"})"},
      {{"app-quit", "--app", "Mail"}, R"({"app":"--app","dry_run":false,"op":"app_quit"})"},

      {{"open"}, kUsageError},
      {{"open", "https://example.org/x", "--dry-run"},
       R"({"dry_run":true,"op":"open_resource","resource":"https:\/\/example.org\/x"})"},

      {{"window-move", "--x", "10"}, kUsageError},
      {{"window-move", "--x", "10", "--y", "20"},
       R"({"dry_run":false,"op":"window_move","x":10,"y":20})"},
      {{"window-move", "--app", "Mail", "--x", "-5.5", "--y", "0x10", "--dry-run"},
       R"({"app":"Mail","dry_run":true,"op":"window_move","x":-5.5,"y":16})"},

      {{"window-resize", "--width", "800", "--height", "abc"}, kUsageError},
      {{"window-resize", "--height", "600"}, kUsageError},
      {{"window-resize", "--width", "800", "--height", "600", "--app", "Notes"},
       R"({"app":"Notes","dry_run":false,"height":600,"op":"window_resize","width":800})"},

      {{"window-tile"}, kUsageError},
      {{"window-tile", "--app", "Mail"}, kUsageError},
      {{"window-tile", "--position", "diagonal"},
       R"({"dry_run":false,"op":"window_tile","position":"diagonal"})"},
      {{"window-tile", "--position", "left", "--app", "Mail", "--dry-run"},
       R"({"app":"Mail","dry_run":true,"op":"window_tile","position":"left"})"},

      {{"dialog-action"}, kUsageError},
      {{"dialog-action", "Save", "--allow-window"},
       R"({"action":"Save","allow_window":true,"dry_run":false,"op":"dialog_action"})"},
      {{"dialog-action", "Open", "--app", "Preview", "--value", "v", "--select-path", "/tmp/x",
        "--dry-run"},
       R"({"action":"Open","allow_window":false,"app":"Preview","dry_run":true,"op":"dialog_action","select_path":"\/tmp\/x","value":"v"})"},

      {{"clipboard-write"}, kUsageError},
      {{"clipboard-write", "hello"}, R"({"dry_run":false,"op":"clipboard_write","text":"hello"})"},
      {{"clipboard-clear", "--dry-run"}, R"({"dry_run":true,"op":"clipboard_clear"})"},

      {{"notify"}, kUsageError},
      {{"notify", "hello"}, R"({"body":"hello","dry_run":false,"op":"notify","title":"Orvanel"})"},
      {{"notify", "hello", "--title", "X"},
       R"({"body":"hello","dry_run":false,"op":"notify","title":"X"})"},
      {{"notify", "hello", "--title", ""},
       R"({"body":"hello","dry_run":false,"op":"notify","title":""})"},

      {{"say"}, kUsageError},
      {{"say", "hi", "--voice", "Alex", "--dry-run"},
       R"({"dry_run":true,"op":"say","text":"hi","voice":"Alex"})"},

      {{"shortcut-run"}, kUsageError},
      {{"shortcut-run", "Morning"}, R"({"dry_run":false,"name":"Morning","op":"shortcut_run"})"},

      {{"wallpaper-set"}, R"({"dry_run":false,"op":"wallpaper_set"})"},
      {{"wallpaper-set", "--path", "/nowhere.png"},
       R"({"dry_run":false,"op":"wallpaper_set","path":"\/nowhere.png"})"},

      {{"desktop-switch"}, kUsageError},
      {{"desktop-switch", "up", "--dry-run"},
       R"({"direction":"up","dry_run":true,"op":"desktop_switch"})"},
  };
  // A verb alone is a usage error where it needs a word or an option; wallpaper-set and
  // clipboard-clear need neither and make a request by themselves.
  expectTranslations(cases);
}

}  // namespace
}  // namespace orvanel::engine::testing
