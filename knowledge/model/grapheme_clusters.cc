// Leading characters of a text, cut on grapheme-cluster boundaries.
#include "knowledge/model/grapheme_clusters.h"

#include "base/unicode_text.h"

namespace orvanel::knowledge {

std::string leadingGraphemeClusters(std::string_view text, std::int64_t count) {
  return std::string(text.substr(0, graphemePrefixLength(text, count)));
}

}  // namespace orvanel::knowledge
