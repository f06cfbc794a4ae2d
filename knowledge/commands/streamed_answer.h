// The printed text of a command's document one of whose values is written as it is read,
// for an answer far larger than the tree that would hold it: only that text and one record
// of the value are ever held, never the value whole.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

// The text written so far. A writer appends to `text()` and calls `settle()` after each
// record, which moves the text into finished pieces whenever it holds a megabyte, so no
// buffer of the whole answer is copied while it grows.
class StreamedText final {
 public:
  std::string& text() { return text_; }
  void settle();
  // The pieces and the rest, joined into one text with a final line feed; each piece is
  // let go as soon as it is copied, so the text and the pieces are never both whole.
  std::string joined();

 private:
  std::vector<std::string> pieces_;
  std::string text_;
};

// Writes the value at `placeholder` (a value inside `document`, by address) in the
// writer's place: appends its whole JSON text, pretty, standing `depth` levels deep.
using StreamedValue = std::function<KnowledgeStatus(StreamedText& out, int depth)>;

// The document as the command line prints it (pretty, keys sorted at every level, one final
// line feed), with the value at `placeholder` written by `value`. The first failure of
// `value` is returned; a value the writer refuses is knowledge_failed.
KnowledgeResult<std::string> printStreamed(const Json& document, const Json* placeholder,
                                           const StreamedValue& value);

// Hands each element of an array to `element` in order, returning the first failure.
using ElementSource =
    std::function<KnowledgeStatus(const std::function<KnowledgeStatus(Json element)>& element)>;

// Appends the array of the elements `source` hands on, pretty, standing `depth` levels deep:
// each written as soon as it comes and then let go. The first failure of `source` or of the
// writer is returned.
KnowledgeStatus appendStreamedArray(StreamedText& out, int depth, const ElementSource& source);

// The error of a record that cannot be written as JSON.
KnowledgeError unwritableAnswer(const std::string& reason);

}  // namespace orvanel::knowledge
