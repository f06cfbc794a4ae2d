// Fuzzes the line reader of chat exports: the first byte chooses the export text as given
// (repaired to UTF-8) or one message line made of the rest, without its line breaks, repeated
// past the longest line kept whole as the reader reads it (U+200E dropped, U+202F a blank).
// The header's parts lie inside their line in order, the archive file written straight
// from the lines is exactly the JSON writer's text of the parsed records, the archive bound
// holds, and a cut line ends in its marker while staying valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "base/json_writer.h"
#include "base/utf8.h"
#include "engine/chat/chat_archive.h"
#include "engine/chat/chat_header.h"
#include "engine/chat/chat_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A fixed day, so that a replay reads a yearless header as the run that found it did.
constexpr orvanel::engine::ChatToday kToday{2024, 6, 15};

using orvanel::fuzz::require;

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void checkMatches(std::string_view text) {
  using namespace orvanel::engine;
  forEachLine(text, true, [](std::string_view line) {
    const std::optional<ChatHeader> header = matchChatHeader(line);
    if (!header) return;
    require(inside(header->timestamp, line) && inside(header->rest, line), "a part lies outside its line");
    require(!header->timestamp.empty(), "empty timestamp");
    require(header->timestamp.data() + header->timestamp.size() <= header->rest.data(), "rest overlaps the timestamp");
    require(header->rest.data() + header->rest.size() == line.data() + line.size(), "rest ends early");
    if (header->bracketed) require(line.find('[') < line.size(), "bracketed without [");
    if (const std::optional<ChatSenderSplit> split = splitChatSender(header->rest))
      require(!split->sender.empty() && inside(split->sender, line) && inside(split->text, line), "sender outside");
  });
}

// The number of bytes of `text` once the reader has removed each U+200E and turned each
// U+202F into a blank, as it does before it cuts lines.
std::size_t lengthAsRead(std::string_view text) {
  std::size_t length = text.size();
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '\xE2' || text[i + 1] != '\x80') continue;
    if (text[i + 2] == '\x8E') length -= 3;
    if (text[i + 2] == '\xAF') length -= 2;
  }
  return length;
}

// The export with one line of `body`, without its line breaks (U+0085, U+2028 and U+2029
// among them), repeated until the line as the reader reads it passes the longest line kept
// whole.
std::string longLineExport(std::string_view body) {
  using orvanel::engine::lineBreakLength;
  const std::string valid = orvanel::validUtf8(body);
  std::string piece;
  for (std::size_t i = 0; i < valid.size();) {
    if (const std::size_t breakLength = lineBreakLength(valid, i); breakLength > 0) {
      i += breakLength;
    } else {
      piece += valid[i++];
    }
  }
  if (lengthAsRead(piece) == 0) piece = "x";
  std::string line = "12/01/2024, 10:15 - A: ";
  std::size_t length = line.size();
  const std::size_t pieceLength = lengthAsRead(piece);
  while (length <= orvanel::engine::kChatLineLimit) {
    line += piece;
    length += pieceLength;
  }
  return line + "\nnext";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::engine;
  using orvanel::Json;
  if (size == 0) return 0;
  const std::string_view input = orvanel::fuzz::text(data + 1, size - 1);
  const bool longLine = (data[0] & 1) != 0;
  const std::string text = longLine ? longLineExport(input) : orvanel::validUtf8(input);
  if (!longLine) checkMatches(text);

  const std::map<std::string, std::string> fields = {{"id", "0123456789abcdef0123"}, {"name", "n"}};
  const Json records = ChatArchive::parse(text, kToday);
  Json archive = Json::object();
  for (const auto& [key, value] : fields) archive[key] = value;
  archive["messages"] = records;
  const std::string expected = orvanel::writeJson(archive).value();
  const ChatArchiveText written = ChatArchive::archiveText(fields, text, kToday);
  require(!written.tooLarge && written.bytes == expected, "archive text differs from the writer's");
  require(written.messages == static_cast<std::int64_t>(records.size()), "record count differs");
  require(!ChatArchive::archiveText(fields, text, kToday, expected.size()).tooLarge, "a file at its bound is refused");
  require(ChatArchive::archiveText(fields, text, kToday, expected.size() - 1).tooLarge, "a file past its bound is kept");

  for (const Json& record : records) {
    const std::string& recordText = record["text"].get_ref<const std::string&>();
    require(orvanel::isValidUtf8(recordText), "record text is not UTF-8");
  }
  if (longLine) {
    require(!records.empty(), "the long line is no record");
    // The line's head "12/01/2024, 10:15 - A: " (23 bytes) is no part of the text, which is
    // the line as read, its marks already handled.
    const std::string& first = records[0]["text"].get_ref<const std::string&>();
    const std::string suffix = std::string(kChatLineCutMarker) + "\nnext";
    require(first.ends_with(suffix), "a cut line has no marker");
    const std::size_t kept = 23 + first.size() - suffix.size();
    require(kept <= kChatLineLimit && kept + 4 > kChatLineLimit, "the cut is not at the bound");
  }
  return 0;
}
