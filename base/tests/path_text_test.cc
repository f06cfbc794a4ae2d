// Paths as text: normalised, compared and split without the file system.
#include "base/path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanel {
namespace {

TEST(PathOnOrBelow, ComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* root;
    bool below;
  };
  // The root counts as being on itself. "/a/bc" begins with the characters of "/a/b" but is a
  // different component, so comparing prefixes alone would be wrong.
  for (const Case& c : {Case{"/a/b", "/a/b", true}, Case{"/a/b/c", "/a/b", true},
                        Case{"/a/bc", "/a/b", false}, Case{"/a", "/a/b", false},
                        Case{"/anything", "/", true}}) {
    SCOPED_TRACE(std::string(c.path) + " under " + c.root);
    EXPECT_EQ(isPathOnOrBelow(c.path, c.root), c.below);
  }
}

TEST(PathText, NormalisesAndSplitsByComponents) {
  struct Case {
    const char* path;
    const char* normal;
    std::vector<std::string> components;
  };
  // Splitting drops empty pieces but keeps "." and "..", while normalising resolves them. A ".."
  // above "/" vanishes, whereas in the relative "a/../.." the second one has nothing to cancel and
  // stays.
  for (const Case& c : {Case{"/a//b/./c/../d/", "/a/b/d", {"a", "b", ".", "c", "..", "d"}},
                        Case{"/..", "/", {".."}}, Case{"/", "/", {}}, Case{"", ".", {}},
                        Case{"a/../..", "..", {"a", "..", ".."}}, Case{"./x/", "x", {".", "x"}}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(lexicallyNormalPath(c.path), c.normal);
    EXPECT_EQ(pathComponents(c.path), c.components);
  }
}

}  // namespace
}  // namespace orvanel
