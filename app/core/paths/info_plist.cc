// libplist does the XML parsing; only the dictionary's first level is looked at.
#include "app/core/paths/info_plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

#include "app/core/files/bounded_file.h"

namespace orvanel::app {
namespace {
struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
}  // namespace

InfoPlist parseInfoPlist(std::string_view xml) {
  InfoPlist values;
  // The parser takes a 32-bit length, so a longer text would be cut by the cast below.
  if (xml.empty() || xml.size() > 0xFFFFFFFFu) return values;
  plist_t parsed = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &parsed);
  // plist_t is a void pointer, hence the unique_ptr of void. It stays null when parsing fails, and
  // otherwise frees the whole tree on every return.
  std::unique_ptr<void, PlistFree> root(parsed);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return values;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(root.get(), &iterator);
  if (iterator == nullptr) return values;
  while (true) {
    char* key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(root.get(), iterator, &key, &item);
    // libplist reports the end of the dictionary by a null key.
    if (key == nullptr) break;
    const std::string name(key);
    // The key is a copy the caller must free, whereas the item belongs to the tree and goes with
    // root. It is freed before the checks below so that a skipped item does not leak it.
    std::free(key);
    if (item == nullptr) continue;
    if (plist_get_node_type(item) == PLIST_STRING) {
      char* text = nullptr;
      plist_get_string_val(item, &text);
      if (text != nullptr) {
        values[name] = std::string(text);
        std::free(text);
      }
    } else if (plist_get_node_type(item) == PLIST_BOOLEAN) {
      uint8_t flag = 0;
      plist_get_bool_val(item, &flag);
      values[name] = flag != 0;
    }
  }
  std::free(iterator);
  return values;
}

InfoPlist readInfoPlist(const std::string& path) {
  const std::optional<std::string> text = readBoundedFile(path, kMiB);
  if (!text) return {};
  return parseInfoPlist(*text);
}

}  // namespace orvanel::app
