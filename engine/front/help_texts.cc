// Help texts, kept verbatim: scripts and people read them.
#include "engine/front/help_texts.h"

namespace orvanel::engine {

std::string_view topHelpText() {
  return "Orvanel \xE2\x80\x94 one local system for computer control and agent context\n"
         "\n"
         "Core:\n"
         "  orvanel computer ...   local app and desktop control\n"
         "  orvanel browser ...    local browser inspection and actions\n"
         "  orvanel chat ...       local WhatsApp export archives\n"
         "  orvanel sessions ...   cross-agent session history\n"
         "  orvanel memory ...     recall, search, and indexing\n"
         "  orvanel sync ...       encrypted file-based session replication\n"
         "\n"
         "Knowledge:\n"
         "  orvanel code ...       source search and lexical references\n"
         "  orvanel docs ...       document search and direct links\n"
         "  orvanel git ...        repository history and commit-message search\n"
         "  orvanel map ...        project health, topics, and markers\n"
         "  orvanel library ...    curated engineering knowledge\n"
         "\n"
         "Utilities:\n"
         "  orvanel usage ...      local model and session activity\n"
         "  orvanel fetch ...      static web retrieval\n"
         "  orvanel tools ...      built-in catalog and lifecycle paths\n"
         "  orvanel vault ...      local Secret Service keyring credentials\n"
         "  orvanel system         component availability\n"
         "\n"
         "Existing direct computer commands remain compatibility aliases.\n"
         "All Orvanel namespaces are local-only; remote administration is unavailable.\n";
}

std::string_view computerHelpText() {
  return "Orvanel Computer \xE2\x80\x94 local app and desktop control\n"
         "\n"
         "Observe: snapshot [--mode semantic|visual|full], frontmost, windows, focused, targets, "
         "await-target, table, ax-watch, read-text, read-barcodes\n"
         "Files: file-copy SOURCE DESTINATION, file-move SOURCE DESTINATION, file-trash SOURCE "
         "[--dry-run]\n"
         "Act: app-list, app-launch, app-activate, app-quit, open, act, type, key, paste,\n"
         "     pointer-move, mouse-button, coordinate-click, right-click, double-click, "
         "click-text,\n"
         "     scroll, drag, window-move, window-resize, window-tile, dialog-status, "
         "dialog-action\n"
         "Reliable: focus-input TARGET --snapshot SNAPSHOT, wait, input-plan, undo, "
         "trajectory-record-start, trajectory-record-stop,\n"
         "          trajectory-replay, effect-trace, profile-list, profile-show, profile-run, "
         "audit-read\n"
         "System: clipboard-read, clipboard-write, clipboard-clear, notify, say, shortcut-list,\n"
         "        shortcut-run, gesture, wallpaper-set, desktop-status, desktop-switch, tray, "
         "notifications, hid-status\n";
}

std::string_view browserHelpText() {
  return "Orvanel Browser \xE2\x80\x94 source-owned local CDP control\n"
         "\n"
         "Commands: attach, background, start, stop, profile, tabs, targets, inspect, snapshot,\n"
         "          act, eval, harvest, network, media, batch, plugin\n"
         "Background: orvanel browser background --app APP --intent TEXT\n"
         "Run 'orvanel help' for the full system map.\n";
}

std::string_view chatHelpText() {
  return "Orvanel Chat \xE2\x80\x94 local WhatsApp export archive reader\n"
         "\n"
         "Commands: ingest, list, read, search, stats, timeline, export\n"
         "Accepts exported .txt files and .zip files containing one chat .txt.\n";
}

}  // namespace orvanel::engine
