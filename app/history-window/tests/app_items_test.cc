#include "app/history-window/days/app_items.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvanel::app::history_window {
namespace {

using ItemKind = AppItem::Kind;

TEST(AppItemsTest, DesktopIdsAddTheSuffixOnce) {
  EXPECT_EQ(desktopIdOf("org.example.mail"), "org.example.mail.desktop");
  EXPECT_EQ(desktopIdOf("firefox-esr.desktop"), "firefox-esr.desktop");
  EXPECT_EQ(desktopIdOf("Navigator"), "Navigator.desktop");
}

TEST(AppItemsTest, InitialsAreWholeGraphemeClusters) {
  struct Case {
    const char* name;
    const char* initial;
  };
  const Case cases[] = {
      {"Mail", "M"},
      {"", ""},
      {"\u00e9diteur", "\u00e9"},                             // precomposed
      {"e\u0301diteur", "e\u0301"},                           // e + combining acute
      {"\U0001F1EB\U0001F1F7 Maps", "\U0001F1EB\U0001F1F7"},  // a flag: two code points
      {"\u65e5\u672c", "\u65e5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(initialOf(c.name), c.initial);
  }
}

TEST(AppItemsTest, FoundEntriesGiveIconsAndTheRestInitials) {
  std::vector<std::string> asked;
  const std::map<std::string, std::string> installed{
      {"org.example.editor.desktop", "accessories-text-editor"},
      {"term.desktop", "utilities-terminal"}};
  const AppIconLookup lookup = [&](const std::string& id) -> std::optional<std::string> {
    asked.push_back(id);
    const auto found = installed.find(id);
    if (found == installed.end()) return std::nullopt;
    return found->second;
  };
  const std::vector<hands::HistoryApp> apps{
      {"Editor", "org.example.editor"},
      {"Mail", "org.example.mail"},  // no entry
      {"Notes", std::nullopt},       // no bundle: never looked up
      {"Terminal", "term.desktop"},
      {"Editor", "org.other.editor"},  // same name, another bundle: its own item
      {"", std::nullopt},
  };
  const std::vector<AppItem> expected{
      {ItemKind::kIcon, "accessories-text-editor", "Editor"},
      {ItemKind::kInitial, "M", "Mail"},
      {ItemKind::kInitial, "N", "Notes"},
      {ItemKind::kIcon, "utilities-terminal", "Terminal"},
      {ItemKind::kInitial, "E", "Editor"},
      {ItemKind::kInitial, "", ""},
  };
  EXPECT_EQ(appItems(apps, lookup), expected);
  EXPECT_EQ(asked,
            (std::vector<std::string>{"org.example.editor.desktop", "org.example.mail.desktop",
                                      "term.desktop", "org.other.editor.desktop"}));
}

}  // namespace
}  // namespace orvanel::app::history_window
