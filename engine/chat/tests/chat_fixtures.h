// Small made-up chat exports the chat tests share.
#pragma once

#include <string>

namespace orvanel::engine::chat_fixtures {

// UTF-8 for U+200E, the left-to-right mark, written as bytes because it is invisible in an editor.
inline constexpr char kLrm[] = "\xE2\x80\x8E";
// UTF-8 for U+202F, the narrow no-break space.
inline constexpr char kNnbsp[] = "\xE2\x80\xAF";

// The colon in "Hi: there" belongs to the text, since the sender ends at the first one.
inline std::string ios24h() {
  return std::string(kLrm) + "[12/01/2024, 10:15:29] Trip Planning: " + kLrm +
         "Messages and calls are end-to-end encrypted.\n"
         "[12/01/2024, 10:15:30] North Desk: Hello\n"
         "[12/01/2024, 10:16:02] South Desk: Hi: there\n"
         "bring the *maps*\n"
         "\n"
         "and a \\backslash\n"
         "[12/01/2024, 10:17:45] North Desk: " +
         kLrm + "<attached: 00000012-PHOTO-2024-01-12-10-17-45.jpg>\n";
}

// The first line has no header, and the first and last dated lines have no sender.
inline std::string android24h() {
  return "(exported)\n"
         "12/01/2024, 10:20 - Messages and calls are end-to-end encrypted. No one outside of this chat can "
         "read them.\n"
         "12/01/2024, 10:21 - North Desk: IMG-20240112-WA0001.jpg (file attached)\n"
         "12/01/2024, 10:22 - South Desk: <Media omitted>\n"
         "12/01/2024, 10:25 - South Desk changed this group's icon\n";
}

inline std::string androidEs() {
  return std::string("12/1/24, 3:04") + kNnbsp + "p. m. - North Desk: Hola\n12/1/24, 3:06" + kNnbsp +
         "p. m. - South Desk: \xC2\xBFQu\xC3\xA9 tal?\n";
}

// Both date fields are at most 12, so the numbers alone do not tell day from month.
inline std::string androidDe() { return "12.01.24, 10:15 - North Desk: Hallo\n12.01.24, 10:16 - South Desk: Servus\n"; }

}  // namespace orvanel::engine::chat_fixtures
