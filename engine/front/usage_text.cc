// The usage text: a title, one synopsis line per verb or group of related verbs in one
// fixed order, and two closing lines. Synopsis lines are kept whole, one per source line.
#include "engine/front/usage_text.h"

#include <string>

namespace orvanel::engine {

std::string_view usageText() {
  // clang-format off
  static constexpr std::string_view kText =
      "Orvanel Computer \xE2\x80\x94 fast local semantic control\n"
      "\n"
      "Usage:\n"
      "  orvanel serve [--socket PATH]\n"
      "  orvanel doctor | frontmost | focused | ping\n"
      "  orvanel route CAPABILITY\n"
      "  orvanel windows [--limit N]\n"
      "  orvanel targets [--app APP] [--pid PID] [--window-title TITLE] [--role AXRole] [--label EXACT_LABEL] [--intent TEXT] [--top N] [--compact] [--since SNAPSHOT] [--label-limit N] [--max-nodes N] [--max-depth N]\n"
      "  orvanel settle [--app APP] [--pid PID] [--intent TEXT] [--quiet-ms N] [--timeout-ms N] [--poll-ms N]\n"
      "  orvanel await-target --pid PID --role AXRole --label EXACT_LABEL [--app APP] [--window-title TITLE] [--timeout-ms N] [--poll-ms N] [--max-nodes N] [--max-depth N]\n"
      "  orvanel act TARGET --snapshot ID [--verb auto|press|set|AXAction] [--value TEXT] [--dry-run]\n"
      "  orvanel message-send --app APP --recipient NAME --template TEXT [--completion sent|delivered] [--conversation-hint TEXT] [--composer-hint TEXT] [--timeout-ms N] [--dry-run]\n"
      "  orvanel type (TEXT | --stdin) [--expect-app APP] [--expect-value VALUE]\n"
      "  orvanel key CHORD [--expect-app APP] [--dry-run]\n"
      "  orvanel paste (TEXT | --stdin) [--expect-app APP] [--expect-value VALUE] [--dry-run]\n"
      "  orvanel coordinate-click --x X --y Y [--expect-app APP] [--dry-run]\n"
      "  orvanel scroll --dy PIXELS [--dx PIXELS] [--x X --y Y] [--expect-app APP] [--dry-run]\n"
      "  orvanel drag --from X,Y --to X,Y [--duration-ms N] [--expect-app APP] [--dry-run]\n"
      "  orvanel window-move [--app APP] --x X --y Y [--dry-run]\n"
      "  orvanel window-resize [--app APP] --width W --height H [--dry-run]\n"
      "  orvanel window-tile [--app APP] --position left|right|top|bottom|full [--dry-run]\n"
      "  orvanel capture [--region x,y,w,h] [--output PNG]\n"
      "  orvanel read-text [--region x,y,w,h] [--find TEXT] [--lang en-US,ja-JP] [--limit N]\n"
      "  orvanel snapshot [--mode semantic|visual|full] [--app APP | --pid PID] [--window-title TITLE] [--intent TEXT] [--region x,y,w,h] [--since SNAPSHOT] [--no-ocr]\n"
      "  orvanel file-copy SOURCE DESTINATION | file-move SOURCE DESTINATION | file-trash SOURCE [--dry-run]\n"
      "  orvanel app-list | app-launch APP | app-activate APP | app-quit APP [--dry-run]\n"
      "  orvanel open PATH_OR_URL [--dry-run]\n"
      "  orvanel dialog-status [--app APP]\n"
      "  orvanel dialog-action LABEL [--app APP] [--value TEXT] [--select-path PATH] [--allow-window] [--dry-run]\n"
      "  orvanel table [--app APP] [--title TEXT] [--max-rows N] [--max-columns N]\n"
      "  orvanel ax-watch [--app APP] [--duration-ms N] [--limit N]\n"
      "  orvanel pointer-move --x X --y Y [--dry-run]\n"
      "  orvanel mouse-button down|up|click [--button left|right|center] [--x X --y Y] [--dry-run]\n"
      "  orvanel right-click --x X --y Y [--dry-run]\n"
      "  orvanel double-click --x X --y Y [--dry-run]\n"
      "  orvanel click-text TEXT [--region x,y,w,h] [--expect-text TEXT] [--dry-run]\n"
      "  orvanel wait (--text TEXT | --app APP | --changed) [--timeout-ms N] [--poll-ms N]\n"
      "  orvanel focus-input TARGET --snapshot SNAPSHOT [--timeout-ms MS] [--dry-run]\n"
      "  orvanel input-plan JSON_ARRAY [--observe-after semantic|visual|full --pid PID] [--window-title TITLE] [--dry-run]\n"
      "  orvanel clipboard-read [--include-image] | clipboard-write (TEXT | --stdin) | clipboard-clear\n"
      "  orvanel read-barcodes [--region x,y,w,h] [--limit N]\n"
      "  orvanel notify BODY [--title TITLE] [--dry-run] | say TEXT [--voice VOICE] [--dry-run]\n"
      "  orvanel shortcut-list | shortcut-run NAME [--dry-run]\n"
      "  orvanel gesture magnify|swipe-left|swipe-right [--amount N] [--dry-run]\n"
      "  orvanel wallpaper-set [--path IMAGE] [--dry-run]\n"
      "  orvanel desktop-status | desktop-switch left|right [--dry-run]\n"
      "  orvanel tray [--menu ITEM] | notifications | hid-status | audit-read [--limit N]\n"
      "  orvanel undo [--dry-run]\n"
      "  orvanel trajectory-record-start [--name NAME] | trajectory-record-stop [--output PATH]\n"
      "  orvanel trajectory-replay PATH [--dry-run]\n"
      "  orvanel effect-trace JSON_OPERATION\n"
      "  orvanel profile-list | profile-show NAME | profile-run NAME [--dry-run]\n"
      "  orvanel web-profile-start --name NAME [--executable PATH] [--headless] [--url URL] [--timeout-ms N]\n"
      "  orvanel web-profile-stop --name NAME\n"
      "  orvanel web-profile --profile PATH\n"
      "  orvanel web-targets (--cdp URL | --profile PATH)\n"
      "  orvanel web-snapshot (--cdp URL | --profile PATH) [--target-url TEXT] [--intent TEXT] [--top N]\n"
      "  orvanel web-act TARGET --snapshot ID (--cdp URL | --profile PATH) [--verb click|set] [--value TEXT] [--dry-run]\n"
      "  orvanel web-eval JAVASCRIPT (--cdp URL | --profile PATH) [--target-url TEXT] [--allow-side-effects]\n"
      "  orvanel web-attach [(--cdp URL | --profile PATH)]\n"
      "  orvanel browser-background --app APP [--intent TEXT] [--top N] [--compact] [--since SNAPSHOT]\n"
      "  orvanel web-harvest (--cdp URL | --profile PATH) [--selector CSS] [--limit N]\n"
      "  orvanel web-network (--cdp URL | --profile PATH) [--limit N] [--include-bodies --allow-refetch] [--body-max-bytes N]\n"
      "  orvanel web-media (--cdp URL | --profile PATH) [--limit N]\n"
      "  orvanel web-batch JSON (--cdp URL | --profile PATH)\n"
      "  orvanel web-plugin ABSOLUTE_JSON_PATH (--cdp URL | --profile PATH)\n"
      "  orvanel chat-ingest PATH [--name NAME]\n"
      "  orvanel chat-list [--limit N]\n"
      "  orvanel chat-read ID [--offset N] [--limit N]\n"
      "  orvanel chat-search QUERY [--archive ID] [--limit N]\n"
      "  orvanel chat-stats ID | chat-timeline ID\n"
      "  orvanel chat-export ID --format json|md|csv --output ABSOLUTE_PATH\n"
      "\n"
      "All commands use the local service when present and otherwise run directly.\n"
      "Snapshot-bound acts require the service that created the target cache.\n";
  // clang-format on
  return kText;
}

CommandOutcome usage(int status) { return CommandOutcome{"", std::string(usageText()), status}; }

std::string verbUsage(std::string_view verb) {
  constexpr std::string_view kIndent = "  ";
  constexpr std::string_view kProgram = "orvanel ";
  std::string_view text = usageText();
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.starts_with(std::string(kIndent) + std::string(kProgram))) continue;
    const std::string_view synopsis = line.substr(kIndent.size());
    // Related verbs share a line, joined by " | "; each part starts with its verb.
    std::string_view rest = synopsis.substr(kProgram.size());
    while (true) {
      const std::string_view part = rest.substr(0, rest.find(" | "));
      // A part that starts with an option or a parenthesis continues the part before it.
      if (!part.starts_with("-") && !part.starts_with("(") &&
          part.substr(0, part.find(' ')) == verb) {
        return std::string(synopsis);
      }
      const std::size_t bar = rest.find(" | ");
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 3);
    }
  }
  return {};
}

}  // namespace orvanel::engine
