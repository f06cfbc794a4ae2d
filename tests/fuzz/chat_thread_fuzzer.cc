// Fuzzes the reader of chat thread files, which anyone who can write to the chats folder
// controls: it never crashes, a thread it reads is written again (every time it accepted
// is finite), and the written document reads back to the same thread and writes the same
// text. The title, status and preview of every thread read are computed, and the title
// rule and the result-path reader also take the input as raw text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/chats/chat_derived.h"
#include "app/chats/chat_document.h"
#include "app/chats/chat_store.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::app;
  const std::string input(orvanel::fuzz::text(data, size));
  (void)chatTitle(input);
  (void)ChatStore::resultPath(input);
  const std::optional<ChatThread> thread = parseChatDocument(std::string_view(input));
  if (!thread) return 0;
  (void)chatThreadStatus(*thread);
  (void)chatThreadLastLine(*thread);
  const orvanel::Result<std::string> written = writeChatDocument(*thread);
  orvanel::fuzz::require(written.ok(), "a thread that was read cannot be written");
  const std::optional<ChatThread> reread = parseChatDocument(std::string_view(written.value()));
  orvanel::fuzz::require(reread.has_value(), "a written thread cannot be read");
  orvanel::fuzz::require(*reread == *thread, "a thread changes through a write and a read");
  const orvanel::Result<std::string> again = writeChatDocument(*reread);
  orvanel::fuzz::require(again.ok() && again.value() == written.value(), "a thread is written two ways");
  return 0;
}
