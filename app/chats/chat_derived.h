// The values shown for a thread that are derived from it, never stored as truth: its
// title, its status and its one-line preview.
#pragma once

#include <string>
#include <string_view>

#include "app/chats/chat_thread.h"

namespace orvanel::app {

// "Stopped when Orvanel quit": the text of a task entry that was running when the app quit.
inline constexpr char kStoppedWhenQuit[] = "Stopped when Orvanel quit";

// The title of a text: its words (split at Unicode white space) joined by single spaces,
// as many leading words as fit in 60 characters (grapheme clusters), or the first 60
// characters when not even the first word fits; the first character upper-cased by the
// full mapping ("ß" gives "SS"). "Conversation" for a text without words or one whose
// lower-case form begins with "goal:". Invalid UTF-8 is repaired first.
std::string chatTitle(std::string_view text);

// Running when any task entry runs; else failed when the last task entry failed; else done
// (also without task entries).
ChatStatus chatThreadStatus(const ChatThread& thread);

// The preview: the last task entry's text with " · done" or " · didn't finish" when the
// last counted message is a task entry (no suffix for kStoppedWhenQuit, running or no
// status); otherwise the last assistant text, else the last user text, else "".
std::string chatThreadLastLine(const ChatThread& thread);

}  // namespace orvanel::app
