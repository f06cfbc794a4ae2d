// Printing a document whose one large value is written record by record.
#include "knowledge/commands/streamed_answer.h"

#include <utility>

#include "base/json_writer.h"

namespace orvanel::knowledge {
namespace {

// Text written so far moves into the finished pieces whenever it holds this much.
constexpr std::size_t kPieceBytes = 1048576;

}  // namespace

void StreamedText::settle() {
  if (text_.size() >= kPieceBytes) pieces_.push_back(std::exchange(text_, std::string()));
}

std::string StreamedText::joined() {
  std::size_t total = text_.size() + 1;
  for (const std::string& piece : pieces_) total += piece.size();
  std::string whole;
  whole.reserve(total);
  for (std::string& piece : pieces_) {
    whole += piece;
    std::string().swap(piece);
  }
  pieces_.clear();
  whole += text_;
  std::string().swap(text_);
  whole += '\n';
  return whole;
}

KnowledgeError unwritableAnswer(const std::string& reason) {
  return {codes::kKnowledgeFailed, "The result could not be written as JSON: " + reason};
}

KnowledgeStatus appendStreamedArray(StreamedText& out, int depth, const ElementSource& source) {
  out.text() += '[';
  bool first = true;
  KnowledgeStatus streamed = source([&](Json element) -> KnowledgeStatus {
    if (!first) out.text() += ',';
    first = false;
    appendJsonIndent(out.text(), depth + 1);
    if (Status<> written = appendJson(out.text(), element, JsonStyle::kPretty, depth + 1);
        !written) {
      return unwritableAnswer(written.error());
    }
    out.settle();
    return {};
  });
  if (!first) appendJsonIndent(out.text(), depth);
  out.text() += ']';
  return streamed;
}

KnowledgeResult<std::string> printStreamed(const Json& document, const Json* placeholder,
                                           const StreamedValue& value) {
  StreamedText out;
  KnowledgeStatus streamed;
  const JsonSubstitute substitute = [&](std::string& text, const Json& at, int depth) {
    if (&at != placeholder) return false;
    // The writer appends to the text this object owns: it is handed over while the value
    // writes, and taken back afterwards.
    out.text() = std::move(text);
    streamed = value(out, depth);
    text = std::move(out.text());
    out.text().clear();
    return true;
  };
  std::string rest;
  const Status<> written = appendJson(rest, document, JsonStyle::kPretty, 0, substitute);
  if (!streamed) return streamed.error();
  if (!written) return unwritableAnswer(written.error());
  out.text() = std::move(rest);
  return out.joined();
}

}  // namespace orvanel::knowledge
