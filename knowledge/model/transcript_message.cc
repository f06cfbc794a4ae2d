// The two texts derived from a message's blocks.
#include "knowledge/model/transcript_message.h"

namespace orvanel::knowledge {
namespace {

template <typename Part>
std::string joinNonEmpty(const std::vector<CanonicalBlock>& blocks, Part part) {
  std::string joined;
  bool first = true;
  for (const CanonicalBlock& block : blocks) {
    const std::string piece = part(block);
    // Skipping before the separator is added keeps empty blocks from leaving blank lines: the
    // pieces "a", "" and "b" give "a\nb". No blocks, or only empty ones, give "".
    if (piece.empty()) continue;
    if (!first) joined += '\n';
    first = false;
    joined += piece;
  }
  return joined;
}

}  // namespace

std::string TranscriptMessage::text() const {
  return joinNonEmpty(blocks, [](const CanonicalBlock& block) { return block.searchableText(); });
}

// Reads the stored text, not searchableText(), so a change to what is indexed leaves this result
// alone.
std::string TranscriptMessage::displayText() const {
  return joinNonEmpty(blocks, [](const CanonicalBlock& block) { return block.text; });
}

}  // namespace orvanel::knowledge
