// The sync subcommands' words, checked before the store is opened.
#include "knowledge/commands/sync_grammar.h"

#include <optional>

#include "base/decimal_integer.h"
#include "knowledge/model/shared_errors.h"

namespace orvanel::knowledge {

// Both functions judge the words alone, without touching the store or the disk. The word checks of
// export and import call parseSyncTransfer only for its errors and pass the raw words on; the
// commands then parse those words again, so the result must depend on nothing but the arguments.
KnowledgeResult<SyncTransfer> parseSyncTransfer(const Words& words, bool allowSince) {
  if (words.empty() || words.front().starts_with("-")) {
    return KnowledgeError{codes::kUsage, "sync transfer requires an absolute bundle path"};
  }
  SyncTransfer transfer;
  transfer.bundlePath = words.front();
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Null at the last word, which is how an option lacking its value is noticed. Branches that
    // use the value step over it with an extra increment, or it would be read as an option next.
    const std::string* value = i + 1 < words.size() ? &words[i + 1] : nullptr;
    if (word == "--key-file") {
      if (value == nullptr) {
        return KnowledgeError{codes::kUsage, "--key-file requires an absolute path"};
      }
      transfer.keyPath = *value;
      ++i;
    } else if (allowSince && word == "--since") {
      // A missing value and an unparsable one both end up empty, so one test refuses either.
      const std::optional<std::int64_t> since =
          value == nullptr ? std::nullopt : parseDecimalInteger(*value);
      if (!since || *since < 0) {
        return KnowledgeError{codes::kInvalidRevision, "--since must be a non-negative revision"};
      }
      transfer.since = *since;
      ++i;
    } else if (allowSince && word == "--limit") {
      const std::optional<std::int64_t> limit =
          value == nullptr ? std::nullopt : parseDecimalInteger(*value);
      if (!limit || *limit < 1 || *limit > 1000) {
        return limitOutOfRange();
      }
      transfer.limit = *limit;
      ++i;
    } else if (allowSince && word == "--chunked") {
      if (transfer.chunked) {
        return KnowledgeError{codes::kDuplicateOption, "--chunked was supplied more than once"};
      }
      transfer.chunked = true;
    } else {
      // Import passes allowSince as false, so "--since", "--limit" and "--chunked" land here too.
      return KnowledgeError{codes::kUnknownOption, "Unknown sync option '" + word + "'"};
    }
  }
  // Tested after the loop because the option may stand anywhere after the path; an empty value
  // counts as missing.
  if (transfer.keyPath.empty()) {
    return KnowledgeError{codes::kUsage, "sync transfer requires --key-file"};
  }
  return transfer;
}

KnowledgeResult<CommandInput> syncKeygenWords(const Words& words, const std::string&) {
  if (words.size() != 1) {
    return KnowledgeError{codes::kUsage, "sync keygen requires one absolute key path"};
  }
  CommandInput input;
  input.positional = words;
  return input;
}

}  // namespace orvanel::knowledge
