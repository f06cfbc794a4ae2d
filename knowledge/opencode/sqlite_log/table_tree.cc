// A level-by-level walk: the leftmost path gives the depth, then every interior page of
// each level is read and the last interior level's children are the leaves.
#include "knowledge/opencode/sqlite_log/table_tree.h"

#include <vector>

#include "knowledge/opencode/sqlite_log/btree_page.h"

namespace orvanel::knowledge::sqlite_log {

namespace {

// Both passes of walkTableTree read through here, so the root is checked like any other page. A
// number the source has no bytes for, bytes that do not parse, and a page of another type, such as
// an index page, each end the walk with an error.
Result<BTreePage> tableTreePage(const PageSource& pages, std::uint32_t number,
                                std::uint32_t usableSize) {
  const std::uint8_t* bytes = pages.page(number);
  if (bytes == nullptr) return Error{"page " + std::to_string(number) + " out of range"};
  std::optional<BTreePage> page = BTreePage::parse(bytes, number, usableSize);
  if (!page || (page->type() != kTableInteriorPage && page->type() != kTableLeafPage)) {
    return Error{"page " + std::to_string(number) + " is not a table b-tree page"};
  }
  return *page;
}

}  // namespace

Result<TableTreePages> walkTableTree(const PageSource& pages, std::uint32_t root,
                                     std::uint32_t usableSize) {
  TableTreePages tree;
  // The depth of the leaves, from the leftmost path.
  int depth = 0;
  // No page is remembered on the way down, so a chain that loops back on itself is ended by the
  // depth limit. A root that is a leaf gives depth 0; a root right above the leaves gives 1.
  for (std::uint32_t number = root;; ++depth) {
    if (depth > kDeepestTableTree) return Error{"table tree too deep"};
    Result<BTreePage> page = tableTreePage(pages, number, usableSize);
    if (!page) return Error{page.error()};
    if (page.value().isLeaf()) break;
    number = page.value().leftmostChild();
  }
  if (depth == 0) {
    tree.leaves.insert(root);
    return tree;
  }
  std::vector<std::uint32_t> level{root};
  tree.interior.insert(root);
  for (int at = 0; at < depth; ++at) {
    // With depth 2, round 0 reads the root and queues its children; round 1 reads those and
    // records their children as leaves, unread.
    const bool childrenAreLeaves = at + 1 == depth;
    std::vector<std::uint32_t> next;
    for (const std::uint32_t number : level) {
      Result<BTreePage> page = tableTreePage(pages, number, usableSize);
      if (!page) return Error{page.error()};
      std::optional<std::vector<std::uint32_t>> children = page.value().tableChildren();
      if (!children) {
        return Error{"page " + std::to_string(number) + " is not a table interior page"};
      }
      for (const std::uint32_t child : *children) {
        // SQLite numbers pages from 1, so 0 is never a child. Leaves are not fetched in this pass,
        // so their range has to be checked here.
        if (child == 0 || child > pages.databasePages()) {
          return Error{"child page " + std::to_string(child) + " out of range"};
        }
        // The root is already in the interior set, so a cycle back to it is caught as well.
        const bool fresh = !tree.interior.contains(child) && !tree.leaves.contains(child);
        if (!fresh) return Error{"page " + std::to_string(child) + " met twice"};
        if (childrenAreLeaves) {
          tree.leaves.insert(child);
        } else {
          tree.interior.insert(child);
          next.push_back(child);
        }
      }
    }
    level = std::move(next);
  }
  return tree;
}

}  // namespace orvanel::knowledge::sqlite_log
