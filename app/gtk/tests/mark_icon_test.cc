/*
 * Checks the loading of the tray mark from both sides: the shipped picture must fit its box and
 * keep its transparent surroundings, and a path that leads to no readable picture must give an
 * empty result.
 */
#include "app/gtk/mark_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/testing/temp_directory.h"

namespace orvanel::app::gtk {
namespace {

using test_support::TempDirectory;

TEST(MarkIcon, TheShippedMarkFitsTheTrayWithItsAspectKept) {
  const char* source = std::getenv("ORVANEL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::optional<IconPixmap> mark = loadMark(std::string(source) + "/app/resources/mark.png");
  ASSERT_TRUE(mark.has_value());
  EXPECT_LE(mark->width, kMarkWidth);
  EXPECT_LE(mark->height, kMarkHeight);
  // At least one side reaches its limit, so a mark shrunk further than needed fails too.
  EXPECT_TRUE(mark->width == kMarkWidth || mark->height == kMarkHeight);
  ASSERT_EQ(mark->argb.size(), static_cast<std::size_t>(mark->width * mark->height * 4));
  // ARGB in network order: the corner outside the round mark is transparent, its centre is not.
  EXPECT_EQ(mark->argb[0], 0);
  // The pixel's index times four is the offset of its alpha byte: in a mark of 20 by 16 that is (8
  // * 20 + 10) * 4 = 680.
  const std::size_t centre = (static_cast<std::size_t>(mark->height / 2) * mark->width + mark->width / 2) * 4;
  EXPECT_EQ(mark->argb[centre], 0xff);
}

TEST(MarkIcon, AMissingOrDamagedFileGivesNoMark) {
  TempDirectory folder;
  const std::string damaged = folder.path() + "/mark.png";
  std::ofstream(damaged) << "\x89PNG not really";
  for (const std::string& path : {folder.path() + "/absent.png", damaged, folder.path()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(loadMark(path).has_value());
  }
}

}  // namespace
}  // namespace orvanel::app::gtk
