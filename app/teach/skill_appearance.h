// SkillAppearance: how a taught skill looks in the app's pages, and which skill folders
// are archived copies rather than skills.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/json.h"

namespace orvanel::app {

class SkillAppearance {
 public:
  // True when a skill folder's name ends in a dot followed by exactly ten ASCII digits
  // (an archived copy, e.g. "invoice.1734000000"); "invoice.123" is a skill.
  static bool isArchive(std::string_view folderName);

  // The name without Unicode format characters (such as invisible direction marks), then
  // trimmed of white space and line breaks at both ends.
  static std::string cleanApp(std::string_view name);

  // The symbol of a skill's name: the first keyword rule whose keyword is a whole word (or
  // two adjacent words) of the lower-cased name, split at everything but letters, marks and
  // digits; "sparkles" when none matches.
  static std::string fallbackSymbol(std::string_view name);

  // The application most named by the "app" keys of the recording's "events.jsonl" (cleaned,
  // the desktop's own helpers and this app left out), ties broken by name; nothing when the
  // log cannot be read or names none.
  static std::optional<std::string> mainApp(const std::string& session);

  // Sets the payload's "symbol" (a skill's own data URL as it is, else its symbol or its
  // rule symbol rendered; removed when nothing renders) and, when the skill's application
  // (its "app", else the main application of its "source_session", remembered per skill and
  // recording) is known and not ignored, its "app" and "appIcon". Values of the wrong type
  // in `skill` count as missing. The icon is looked up as appPNG does, in `dataHome` and
  // `environment`.
  static void enrich(const Json& skill, Json& payload, const Environment& environment,
                     const std::string& dataHome);

  // The named symbol as a 40 × 40 white PNG data URL; a name without a symbol file is drawn
  // as "sparkles" (and remembered under its own name); nothing when even that fails.
  static std::optional<std::string> symbolPNG(const std::string& name);

  // The application's icon as a 40 × 40 PNG data URL, from the first desktop entry whose
  // "Name=" is the name (`dataHome`, the user's data home of the caller's folders, then
  // $XDG_DATA_DIRS of `environment`, each in file-name order), its "Icon=" an absolute path or
  // a name in the hicolor theme or the pixmaps folder. Misses are remembered; a name with "/"
  // or "." or ".." reaches no file and is not remembered.
  static std::optional<std::string> appPNG(const std::string& name, const Environment& environment,
                                           const std::string& dataHome);

  // The folder of the symbol files ("NAME.svg"); the resources' "symbols" by default.
  // Set once at start-up, before any symbol is drawn.
  static void setSymbolFolder(std::string folder);
};

// The "Icon=" of a desktop entry's main group when its "Name=" is `name` (the first of each
// key counts, a line ending may carry a carriage return); nothing otherwise or when empty.
std::optional<std::string> desktopEntryIcon(std::string_view entry, std::string_view name);

}  // namespace orvanel::app
