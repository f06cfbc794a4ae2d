// The error document that the command line prints for a failed run.
#include "knowledge/model/knowledge_error.h"

#include <cerrno>

#include "knowledge/model/knowledge_protocol.h"

namespace orvanel::knowledge {

Json KnowledgeError::payload() const {
  Json document{{"ok", false},
                {"protocol", std::string(kKnowledgeProtocol)},
                {"remote", false},
                {"error", Json{{"code", code}, {"message", message}}}};
  static constexpr std::string_view kCommitUnknown = "_commit_unknown";
  // The size test must come first because the subtraction below is unsigned: for a code shorter
  // than the 15-character suffix it would wrap to a huge position, and compare would throw
  // std::out_of_range.
  if (code.size() >= kCommitUnknown.size() &&
      code.compare(code.size() - kCommitUnknown.size(), kCommitUnknown.size(), kCommitUnknown) ==
          0) {
    document["commit_dispatched"] = true;
    document["retry_safe"] = false;
    // Null rather than false: whether the commit took effect is unknown, so neither answer would
    // be true.
    document["exactly_once"] = nullptr;
  }
  return document;
}

KnowledgeError withSystemError(KnowledgeError error, int number) {
  error.systemError = number;
  return error;
}

bool lackedDescriptors(const KnowledgeError& error) {
  // The default systemError of 0 matches neither value, so an error built without an errno answers
  // false.
  return error.systemError == EMFILE || error.systemError == ENFILE;
}

bool endsIndexRun(const KnowledgeError& error) {
  return error.code == codes::kIndexTimeout || error.code == codes::kStoreWriteFailed ||
         lackedDescriptors(error);
}

}  // namespace orvanel::knowledge
