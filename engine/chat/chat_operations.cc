// The rows of the chat family: every one answers through ChatArchive. Only an export changes
// something outside the engine's own archive folder (the new file the user names), so it
// alone is gated and audited. The readers keep no state besides the folder's files, so the
// service answers them beside a running operation (a long ingest among them), on workers of
// their own, so that reads of whole archives never hold up any other client's request.
#include "engine/chat/chat_operations.h"

#include <array>

#include "engine/chat/chat_archive.h"
#include "engine/core/operation_context.h"

namespace orvanel::engine {
namespace {

Json chatArchiveHandler(OperationContext& context, const Json& request) {
  return ChatArchive::dispatch(request, context.environment, context.folders, context.clock);
}

// A read of whole archives (each up to 128 MiB, a search of every one of them) may take
// minutes on a loaded machine: its caller waits for the answer the service computes rather
// than give up on it while it still runs.
constexpr int kChatReadDeadlineSeconds = 600;

int chatReadDeadline(const Json& /*request*/) { return kChatReadDeadlineSeconds; }

}  // namespace

std::span<const Operation> chatOperations() {
  static constexpr std::array kRows = {
      Operation{.name = "chat_ingest", .doctorPosition = 72, .handler = chatArchiveHandler,
                .aliases = {{{"chat", "ingest"}}}},
      Operation{.name = "chat_list", .doctorPosition = 73, .handler = chatArchiveHandler,
                .standalone = true, .readShare = ReadShare::kChat,
                .deadline = chatReadDeadline, .aliases = {{{"chat", "list"}}}},
      Operation{.name = "chat_read", .doctorPosition = 74, .handler = chatArchiveHandler,
                .standalone = true, .readShare = ReadShare::kChat,
                .deadline = chatReadDeadline, .aliases = {{{"chat", "read"}}}},
      Operation{.name = "chat_search", .doctorPosition = 75, .handler = chatArchiveHandler,
                .standalone = true, .readShare = ReadShare::kChat,
                .deadline = chatReadDeadline, .aliases = {{{"chat", "search"}}}},
      Operation{.name = "chat_stats", .doctorPosition = 76, .handler = chatArchiveHandler,
                .standalone = true, .readShare = ReadShare::kChat,
                .deadline = chatReadDeadline, .aliases = {{{"chat", "stats"}}}},
      Operation{.name = "chat_timeline", .doctorPosition = 77, .handler = chatArchiveHandler,
                .standalone = true, .readShare = ReadShare::kChat,
                .deadline = chatReadDeadline, .aliases = {{{"chat", "timeline"}}}},
      mutatingOperation({.name = "chat_export", .doctorPosition = 78, .handler = chatArchiveHandler,
                         .mutatingOnlyWith = "output", .writesCallerNamedFile = true,
                         .aliases = {{{"chat", "export"}}}}),
  };
  return kRows;
}

}  // namespace orvanel::engine
