// The rows of the chat family; none is built yet.
#include "engine/chat/chat_operations.h"

#include <array>

namespace orvanel::engine {

std::span<const Operation> chatOperations() {
  static constexpr std::array kRows = {
      Operation{.name = "chat_ingest", .doctorPosition = 72, .aliases = {{{"chat", "ingest"}}}},
      Operation{.name = "chat_list", .doctorPosition = 73, .aliases = {{{"chat", "list"}}}},
      Operation{.name = "chat_read", .doctorPosition = 74, .aliases = {{{"chat", "read"}}}},
      Operation{.name = "chat_search", .doctorPosition = 75, .aliases = {{{"chat", "search"}}}},
      Operation{.name = "chat_stats", .doctorPosition = 76, .aliases = {{{"chat", "stats"}}}},
      Operation{.name = "chat_timeline", .doctorPosition = 77, .aliases = {{{"chat", "timeline"}}}},
      Operation{.name = "chat_export", .doctorPosition = 78, .aliases = {{{"chat", "export"}}}},
  };
  return kRows;
}

}  // namespace orvanel::engine
