// Which skill folders are archived copies, the symbol a skill's name gets, the cleaning of
// application names and the main application of a recording.
#include "app/teach/skill_appearance.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/json_reader.h"
#include "base/regular_file.h"

namespace orvanel::app {

// Works on bytes from the end of the name: "invoice.1734000000" has 18 of them, so the tail starts
// at index 8 and the dot must stand at index 7.
bool SkillAppearance::isArchive(std::string_view folderName) {
  constexpr std::size_t kDigits = 10;
  // The shortest archive name is the dot and ten digits, 11 bytes. This check also keeps the two
  // subtractions below from wrapping around on short names.
  if (folderName.size() < kDigits + 1) return false;
  const std::string_view tail = folderName.substr(folderName.size() - kDigits);
  for (const char c : tail) {
    if (c < '0' || c > '9') return false;
  }
  // Exactly ten: the character before the digits is the dot, not an eleventh digit.
  return folderName[folderName.size() - kDigits - 1] == '.';
}

}  // namespace orvanel::app

namespace orvanel::app {
namespace {

struct SymbolRule {
  const char* symbol;
  std::vector<const char*> keywords;
};

// The order is part of the rules: fallbackSymbol takes the first rule that matches, so "Reply to
// email" gets "text.bubble" although "envelope" would match too. Keywords must be lower case with
// single blanks, like the text they are sought in.
const std::vector<SymbolRule>& symbolRules() {
  static const std::vector<SymbolRule> rules = {
      {"archivebox", {"archive", "back up", "keep"}},
      {"tray.and.arrow.up", {"upload"}},
      {"tray.and.arrow.down", {"download", "save attachment"}},
      {"doc.text", {"draft", "write", "report", "document"}},
      {"text.bubble", {"comment", "reply", "message", "chat"}},
      {"envelope", {"email", "mail", "inbox"}},
      {"tag", {"list", "sell", "price", "ebay"}},
      {"cart", {"buy", "order", "checkout"}},
      {"calendar", {"schedule", "meeting", "book"}},
      {"bell", {"remind"}},
      {"magnifyingglass", {"search", "find", "research", "look up"}},
      {"folder", {"organise", "move", "rename files"}},
      {"trash", {"delete", "bin", "clean up"}},
      {"xmark.circle", {"dismiss", "close"}},
      {"escape", {"escape"}},
      {"arrow.up.forward.app", {"open", "launch"}},
      {"photo", {"screenshot", "image", "photo"}},
      {"film", {"video", "recording"}},
      {"tablecells", {"spreadsheet", "csv", "table", "sheet"}},
      {"chart.bar", {"chart", "numbers", "model"}},
      {"person.crop.circle", {"contact", "profile", "account"}},
      {"link", {"link", "url"}},
      {"square.and.arrow.up", {"share", "send", "post", "publish"}},
      {"checklist", {"review", "check", "verify"}},
  };
  return rules;
}

// Application names that never count as a skill's application.
const std::set<std::string>& ignoredApps() {
  // Compared exactly, case included, with names that cleanApp has already cleaned. ignoredAppNames
  // in skill_images.cc holds the same names; keep the two alike, or a name counted here could win
  // mainApp and then be dropped by enrich.
  static const std::set<std::string> ignored = {
      "Orvanel", "Orvanel Corvantis", "UserNotificationCenter", "loginwindow",
      "Dock",    "SystemUIServer",    "Control Center"};
  return ignored;
}

// Marks count as part of a word so that a letter followed by a separate combining accent does not
// split the word in two.
bool isWordCharacter(UChar32 c) {
  const std::int8_t type = u_charType(c);
  return u_isalpha(c) || u_isdigit(c) || type == U_NON_SPACING_MARK ||
         type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// The largest recording log that is read for its applications.
constexpr std::uint64_t kLargestRecordingLog = 64 * 1024 * 1024;

}  // namespace

// Format characters go first and white space second: in a name that starts with a direction mark
// and then a blank, the mark would otherwise shield the blank from the trimming.
std::string SkillAppearance::cleanApp(std::string_view name) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
  icu::UnicodeString kept;
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (u_charType(c) != U_FORMAT_CHAR) kept.append(c);
    // Moves by a whole code point, one or two UTF-16 units, so a surrogate pair is never cut.
    i = text.moveIndex32(i, 1);
  }
  std::int32_t start = 0;
  std::int32_t end = kept.length();
  while (start < end && u_isUWhiteSpace(kept.char32At(start))) start = kept.moveIndex32(start, 1);
  // `end` is exclusive, so the character to test is the one before it. A name of white space alone
  // leaves start equal to end and comes out empty.
  while (end > start) {
    const std::int32_t before = kept.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(kept.char32At(before))) break;
    end = before;
  }
  std::string cleaned;
  kept.tempSubStringBetween(start, end).toUTF8String(cleaned);
  return cleaned;
}

// "Back-up: Photos!" becomes " back up photos ", which contains " back up " and gives
// "archivebox". The plural "photos" would not match the keyword "photo".
std::string SkillAppearance::fallbackSymbol(std::string_view name) {
  icu::UnicodeString lower =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
  lower.toLower();
  // " word word … " with one blank between words and around them.
  icu::UnicodeString words(" ");
  bool inWord = false;
  for (std::int32_t i = 0; i < lower.length(); i = lower.moveIndex32(i, 1)) {
    const UChar32 c = lower.char32At(i);
    if (isWordCharacter(c)) {
      words.append(c);
      inWord = true;
    } else if (inWord) {
      // Only the first separator after a word adds a blank, so ": " or "--" cannot come between
      // the two words of a keyword such as "look up".
      words.append(UChar32(' '));
      inWord = false;
    }
  }
  // Without the closing blank a keyword at the very end of the name would not be found.
  if (inWord) words.append(UChar32(' '));
  std::string text;
  words.toUTF8String(text);
  for (const SymbolRule& rule : symbolRules()) {
    for (const char* keyword : rule.keywords) {
      // The blanks on both sides make it a whole-word match: "order" is not found in "reorder".
      if (text.find(" " + std::string(keyword) + " ") != std::string::npos) return rule.symbol;
    }
  }
  return "sparkles";
}

std::optional<std::string> SkillAppearance::mainApp(const std::string& session) {
  Result<std::string> log = readRegularFile(session + "/events.jsonl", kLargestRecordingLog);
  if (!log.ok()) return std::nullopt;
  std::map<std::string, int> counts;
  // A view into the string held by `log`, which must stay alive until the loop is done.
  const std::string_view text = log.value();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Advanced before the checks below, so that each `continue` moves on to the next line.
    start = end + 1;
    Result<Json> parsed = parseJsonDocument(line);
    // A line that does not parse, such as one cut short at the end of the log, costs only itself;
    // the other lines still count.
    if (!parsed.ok() || !parsed.value().is_object()) continue;
    const auto app = parsed.value().find("app");
    if (app == parsed.value().end() || !app->is_string()) continue;
    // Cleaned before counting, so that spellings differing only in invisible marks or outer blanks
    // add up under one name.
    const std::string name = cleanApp(app->get<std::string>());
    if (name.empty() || ignoredApps().count(name) != 0) continue;
    ++counts[name];
  }
  std::optional<std::pair<std::string, int>> best;
  // The map walks names in ascending order, so the first of equal counts stays.
  for (const auto& [name, count] : counts) {
    if (!best || count > best->second) best = std::make_pair(name, count);
  }
  if (!best) return std::nullopt;
  return best->first;
}

}  // namespace orvanel::app
