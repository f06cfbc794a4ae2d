// A skill's symbol by its name, the cleaning of application names, the application a
// recording was mostly about, and the pictures and payload made from them.
#include "app/teach/skill_appearance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

// The name is matched word by word against an ordered list of rules, and the earliest matching
// rule gives the symbol even when a later rule also fits. Case is ignored, so SCHEDULE finds the
// calendar, and accented letters such as those in "Résumé" don't stop the later word "upload" from
// matching. Both a name without a keyword and an empty name end at sparkles, so a caller gets a
// symbol either way.
TEST(SkillAppearance, NamesGetTheFirstRuleWhoseKeywordIsAWholeWord) {
  struct Case {
    const char* name;
    const char* symbol;
  };
  const Case cases[] = {
      {"Reply to new emails", "text.bubble"},  // "emails" is no whole-word "email"
      {"Clean up downloads", "trash"},          // nor "downloads" "download"
      {"Bookkeeping", "sparkles"},
      {"Back-up  my Files!", "archivebox"},     // two words match across the hyphen
      {"Send the report", "doc.text"},          // row 4 comes before row 23
      {"SCHEDULE a Meeting", "calendar"},
      {"Résumé upload", "tray.and.arrow.up"},
      {"look-up prices", "magnifyingglass"},
      {"", "sparkles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SkillAppearance::fallbackSymbol(c.name), c.symbol);
  }
}

TEST(SkillAppearance, ApplicationNamesLoseFormatCharactersAndOuterBlanks) {
  EXPECT_EQ(SkillAppearance::cleanApp("Mail "), "Mail");
  EXPECT_EQ(SkillAppearance::cleanApp("\u200eMail\u200f"), "Mail");
  EXPECT_EQ(SkillAppearance::cleanApp("\n Text\u200b Edit\t"), "Text Edit");
  EXPECT_EQ(SkillAppearance::cleanApp(" \u2028 "), "");
}

// Names are counted after cleaning, some applications are left out of the count, and among equal
// counts the alphabetically first name wins.
TEST(SkillAppearance, TheMainAppIsTheMostNamedOneWithTiesByName) {
  test_support::TempDirectory scratch;
  // Writes one recording folder and returns its path. The stream is a temporary that closes at the
  // end of its statement, so the log is complete on disk before mainApp reads it.
  const auto session = [&](const std::string& name, const std::string& log) {
    const std::string folder = scratch.path() + "/" + name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/events.jsonl") << log;
    return folder;
  };
  std::string tie;
  // After cleaning, Safari and Mail have three entries each, because "Mail " and the one with
  // U+200E count as Mail. Without cleaning, Safari would win by 3 to 1. Orvanel Corvantis has four
  // entries and still must not win, which shows that it is ignored.
  for (const char* app : {"Safari", "Mail", "Safari", "Mail ", "Safari", "\u200eMail", "Dock", "Dock",
                          "Orvanel Corvantis", "Orvanel Corvantis", "Orvanel Corvantis", "Orvanel Corvantis"}) {
    tie += std::string("{\"kind\":\"app\",\"app\":\"") + app + "\"}\n";
  }
  // Unusable lines are skipped without ending the read: text that is no JSON, an app that is no
  // string, and an array instead of an object. Were the array counted for Safari, it would break
  // the tie at 4 to 3.
  tie += "not json\n{\"app\":5}\n[\"Safari\"]\n";
  EXPECT_EQ(SkillAppearance::mainApp(session("tie", tie)), "Mail");
  // When a log names only ignored applications the answer is nullopt, not the least unsuitable of
  // them.
  EXPECT_EQ(SkillAppearance::mainApp(session("own", "{\"app\":\"loginwindow\"}\n{\"app\":\"Orvanel\"}\n")),
            std::nullopt);
  // A folder that doesn't exist gives nullopt too, not an exception.
  EXPECT_EQ(SkillAppearance::mainApp(scratch.path() + "/missing"), std::nullopt);
}


// The width, height, bit depth and colour type of a PNG data URL; zeros when it is none.
struct PNGHeader {
  // The zero defaults make the empty result of pngHeader differ from kIconHeader, so a missing or
  // broken picture fails the comparison.
  int width = 0, height = 0, depth = 0, colorType = 0;
  friend bool operator==(const PNGHeader&, const PNGHeader&) = default;
};
// Reads the fixed start of a PNG: eight signature bytes, then the length and type of the IHDR
// chunk, with width at byte 16, height at 20, bit depth at 24 and colour type at 25. That is why
// at least 26 bytes are required. The pixel data is not decoded.
PNGHeader pngHeader(const std::optional<std::string>& url) {
  const std::string prefix = "data:image/png;base64,";
  if (!url || url->rfind(prefix, 0) != 0) return {};
  const std::optional<std::string> bytes = base64Decode(url->substr(prefix.size()));
  if (!bytes || bytes->size() < 26 || bytes->compare(1, 3, "PNG") != 0) return {};
  // PNG stores its numbers with the highest byte first, so the bytes 0, 0, 0, 40 give 40.
  auto be32 = [&](std::size_t at) {
    int value = 0;
    // The cast to unsigned char matters where char is signed: a byte of 0x80 or more would
    // otherwise be added as a negative number.
    for (std::size_t i = 0; i < 4; ++i) value = value * 256 + static_cast<unsigned char>((*bytes)[at + i]);
    return value;
  };
  return {be32(16), be32(20), static_cast<unsigned char>((*bytes)[24]), static_cast<unsigned char>((*bytes)[25])};
}
// Colour type 6 is RGB with an alpha channel. Symbols and application icons are both held to this
// one format.
const PNGHeader kIconHeader{40, 40, 8, 6};

// An environment of its own for the icon lookups: a home and data folders in a scratch
// folder.
class AppearanceEnvironment {
 public:
  // The symbol folder is set on the class, not on this object, so a test has to create an
  // environment before it asks for a symbol picture.
  AppearanceEnvironment()
      : values_{{"HOME", scratch_.path() + "/home"},
                {"XDG_DATA_HOME", scratch_.path() + "/data"},
                {"XDG_DATA_DIRS", scratch_.path() + "/system"}} {
    SkillAppearance::setSymbolFolder(ORVANEL_SKILL_SYMBOLS);
  }
  const std::string& path() const { return scratch_.path(); }
  const Environment& values() const { return values_; }
  // The user's data home these values name.
  std::string dataHome() const { return scratch_.path() + "/data"; }
  // Creates the parent folders as needed and replaces an existing file, which lets a test change a
  // recording's log between two calls. Binary mode keeps PNG bytes unchanged.
  void write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path file = scratch_.path() + "/" + relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // A PNG icon, made from one of the project's symbols.
  void writeIcon(const std::string& relative) const {
    // Needs the symbol folder that the constructor sets. ASSERT_TRUE leaves only this helper, not
    // the calling test, and it requires the helper to return void.
    const std::optional<std::string> url = SkillAppearance::symbolPNG("tag");
    ASSERT_TRUE(url.has_value());
    write(relative, *base64Decode(url->substr(std::string("data:image/png;base64,").size())));
  }

 private:
  // Must stay declared before values_: members are initialised in the order of declaration, and
  // values_ is built from the path of this folder.
  test_support::TempDirectory scratch_;
  Environment values_;
};

// Only the [Desktop Entry] group counts, wherever it stands in the file, and its name must equal
// the wanted one in full. With two Name lines the first decides, so Post followed by Mail is no
// match for Mail. Windows line ends are accepted, and an empty Icon is treated like a missing one.
TEST(SkillAppearance, DesktopEntriesGiveTheIconOfTheirMainGroupByName) {
  struct Case {
    const char* entry;
    std::optional<std::string> icon;
  };
  const std::vector<Case> cases = {
      {"[Desktop Entry]\nName=Mail\nIcon=mail\n", "mail"},
      {"[Desktop Entry]\r\nName=Mail\r\nIcon=/usr/share/pixmaps/mail.png\r\n", "/usr/share/pixmaps/mail.png"},
      {"[Desktop Action compose]\nName=Mail\nIcon=other\n[Desktop Entry]\nName=Mail\nIcon=main\n", "main"},
      {"[Desktop Entry]\nName=Post\nName=Mail\nIcon=x\n", std::nullopt},
      {"[Desktop Entry]\nName=Mail\nIcon=\n", std::nullopt},
      {"Name=Mail\nIcon=before-any-group\n", std::nullopt},
      {"[Desktop Entry]\nName=Mail Extra\nIcon=x\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(desktopEntryIcon(c.entry, "Mail"), c.icon);
  }
}

TEST(SkillAppearance, SymbolsAreWhite40PixelPNGsWithSparklesForUnknownNames) {
  AppearanceEnvironment environment;
  const std::optional<std::string> sparkles = SkillAppearance::symbolPNG("sparkles");
  // Checking the fallback picture first gives the comparisons below their meaning: if it were
  // nullopt, an unknown name that also gave nullopt would still compare equal.
  EXPECT_EQ(pngHeader(sparkles), kIconHeader);
  for (const char* rule : {"archivebox", "text.bubble", "trash", "checklist", "xmark", "lightbulb"}) {
    SCOPED_TRACE(rule);
    const std::optional<std::string> url = SkillAppearance::symbolPNG(rule);
    EXPECT_EQ(pngHeader(url), kIconHeader);
    // The header alone can't tell a symbol from the fallback, which has the same size and format,
    // so the two URLs must differ as well.
    EXPECT_NE(url, sparkles);
  }
  // Names with path parts are treated as unknown and are not followed to a file, and the empty
  // name is handled the same way.
  for (const char* unknown : {"no.such.symbol", "../symbols/trash", "..", ""}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(SkillAppearance::symbolPNG(unknown), sparkles);
  }
}

// enrich changes the payload in place. The skill's own application is used if it has one,
// otherwise the main one of its source session, and an icon is added only when one can be found
// for that application.
TEST(SkillAppearance, EnrichSetsTheSymbolAndTheApplication) {
  AppearanceEnvironment environment;
  environment.writeIcon("data/icons/hicolor/48x48/apps/mail-icon.png");
  // The file name has nothing in common with the application's name, so the entry can only be
  // found through its Name line. The entry of Enrich Mailer, which begins alike, must not be taken
  // for it.
  environment.write("data/applications/b-mail.desktop",
                    "[Desktop Entry]\nName=Enrich Mail\nIcon=mail-icon\n[Desktop Action x]\nName=Other\n");
  environment.write("data/applications/a-other.desktop", "[Desktop Entry]\nName=Enrich Mailer\nIcon=/nowhere.png\n");
  const std::string session = environment.path() + "/r1";
  // Dock is named twice and Enrich Mail once, so the expected Enrich Mail also shows that Dock is
  // ignored in the count.
  environment.write("r1/events.jsonl", "{\"app\":\"Enrich Mail\"}\n{\"app\":\"Dock\"}\n{\"app\":\"Dock\"}\n");
  // Not a real picture: it has to come out exactly as it went in, so rendering it again would be
  // noticed.
  const std::string url = "data:image/png;base64,AAAA";
  struct Case {
    const char* name;
    Json skill;
    Json payloadBefore;
    std::optional<std::string> symbol;  // the symbol rendered, or the literal data URL
    std::optional<std::string> app;
    bool icon;
  };
  const std::vector<Case> cases = {
      {"a rendered symbol stays", Json{{"symbol", url}}, Json::object(), url, std::nullopt, false},
      {"rule symbol of the name", Json{{"name", "Clean up downloads"}}, Json::object(), "trash", std::nullopt, false},
      {"a symbol of the wrong type counts as missing", Json{{"name", "Bookkeeping"}, {"symbol", 3}}, Json::object(),
       "sparkles", std::nullopt, false},
      {"the skill's own app, cleaned", Json{{"app", " Enrich Mail\u200e"}}, Json::object(), "sparkles",
       "Enrich Mail", true},
      {"the recording's app", Json{{"id", "enrich-1"}, {"source_session", session}}, Json::object(), "sparkles",
       "Enrich Mail", true},
      {"an ignored app leaves the payload", Json{{"app", "Dock"}}, Json{{"app", "Kept"}}, "sparkles", "Kept", false},
      {"an app without icon", Json{{"app", "Enrich Mailer"}}, Json::object(), "sparkles", "Enrich Mailer", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because enrich writes into it while the cases are const.
    Json payload = c.payloadBefore;
    SkillAppearance::enrich(c.skill, payload, environment.values(), environment.dataHome());
    // Each row sets a symbol, which the dereference relies on. A row starting with "data:" is
    // compared literally, the others with the picture rendered for that name.
    const std::string expectedSymbol =
        c.symbol && c.symbol->rfind("data:", 0) == 0 ? *c.symbol : *SkillAppearance::symbolPNG(*c.symbol);
    EXPECT_EQ(payload.value("symbol", ""), expectedSymbol);
    if (c.app) {
      EXPECT_EQ(payload.value("app", ""), *c.app);
    } else {
      EXPECT_FALSE(payload.contains("app"));
    }
    EXPECT_EQ(payload.contains("appIcon"), c.icon);
    if (c.icon) {
      EXPECT_EQ(pngHeader(payload["appIcon"].get<std::string>()), kIconHeader);
    }
  }
}

// The first answer for a pair of skill id and session is kept, even if the log changes later. The
// payload is reused on purpose, so each call must overwrite the application left by the one
// before.
TEST(SkillAppearance, TheRecordingsAppIsRememberedPerSkillAndSession) {
  AppearanceEnvironment environment;
  const std::string first = environment.path() + "/first";
  const std::string second = environment.path() + "/second";
  environment.write("first/events.jsonl", "{\"app\":\"Remembered A\"}\n");
  environment.write("second/events.jsonl", "{\"app\":\"Remembered B\"}\n");
  Json payload = Json::object();
  SkillAppearance::enrich(Json{{"id", "remembered"}, {"source_session", first}}, payload, environment.values(),
                          environment.dataHome());
  EXPECT_EQ(payload["app"], "Remembered A");
  // A fresh read would now give Remembered C, so the unchanged answer below can only come from
  // memory.
  environment.write("first/events.jsonl", "{\"app\":\"Remembered C\"}\n");
  SkillAppearance::enrich(Json{{"id", "remembered"}, {"source_session", first}}, payload, environment.values(),
                          environment.dataHome());
  EXPECT_EQ(payload["app"], "Remembered A");
  // The id is the same but the session is new, so the log is read again instead of returning
  // Remembered A.
  SkillAppearance::enrich(Json{{"id", "remembered"}, {"source_session", second}}, payload, environment.values(),
                          environment.dataHome());
  EXPECT_EQ(payload["app"], "Remembered B");
}

// The order of the steps matters: the first lookup has to miss before the files exist, so that the
// later miss shows the remembered result.
TEST(SkillAppearance, IconLookupsRememberMissesAndNeverFollowSlashes) {
  AppearanceEnvironment environment;
  EXPECT_EQ(SkillAppearance::appPNG("Installed Later", environment.values(), environment.dataHome()), std::nullopt);
  environment.writeIcon("system/icons/hicolor/scalable/apps/later.png");
  environment.write("system/applications/later.desktop", "[Desktop Entry]\nName=Installed Later\nIcon=later\n");
  // These two entries name an icon that exists, so the lookups of "a/b" and ".." fail because of
  // the names themselves.
  environment.write("system/applications/slash.desktop", "[Desktop Entry]\nName=a/b\nIcon=later\n");
  environment.write("system/applications/dots.desktop", "[Desktop Entry]\nName=..\nIcon=later\n");
  EXPECT_EQ(SkillAppearance::appPNG("Installed Later", environment.values(), environment.dataHome()), std::nullopt);
  EXPECT_EQ(SkillAppearance::appPNG("a/b", environment.values(), environment.dataHome()), std::nullopt);
  EXPECT_EQ(SkillAppearance::appPNG("..", environment.values(), environment.dataHome()), std::nullopt);

  // A name not asked for before finds the same icon file through XDG_DATA_DIRS. This shows that
  // the entry folder and the picture are usable, and that the misses above have other causes.
  environment.write("system/applications/finder.desktop", "[Desktop Entry]\nName=Finder\nIcon=later\n");
  EXPECT_EQ(pngHeader(SkillAppearance::appPNG("Finder", environment.values(), environment.dataHome())), kIconHeader);
  // An Icon value that is an absolute path is opened directly, without a search through the icon
  // theme folders.
  environment.write("system/applications/pixmap.desktop", "[Desktop Entry]\nName=Icon By Path\nIcon=" +
                                                              environment.path() +
                                                              "/system/icons/hicolor/scalable/apps/later.png\n");
  EXPECT_EQ(pngHeader(SkillAppearance::appPNG("Icon By Path", environment.values(), environment.dataHome())), kIconHeader);
}

}  // namespace
}  // namespace orvanel::app
