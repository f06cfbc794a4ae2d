// KnowledgeError: the one failure value of the knowledge module, and KnowledgeResult<T>,
// the value-or-error every knowledge operation returns instead of throwing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/json.h"
#include "base/result.h"

namespace orvanel::knowledge {

struct KnowledgeError {
  std::string code;     // snake_case, such as "store_file_unsafe"
  std::string message;  // one English sentence

  // The error document: {"ok": false, "protocol", "remote": false, "error": {"code",
  // "message"}}; a code ending in "_commit_unknown" adds "commit_dispatched" = true,
  // "retry_safe" = false and "exactly_once" = null.
  Json payload() const;
};

// The code of a store that cannot be written (full, read-only, failing device, files that
// cannot be opened for writing).
inline constexpr const char* kStoreWriteFailed = "store_write_failed";

// True for the failures that end an index run as a whole instead of counting against one
// source file: the run's deadline (index_timeout) and a store that cannot be written.
bool endsIndexRun(const KnowledgeError& error);

// A value, or the KnowledgeError that prevented it; KnowledgeResult<void> for a step
// without a value.
template <typename T>
using KnowledgeResult = Result<T, KnowledgeError>;

using KnowledgeStatus = KnowledgeResult<void>;

}  // namespace orvanel::knowledge
